/*
 * Performs single HTTP GETs through libcurl and returns the outcome as a FetchResult, with
 * failures reported in its error text. Fetch makes a handle for one request, while HttpClient
 * keeps one across requests; both hand it to Perform. Perform sets the options, runs the transfer
 * while libcurl calls AppendBody, OnHeader and, if a cancel flag was given, OnProgress, then turns
 * what the two sinks recorded and the curl code into the result. The callbacks can only stop a
 * transfer through their return value, so they leave the reason in their sink, which Perform must
 * read before the curl code.
 */
#include "app/crawl/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "app/base/text_util.h"
#include "shared/text.h"

namespace trovano::host {

// Write callback of libcurl: returning any count other than the bytes received ends the transfer
// with a write error. Each deliberate stop therefore sets a flag or stores the exception first, so
// that Perform can tell it from a real failure.
size_t AppendBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<BodySink*>(user);
  try {
    if (sink->headers_only) {
      sink->stopped_at_body = true;
      return 0;  // aborts the transfer once the headers are in
    }
    if (count != 0 && size > std::numeric_limits<size_t>::max() / count) {
      throw std::length_error("chunk size overflows");
    }
    const size_t bytes = size * count;
    // The first test guarantees that the subtraction in the second cannot wrap below zero. With
    // max_bytes 10, 8 bytes held and a chunk of 5, 8 > 10 - 5, so the page is too large; a chunk
    // of 2 still fits exactly.
    if (bytes > static_cast<uint64_t>(sink->max_bytes) ||
        sink->body->size() > static_cast<uint64_t>(sink->max_bytes) - bytes) {
      sink->too_large = true;
      // Fills the body up to exactly max_bytes: with 8 of 10 bytes held, the first 2 of the chunk
      // are kept.
      if (sink->keep_first_bytes) {
        sink->body->append(data, static_cast<size_t>(sink->max_bytes) - sink->body->size());
      }
      return 0;
    }
    sink->body->append(data, bytes);
    return bytes;
  } catch (...) {
    // An exception must not unwind through libcurl's C frames, and leaving a noexcept function
    // would end the program, so it is carried to Perform as a pointer.
    sink->failure = std::current_exception();
    return 0;
  }
}

namespace {

// The Location, ETag and Last-Modified headers of the final response (a status line starts a
// new response).
struct HeaderSink {
  std::string location;
  std::string etag;
  std::string last_modified;
  std::exception_ptr failure;
};

// The value of `line` when it is the header `name` (lower case, with its colon), trimmed.
bool HeaderValue(std::string_view line, std::string_view name, std::string* value) {
  // The name is compared without regard to case, and *value is left alone when it does not match.
  // For "etag:", the line `ETag: "a1"` followed by CR LF gives `"a1"`, quotes included; a header
  // with nothing after its colon gives "" and still counts as found.
  if (line.size() <= name.size() || AsciiLower(line.substr(0, name.size())) != name) return false;
  std::string_view rest = line.substr(name.size());
  size_t begin = rest.find_first_not_of(" \t");
  size_t end = rest.find_last_not_of(" \t\r\n");
  *value = begin == std::string_view::npos ? "" : rest.substr(begin, end - begin + 1);
  return true;
}

// Receives one header line per call, not null-terminated, hence the explicit length. When a header
// is repeated within a response, the last one wins.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<HeaderSink*>(user);
  try {
    std::string_view line(data, size * count);
    // An interim response such as 100 Continue comes before the final one; clearing here keeps its
    // headers from being taken for those of the answer.
    if (line.starts_with("HTTP/")) {
      sink->location.clear();
      sink->etag.clear();
      sink->last_modified.clear();
    } else if (!HeaderValue(line, "location:", &sink->location) &&
               !HeaderValue(line, "etag:", &sink->etag)) {
      HeaderValue(line, "last-modified:", &sink->last_modified);
    }
    return size * count;
  } catch (...) {
    sink->failure = std::current_exception();
    return 0;
  }
}

// `location` read from `base`, as an absolute address, by libcurl's URL parser; "" when it
// cannot be read.
std::string Resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* resolved = nullptr;
  // The order matters: setting a relative address on a handle that already holds a URL resolves it
  // against that URL. From a base with path /x/y, "z" gives /x/z and "/z" gives /z.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    return {};
  }
  std::string out = resolved;
  curl_free(resolved);
  return out;
}

// libcurl calls this regularly during a transfer, also while no data arrives, so a cancel is
// noticed on a stalled connection too.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;  // 1 aborts
}

// Has to run before the first handle is created; call_once keeps concurrent first requests from
// initialising libcurl twice.
void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sets one option; a refusal (an unknown option, a value libcurl rejects) names the option.
template <typename Value>
bool SetOption(CURL* h, CURLoption option, const char* name, Value value, FetchResult* result) {
  // curl_easy_setopt is variadic and converts nothing, so Value must already be the type the
  // option expects; that is why numeric literals are passed as 0L and 1L.
  CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc == CURLE_OK) return true;
  result->error = std::string("cannot set ") + name + " on the request: " + curl_easy_strerror(rc);
  return false;
}

// True when `value` can go into a request header as it is: no control character that could end
// the line or the header block.
bool SafeHeaderValue(std::string_view value) {
  return !HasControlCharacter(value);
}

// The conditional headers of a request, or none. Owns the list libcurl reads during the transfer.
class ConditionalHeaders {
 public:
  explicit ConditionalHeaders(const FetchOptions& options) {
    Add("If-None-Match: ", options.if_none_match);
    Add("If-Modified-Since: ", options.if_modified_since);
  }
  ~ConditionalHeaders() { curl_slist_free_all(list_); }
  ConditionalHeaders(const ConditionalHeaders&) = delete;
  ConditionalHeaders& operator=(const ConditionalHeaders&) = delete;
  curl_slist* list() const { return list_; }

 private:
  void Add(const char* name, const std::string& value) {
    // A value left out here makes the request less conditional, not an error: with both left out
    // it is a plain GET.
    if (value.empty() || !SafeHeaderValue(value)) return;
    std::string line = name + value;
    // A failed append returns null and leaves the old list intact, so list_ is replaced only on
    // success and stays freeable.
    if (curl_slist* longer = curl_slist_append(list_, line.c_str())) list_ = longer;
  }
  curl_slist* list_ = nullptr;
};

// `failure` must not be null, since rethrowing a null exception_ptr is undefined.
std::string WhatOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

bool SetOptions(CURL* h, const std::string& url, const FetchOptions& options, BodySink* body,
                HeaderSink* headers, const ConditionalHeaders& conditional, FetchResult* result) {
  // The chain stops at the first refused option, whose name is then in result->error. Redirects
  // are not followed, so a 3xx answer comes back as a result with its location and the caller
  // decides on each hop. NOSIGNAL keeps libcurl's time-outs from using signals, which are
  // unsuitable in threaded programs. libcurl copies the strings but not the header list or the
  // sinks, which must outlive the transfer.
  bool set =
      SetOption(h, CURLOPT_URL, "CURLOPT_URL", url.c_str(), result) &&
      SetOption(h, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", "http,https", result) &&
      SetOption(h, CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L, result) &&
      SetOption(h, CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L, result) &&
      SetOption(h, CURLOPT_CONNECTTIMEOUT, "CURLOPT_CONNECTTIMEOUT",
                options.connect_timeout_seconds, result) &&
      SetOption(h, CURLOPT_TIMEOUT, "CURLOPT_TIMEOUT", options.timeout_seconds, result) &&
      SetOption(h, CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "", result) &&
      (options.user_agent.empty() ||
       SetOption(h, CURLOPT_USERAGENT, "CURLOPT_USERAGENT", options.user_agent.c_str(), result)) &&
      SetOption(h, CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", AppendBody, result) &&
      SetOption(h, CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(body), result) &&
      SetOption(h, CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", OnHeader, result) &&
      SetOption(h, CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(headers), result) &&
      (conditional.list() == nullptr ||
       SetOption(h, CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", conditional.list(), result));
  if (!set || options.cancel == nullptr) return set;
  // libcurl calls the progress function only when NOPROGRESS is 0. The const_cast is there because
  // the option takes a plain void*; OnProgress only reads the flag.
  return SetOption(h, CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L, result) &&
         SetOption(h, CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", OnProgress, result) &&
         SetOption(h, CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA",
                   static_cast<void*>(const_cast<std::atomic<bool>*>(options.cancel)), result);
}

FetchResult Perform(CURL* h, const std::string& url, const FetchOptions& options) {
  FetchResult result;
  if (h == nullptr) {
    result.error = "cannot create an HTTP request";
    return result;
  }
  // The sinks and the header list live on this stack frame and the handle keeps pointers to them,
  // so a handle used again needs new options first.
  BodySink body(&result.body, options.max_bytes, options.headers_only, options.keep_first_bytes);
  HeaderSink headers;
  ConditionalHeaders conditional(options);
  if (!SetOptions(h, url, options, &body, &headers, conditional, &result)) return result;
  CURLcode rc = curl_easy_perform(h);
  // Checked before rc, because a callback that stopped the transfer shows there only as a general
  // write error.
  if (body.failure || headers.failure) {
    result.error = "cannot keep the page: " + WhatOf(body.failure ? body.failure : headers.failure);
    result.body.clear();
    return result;
  }
  // A body cut at the limit is a success when the caller asked for the first bytes, and an error
  // with no body otherwise.
  result.truncated = body.too_large && options.keep_first_bytes;
  if (body.too_large && !result.truncated) {
    result.error = "page larger than " + std::to_string(options.max_bytes) + " bytes";
    result.body.clear();
    return result;
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    result.error = "stopped";
    return result;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    result.error = "timed out after " + std::to_string(options.timeout_seconds) + " s";
    return result;
  }
  // Stopping at the headers or at the size limit also makes rc an error, though the answer is
  // usable; those two cases go on.
  if (rc != CURLE_OK && !body.stopped_at_body && !result.truncated) {
    result.error = curl_easy_strerror(rc);
    return result;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    result.content_type = type;
  }
  // libcurl resolves the Location of a completed answer itself; one stopped at the headers
  // is resolved here the same way.
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
    result.location = location;
  } else if (!headers.location.empty()) {
    result.location = Resolve(url, headers.location);
  }
  result.etag = std::move(headers.etag);
  result.last_modified = std::move(headers.last_modified);
  // Means that an answer arrived, whatever its status: a 404 or 304 gets here too, so callers must
  // look at status as well.
  result.ok = true;
  return result;
}

}  // namespace

// The handle, and with it the connection, is closed on return; several requests to one host are
// cheaper through HttpClient.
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
  // Also drops the options of the previous request, among them pointers to sinks that no longer
  // exist and conditional headers meant for another address.
  curl_easy_reset(static_cast<CURL*>(handle_));  // keeps the open connection
  return Perform(static_cast<CURL*>(handle_), url, options);
}

}  // namespace trovano::host
