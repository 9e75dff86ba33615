/*
 * Writes one line per answered request to a file or to standard output, and errors to standard
 * error. LoggedHandler wraps another handler, turns its exceptions into a 500 and passes the
 * outcome to AccessLog::Record. A mutex guards the shared stream, so request threads can record
 * while Reopen swaps the file.
 */
#include "app/serve/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/base/text_util.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

FILE* OpenForAppending(const std::string& path) {
  // O_APPEND places each write at the current end of the file, even if it was truncated meanwhile;
  // O_CLOEXEC keeps the descriptor out of programs started later.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "a");
  // When fdopen fails, the descriptor still belongs to this function and would leak.
  if (file == nullptr) close(fd);
  return file;
}

// The request target as sent, from its decoded parts: path and arguments percent-encoded.
std::string Target(const HttpRequest& request) {
  std::string target = PercentEncode(request.path, "/");
  // The first argument follows "?", later ones "&": "/search?q=tea&page=2".
  char separator = '?';
  for (const auto& [name, value] : request.params) {
    target += separator;
    target += PercentEncode(name) + "=" + PercentEncode(value);
    separator = '&';
  }
  return target;
}

}  // namespace

std::string LogTime(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime would share one static buffer between threads; localtime_r fills the caller's own.
  localtime_r(&seconds, &local);
  char text[64];
  size_t length = std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S %z", &local);
  return std::string(text, length);
}

std::string AccessLogLine(const HttpRequest& request, const HttpResponse& response,
                          std::chrono::system_clock::time_point when) {
  // A HEAD answer sends no body, whatever the response holds; zero bytes are logged as "-".
  size_t bytes = request.method == "HEAD" ? 0 : response.body.size();
  return "- - - [" + LogTime(when) + "] \"" + request.method + " " + Target(request) +
         " HTTP/1.1\" " + std::to_string(response.status) + " " +
         (bytes == 0 ? std::string("-") : std::to_string(bytes));
}

void LogError(std::string_view message) {
  // The whole line goes out in one fwrite, so messages from different threads do not mix within a
  // line.
  std::string line =
      "[" + LogTime(std::chrono::system_clock::now()) + "] error: " + std::string(message) + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

AccessLog::AccessLog(std::string target) : target_(std::move(target)) {
  absl::MutexLock lock(&mutex_);
  if (target_ == "-") {
    file_ = stdout;
    return;
  }
  file_ = OpenForAppending(target_);
  if (file_ == nullptr) {
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot open the access log " + target_ + ": " + std::strerror(errno));
  }
}

AccessLog::~AccessLog() {
  absl::MutexLock lock(&mutex_);
  // Standard output belongs to the process, so it is flushed and left open.
  if (file_ != stdout)
    fclose(file_);
  else
    fflush(stdout);
}

void AccessLog::Record(const HttpRequest& request, const HttpResponse& response,
                       std::chrono::system_clock::time_point when) {
  // The line is built before locking, so threads wait only for the write itself.
  std::string line = AccessLogLine(request, response, when) + "\n";
  absl::MutexLock lock(&mutex_);
  fwrite(line.data(), 1, line.size(), file_);
  fflush(file_);
}

// After a log file is renamed, the open stream still writes to the renamed one; this call moves to
// a new file under the configured path. The new file is opened first, so a failure leaves logging
// as it was, and the swap happens under the lock so that no Record uses a closed stream.
void AccessLog::Reopen() {
  if (target_ == "-") return;
  FILE* fresh = OpenForAppending(target_);
  if (fresh == nullptr) {
    LogError("cannot reopen the access log " + target_ + ": " + std::strerror(errno) +
             " (still writing to the old file)");
    return;
  }
  absl::MutexLock lock(&mutex_);
  fclose(file_);
  file_ = fresh;
}

// The log is borrowed and must outlive the returned handler; null turns recording off. A failed
// request is recorded too, with status 500, while the exception text goes only to the error
// output.
HttpHandler LoggedHandler(HttpHandler handler, AccessLog* log) {
  return [handler = std::move(handler), log](const HttpRequest& request) {
    HttpResponse response;
    try {
      response = handler(request);
    } catch (const std::exception& e) {
      LogError("answering " + PercentEncode(request.path, "/") + " failed: " + e.what());
      response = {500, "text/plain; charset=utf-8", "internal error\n", {}};
    }
    if (log != nullptr) log->Record(request, response, std::chrono::system_clock::now());
    return response;
  };
}

}  // namespace trovano::host
