#include "app/convert/pdf_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/base/clock.h"
#include "shared/file_descriptor.h"

namespace trovano::host {
namespace {

// How often the wait looks at the stop flag and the clock.
constexpr int kPollMilliseconds = 50;

void PutString(const std::string& text, std::string* out) {
  uint64_t size = text.size();
  out->append(reinterpret_cast<const char*>(&size), sizeof size);
  out->append(text);
}

bool TakeString(std::string_view* in, std::string* text) {
  uint64_t size = 0;
  if (in->size() < sizeof size) return false;
  std::memcpy(&size, in->data(), sizeof size);
  in->remove_prefix(sizeof size);
  if (in->size() < size) return false;
  text->assign(in->substr(0, size));
  in->remove_prefix(size);
  return true;
}

std::string Serialise(const PdfText& pdf) {
  std::string out;
  PutString(pdf.error, &out);
  PutString(pdf.title, &out);
  PutString(pdf.subject, &out);
  for (const std::string& page : pdf.pages) PutString(page, &out);
  return out;
}

bool Deserialise(std::string_view in, PdfText* pdf) {
  if (!TakeString(&in, &pdf->error) || !TakeString(&in, &pdf->title) ||
      !TakeString(&in, &pdf->subject)) {
    return false;
  }
  while (!in.empty()) {
    if (!TakeString(&in, &pdf->pages.emplace_back())) return false;
  }
  return true;
}

// The child: reads, writes the outcome, ends without running anything of the parent's.
[[noreturn]] void RunChild(ReadPdfFunction read, const char* data, size_t size,
                           size_t max_characters, int out) {
  PdfText pdf;
  read(data, size, max_characters, &pdf);
  std::string bytes = Serialise(pdf);
  for (size_t at = 0; at < bytes.size();) {
    ssize_t written = ::write(out, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) _exit(2);
    at += static_cast<size_t>(written);
  }
  _exit(0);
}

// Ends the child at once and collects it.
void Reap(pid_t child, bool kill_first) {
  if (kill_first) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

PdfText Failed(std::string why) {
  PdfText pdf;
  pdf.error = std::move(why);
  return pdf;
}

}  // namespace

PdfText ReadPdfInChild(ReadPdfFunction read, const char* data, size_t size, size_t max_characters,
                       double seconds, const AnalysisLimits* limits) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return Failed(std::string("cannot start the reader: ") + std::strerror(errno));
  }
  FileDescriptor from_child(ends[0]), to_parent(ends[1]);
  pid_t child = ::fork();
  if (child < 0) return Failed(std::string("cannot start the reader: ") + std::strerror(errno));
  if (child == 0) RunChild(read, data, size, max_characters, to_parent.get());
  to_parent.Close();
  auto started = SteadyClock::now();
  std::string bytes;
  char buffer[65536];
  while (true) {
    try {
      if (limits != nullptr) limits->Check();
    } catch (...) {
      Reap(child, true);
      throw;
    }
    if (SecondsSince(started) > seconds) {
      Reap(child, true);
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", seconds);
      return Failed(std::string("took longer than ") + limit + " s");
    }
    pollfd ready{from_child.get(), POLLIN, 0};
    int polled = ::poll(&ready, 1, kPollMilliseconds);
    if (polled < 0 && errno != EINTR) {
      Reap(child, true);
      return Failed(std::string("cannot wait for the reader: ") + std::strerror(errno));
    }
    if (polled <= 0) continue;
    ssize_t got = ::read(from_child.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child closed its end: it is done
    bytes.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return Failed("the reader crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
  }
  PdfText pdf;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Deserialise(bytes, &pdf)) {
    return Failed("the reader ended without an answer");
  }
  return pdf;
}

}  // namespace trovano::host
