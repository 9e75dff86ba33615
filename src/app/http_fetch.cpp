/*
 * Downloads one address over HTTP or HTTPS with libcurl into a FetchResult, reporting failures as
 * text in its error field. Fetch uses a fresh handle for each call, while HttpClient keeps one so
 * that connections can be reused; both go through Perform. Perform sets the options, runs the
 * transfer and collects status and headers, while AppendBody receives the body and leaves its
 * reason for stopping in a BodySink.
 */
#include "app/http_fetch.h"

#include <curl/curl.h>

#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace trovano::host {

// Called by libcurl for each piece of the body. Returning a number other than the bytes offered
// makes libcurl abort the transfer. Exceptions must not cross its C frames, so they are stored in
// the sink for Perform to report.
size_t AppendBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  try {
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count) {
      throw std::length_error("chunk size overflows");
    }
    const size_t bytes = size * count;
    // Compares by subtraction so that no sum can overflow; the first test keeps the subtraction
    // from going below zero. With a limit of 100 and 90 bytes held, a chunk of 10 fits exactly and
    // one of 11 is refused.
    if (bytes > static_cast<uint64_t>(sink->max_bytes) ||
        sink->body->size() > static_cast<uint64_t>(sink->max_bytes) - bytes) {
      sink->too_large = true;
      return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
  } catch (...) {
    sink->failure = std::current_exception();
    return 0;
  }
}

namespace {

// libcurl's global setup must precede the first handle, and call_once keeps concurrent first
// requests from running it twice.
void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sets one option; a refusal (an unknown option, a value libcurl rejects) names the option.
template <typename Value>
bool SetOption(CURL* h, CURLoption option, const char* name, Value value, FetchResult* result) {
  // curl_easy_setopt is variadic and does not convert its argument, so numeric options must arrive
  // as long, hence 0L and 1L below.
  CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc == CURLE_OK) return true;
  result->error = std::string("cannot set ") + name + " on the request: " + curl_easy_strerror(rc);
  return false;
}

std::string WhatOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The chain stops at the first refused option, whose message is then in result->error. Redirects
// are not followed, so the caller sees the target and decides. NOSIGNAL keeps timeouts from using
// signals, which matters with several threads.
bool SetOptions(CURL* h, const std::string& url, const FetchOptions& options, BodySink* sink,
                FetchResult* result) {
  return SetOption(h, CURLOPT_URL, "CURLOPT_URL", url.c_str(), result) &&
         SetOption(h, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https", result) &&
         SetOption(h, CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L, result) &&
         SetOption(h, CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L, result) &&
         SetOption(h, CURLOPT_CONNECTTIMEOUT, "CURLOPT_CONNECTTIMEOUT",
                   options.connect_timeout_seconds, result) &&
         SetOption(h, CURLOPT_TIMEOUT, "CURLOPT_TIMEOUT", options.timeout_seconds, result) &&
         SetOption(h, CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "", result) &&
         (options.user_agent.empty() || SetOption(h, CURLOPT_USERAGENT, "CURLOPT_USERAGENT",
                                                  options.user_agent.c_str(), result)) &&
         SetOption(h, CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", AppendBody, result) &&
         SetOption(h, CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(sink), result);
}

FetchResult Perform(CURL* h, const std::string& url, const FetchOptions& options) {
  FetchResult result;
  if (h == nullptr) {
    result.error = "cannot create an HTTP request";
    return result;
  }
  BodySink sink{&result.body, options.max_bytes};
  if (!SetOptions(h, url, options, &sink, &result)) return result;
  CURLcode rc = curl_easy_perform(h);
  // The sink is checked before rc, because both of its stops reach libcurl as the same generic
  // write error and the specific reason would be lost.
  if (sink.failure) {
    result.error = "cannot keep the page: " + WhatOf(sink.failure);
    result.body.clear();
    return result;
  }
  if (sink.too_large) {
    result.error = "page larger than " + std::to_string(options.max_bytes) + " bytes";
    result.body.clear();
    return result;
  }
  if (rc != CURLE_OK) {
    result.error = curl_easy_strerror(rc);
    return result;
  }
  // A completed exchange counts as ok whatever its status, so a 404 also arrives with ok set and
  // callers must look at status.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  // The strings returned by getinfo belong to the handle, so they are copied into the result
  // before the handle is reset or freed.
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    result.content_type = type;
  }
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    result.location = location;
  }
  result.ok = true;
  return result;
}

}  // namespace

FetchResult Fetch(const std::string& url, const FetchOptions& options) {
  EnsureGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  return Perform(curl.get(), url, options);
}

HttpClient::HttpClient() {
  EnsureGlobalInit();
  handle_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

FetchResult HttpClient::Get(const std::string& url, const FetchOptions& options) {
  // Clears the options of the previous request, including the pointer to its sink, which was a
  // local of Perform and no longer exists.
  curl_easy_reset(static_cast<CURL*>(handle_));  // keeps the open connection
  return Perform(static_cast<CURL*>(handle_), url, options);
}

}  // namespace trovano::host
