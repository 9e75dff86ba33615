#pragma once
// One GET over libcurl for the crawler: no redirect followed (the crawler decides what to do
// with a Location), bounded time and size, the crawler's user agent.
//
// Thread safety: Fetch may be called from several threads at once (curl_global_init runs once).
//
// Errors: nothing throws for a failed request. A refused option, a transfer error, a body
// over max_bytes or one that cannot be stored comes back as FetchResult::error; libcurl's
// callbacks never let an exception through it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace trovano::host {

struct FetchOptions {
  std::string user_agent;
  long connect_timeout_seconds = 10;
  long timeout_seconds = 30;
  int64_t max_bytes = 5 * 1024 * 1024;
  // A longer body is cut at max_bytes and read as complete (FetchResult::truncated) instead of
  // failing as too large.
  bool keep_first_bytes = false;
  // Stop at the first byte of the body: status and headers are all the caller wants (is the
  // answer a redirect, and where to). Reads as ok with an empty body.
  bool headers_only = false;
  // When given and set (by another thread or a signal handler), the transfer in progress ends
  // within about a second with the error "stopped".
  const std::atomic<bool>* cancel = nullptr;
  // Validators of an answer kept from before: sent as If-None-Match / If-Modified-Since, so an
  // unchanged page is answered 304 with no body. A value holding a control character is not sent.
  std::string if_none_match;
  std::string if_modified_since;
};

struct FetchResult {
  bool ok = false;  // a response was read completely
  long status = 0;  // HTTP status
  std::string content_type;
  std::string location;       // Location of a redirect, resolved against the address asked for
  std::string etag;           // ETag of the answer, as sent
  std::string last_modified;  // Last-Modified of the answer, as sent
  std::string body;
  bool truncated = false;  // the body was cut at max_bytes, as keep_first_bytes asked
  std::string error;       // why no response was read ("timed out after 30 s", "too large", ...)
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

// Where libcurl's write callback puts a response body. Not owned: `body` outlives the transfer.
struct BodySink {
  BodySink(std::string* target, int64_t limit, bool stop_at_body = false, bool cut = false)
      : body(target), max_bytes(limit), headers_only(stop_at_body), keep_first_bytes(cut) {}

  std::string* body;
  int64_t max_bytes;
  bool headers_only;             // take no byte of the body: abort at its first chunk
  bool keep_first_bytes;         // a body past max_bytes keeps its first max_bytes and ends
  bool stopped_at_body = false;  // the transfer was aborted there, as asked
  bool too_large = false;        // the body would have passed max_bytes
  std::exception_ptr failure;    // what storing a chunk threw
};

// libcurl's write callback over a BodySink. Returns `size * count` when the chunk was
// appended; otherwise 0, which makes libcurl abort the transfer, with the reason left in the
// sink (stopped_at_body, too_large, or the exception in failure) for the caller to report. With
// keep_first_bytes, a chunk past the limit is appended up to it and too_large is set.
// Never throws.
size_t AppendBody(char* data, size_t size, size_t count, void* sink) noexcept;

}  // namespace trovano::host
