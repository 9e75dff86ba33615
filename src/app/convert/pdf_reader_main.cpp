// trovano-pdf-reader MAX_CHARACTERS: reads one PDF from standard input and writes what it holds
// (pdf_text.h) to standard output. The crawler runs it for every PDF it converts (pdf_child.h)
// and is its only user; it exits 0 when the answer is written, whether or not the document
// could be read, and 2 when its argument or its input and output fail.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <string>

#include "app/convert/pdf_reader.h"
#include "app/convert/pdf_text.h"

namespace {

constexpr int kFailed = 2;

bool ReadAllInput(std::string* bytes) {
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the crawler: a document that makes poppler loop must not outlive the thread
  // waiting for it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  size_t max_characters = 0;
  const char* last = argc == 2 ? argv[1] + std::strlen(argv[1]) : nullptr;
  if (argc != 2 || std::from_chars(argv[1], last, max_characters).ptr != last) {
    static constexpr std::string_view kUsage = "usage: trovano-pdf-reader MAX_CHARACTERS\n";
    trovano::host::WriteWhole(STDERR_FILENO, kUsage);
    return kFailed;
  }
  std::string document;
  if (!ReadAllInput(&document)) return kFailed;
  trovano::host::PdfText pdf;
  trovano::host::ReadPdfDocument(document.data(), document.size(), max_characters, &pdf);
  return trovano::host::WriteWhole(STDOUT_FILENO, trovano::host::PdfTextBytes(pdf)) ? 0 : kFailed;
}
