#pragma once
// The server's request log and its error lines.
//
// Each answered request is one line in the Common Log Format:
//   - - - [18/Dec/2026:05:41:51 +0000] "GET /api/search?q=lighthouse HTTP/1.1" 200 5120
// The visitor's address, identity and user fields are always "-": the request line holds what
// visitors search, so the log keeps no address beside it. The target is the path and the
// arguments percent-encoded again from their decoded form (so a line never holds a quote, a
// blank or a control character of the request); the protocol is written as HTTP/1.1; the size
// is the body's bytes ("-" for none, as for HEAD). Times are the local time with its offset.
//
// Errors (a handler that throws) go to stderr as "[time] error: what", and the request is
// answered 500 without detail.
//
// The log file is opened for appending and reopened by Reopen(), so that a rotation that moved
// it away (logrotate's default) is followed by a fresh file at the same path. "-" writes to
// standard output, which Reopen leaves alone.
//
// Threads: Record, Reopen and the handler LoggedHandler makes may be called from any thread at
// once. Errors: the constructor throws trovano::Error 75 when the file cannot be opened; a
// failed reopen keeps the old file and says so on stderr.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/serve/http_server.h"

namespace trovano::host {

class AccessLog {
 public:
  // `target` is a file path, or "-" for standard output.
  explicit AccessLog(std::string target);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void Record(const HttpRequest& request, const HttpResponse& response,
              std::chrono::system_clock::time_point when);
  void Reopen();

 private:
  std::string target_;
  absl::Mutex mutex_;
  FILE* file_ ABSL_GUARDED_BY(mutex_) = nullptr;
};

// One line of the log for the request and its answer (without the line end).
std::string AccessLogLine(const HttpRequest& request, const HttpResponse& response,
                          std::chrono::system_clock::time_point when);

// `when` as the log writes it: "18/Dec/2026:05:41:51 +0000" (local time).
std::string LogTime(std::chrono::system_clock::time_point when);

// "[time] error: message" on stderr.
void LogError(std::string_view message);

// `handler` with every answer recorded in `log` (when not null) and its exceptions logged as
// errors and answered 500. `log` must outlive the handler.
HttpHandler LoggedHandler(HttpHandler handler, AccessLog* log);

}  // namespace trovano::host
