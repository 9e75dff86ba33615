#include "app/convert/pdf_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/base/clock.h"
#include "shared/file_descriptor.h"

extern char** environ;

namespace trovano::host {
namespace {

// How often the wait looks at the stop flag and the clock, while the program answers and once
// it has answered.
constexpr int kPollMilliseconds = 50;
constexpr int kExitPollMilliseconds = 2;

PdfText Failed(std::string why) {
  PdfText pdf;
  pdf.error = std::move(why);
  return pdf;
}

std::string SystemFailure(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// The document as an anonymous file read from its start, for the program's standard input.
FileDescriptor DocumentFile(const char* data, size_t size) {
  FileDescriptor file(::memfd_create("trovano-pdf", MFD_CLOEXEC));
  if (!file || !WriteWhole(file.get(), std::string_view(data, size)) ||
      ::lseek(file.get(), 0, SEEK_SET) != 0) {
    const int error = errno;
    file.Close();
    errno = error;
  }
  return file;
}

// posix_spawn's attributes and file actions, released when the start is over.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The program's input and output; its own process group, an empty signal mask and the
  // default action for the signals a server or a crawler ignores or handles.
  int Prepare(int input, int output) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, signal);
    int failure = posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (failure == 0) failure = posix_spawnattr_setpgroup(&attributes_, 0);
    if (failure == 0) failure = posix_spawnattr_setsigmask(&attributes_, &none);
    if (failure == 0) failure = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (failure == 0) failure = posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
    if (failure == 0) failure = posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
    return failure;
  }

  // Starts the program; 0 or the error number.
  int Start(const std::string& program, const std::string& max_characters, pid_t* child) {
    char* arguments[] = {const_cast<char*>(program.c_str()),
                         const_cast<char*>(max_characters.c_str()), nullptr};
    return posix_spawn(child, program.c_str(), &actions_, &attributes_, arguments, environ);
  }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Ends the program at once and collects it.
void Kill(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string TimeLimitPassed(double seconds) {
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g", seconds);
  return std::string("took longer than ") + limit + " s";
}

// The program's time: its start, its limit and the analysis' own limits. Kills and collects it
// when either ends its time.
struct Watch {
  pid_t child;
  SteadyClock::time_point started;
  double seconds;
  const AnalysisLimits* limits;

  // Why the program must end now ("" while it may go on); throws what the limits throw after
  // killing it.
  std::string Over() const {
    try {
      if (limits != nullptr) limits->Check();
    } catch (...) {
      Kill(child);
      throw;
    }
    if (SecondsSince(started) <= seconds) return "";
    Kill(child);
    return TimeLimitPassed(seconds);
  }
};

// Reads the program's answer until it closes its end. Kills and collects it, and answers why,
// when its time ends, the answer grows too large or the pipe fails.
std::string ReadAnswer(const Watch& watch, int from_child, std::string* answer) {
  const pid_t child = watch.child;
  char buffer[65536];
  while (true) {
    if (std::string why = watch.Over(); !why.empty()) return why;
    pollfd ready{from_child, POLLIN, 0};
    int polled = ::poll(&ready, 1, kPollMilliseconds);
    if (polled < 0 && errno != EINTR) {
      Kill(child);
      return SystemFailure("cannot wait for the reader", errno);
    }
    if (polled <= 0) continue;
    ssize_t got = ::read(from_child, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Kill(child);
      return SystemFailure("cannot read the reader's answer", errno);
    }
    if (got == 0) return "";  // the program closed its end: it is done
    if (answer->size() + static_cast<size_t>(got) > kMaxPdfAnswerBytes) {
      Kill(child);
      return "the reader's answer passed " + std::to_string(kMaxPdfAnswerBytes >> 20) + " MiB";
    }
    answer->append(buffer, static_cast<size_t>(got));
  }
}

// Waits, within the program's time, for it to end after its answer: "" with its wait status in
// `status`, or why it was killed.
std::string AwaitExit(const Watch& watch, int* status) {
  while (true) {
    pid_t ended = ::waitpid(watch.child, status, WNOHANG);
    if (ended == watch.child) return "";
    if (ended < 0 && errno != EINTR) return SystemFailure("cannot wait for the reader", errno);
    if (std::string why = watch.Over(); !why.empty()) return why;
    ::poll(nullptr, 0, kExitPollMilliseconds);
  }
}

}  // namespace

PdfText ReadPdfInChild(const std::filesystem::path& reader_program, const char* data, size_t size,
                       size_t max_characters, double seconds, const AnalysisLimits* limits) {
  FileDescriptor document = DocumentFile(data, size);
  if (!document) return Failed(SystemFailure("cannot hand the document to the reader", errno));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Failed(SystemFailure("cannot start the reader", errno));
  FileDescriptor from_child(ends[0]), to_parent(ends[1]);
  SpawnSetup setup;
  if (int failure = setup.Prepare(document.get(), to_parent.get()); failure != 0) {
    return Failed(SystemFailure("cannot start the reader", failure));
  }
  pid_t child = 0;
  const std::string program = reader_program.string();
  if (int failure = setup.Start(program, std::to_string(max_characters), &child); failure != 0) {
    return Failed("PDF support is missing (cannot run " + program + ": " + std::strerror(failure) +
                  ")");
  }
  to_parent.Close();
  document.Close();
  const Watch watch{child, SteadyClock::now(), seconds, limits};
  std::string answer;
  int status = 0;
  if (std::string why = ReadAnswer(watch, from_child.get(), &answer); !why.empty()) {
    return Failed(why);
  }
  if (std::string why = AwaitExit(watch, &status); !why.empty()) return Failed(why);
  if (WIFSIGNALED(status)) {
    return Failed("the reader crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failed("the reader ended without an answer (exit status " +
                  std::to_string(WEXITSTATUS(status)) + ")");
  }
  PdfText pdf;
  if (!ParsePdfText(answer, &pdf)) return Failed("the reader's answer is cut short");
  return pdf;
}

}  // namespace trovano::host
