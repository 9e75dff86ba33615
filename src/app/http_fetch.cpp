#include "app/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace trovano::host {
namespace {

struct Transfer {
  FetchResult* result;
  int64_t max_bytes;
  bool headers_only;
  bool too_large = false;
  bool stopped_at_body = false;
  std::string location;  // Location header of the last response read
};

// Keeps the Location header of the final response (a status line starts a new response).
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->location.clear();
  } else if (line.size() > 9 && LowerAscii(std::string(line.substr(0, 9))) == "location:") {
    std::string_view value = line.substr(9);
    size_t begin = value.find_first_not_of(" \t");
    size_t end = value.find_last_not_of(" \t\r\n");
    transfer->location =
        begin == std::string_view::npos ? "" : value.substr(begin, end - begin + 1);
  }
  return size * count;
}

// `location` read from `base`, as an absolute address, by libcurl's URL parser; "" when it
// cannot be read.
std::string Resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* resolved = nullptr;
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    return {};
  }
  std::string out = resolved;
  curl_free(resolved);
  return out;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->headers_only) {
    transfer->stopped_at_body = true;
    return 0;  // aborts the transfer once the headers are in
  }
  if (static_cast<int64_t>(transfer->result->body.size() + bytes) > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->result->body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;  // 1 aborts
}

void EnsureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

namespace {

FetchResult Perform(CURL* h, const std::string& url, const FetchOptions& options) {
  FetchResult result;
  if (h == nullptr) {
    result.error = "cannot create an HTTP request";
    return result;
  }
  Transfer transfer{&result, options.max_bytes, options.headers_only};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.user_agent.empty())
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  if (options.cancel != nullptr) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.cancel));
  }
  CURLcode rc = curl_easy_perform(h);
  if (transfer.too_large) {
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
  if (rc != CURLE_OK && !transfer.stopped_at_body) {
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
  } else if (!transfer.location.empty()) {
    result.location = Resolve(url, transfer.location);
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
  curl_easy_reset(static_cast<CURL*>(handle_));  // keeps the open connection
  return Perform(static_cast<CURL*>(handle_), url, options);
}

}  // namespace trovano::host
