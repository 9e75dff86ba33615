#pragma once
// One GET over libcurl for the crawler: no redirect followed (the crawler decides what to do
// with a Location), bounded time and size, the crawler's user agent.
//
// Thread safety: Fetch may be called from several threads at once (curl_global_init runs once).

#include <atomic>
#include <cstdint>
#include <string>

namespace trovano::host {

struct FetchOptions {
  std::string user_agent;
  long connect_timeout_seconds = 10;
  long timeout_seconds = 30;
  int64_t max_bytes = 5 * 1024 * 1024;
  // Stop at the first byte of the body: status and headers are all the caller wants (is the
  // answer a redirect, and where to). Reads as ok with an empty body.
  bool headers_only = false;
  // When given and set (by another thread or a signal handler), the transfer in progress ends
  // within about a second with the error "stopped".
  const std::atomic<bool>* cancel = nullptr;
};

struct FetchResult {
  bool ok = false;  // a response was read completely
  long status = 0;  // HTTP status
  std::string content_type;
  std::string location;  // Location of a redirect, resolved against the address asked for
  std::string body;
  std::string error;  // why no response was read ("timed out after 30 s", "too large", ...)
};

FetchResult Fetch(const std::string& url, const FetchOptions& options);

// A GET client that keeps its connection open between requests to the same server (one
// handle, reset between uses). Used by one thread at a time.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  FetchResult Get(const std::string& url, const FetchOptions& options);

 private:
  void* handle_;
};

// Lower-case ASCII copy.
std::string LowerAscii(std::string text);

}  // namespace trovano::host
