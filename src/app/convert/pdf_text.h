#pragma once
// What the PDF reader program (pdf_reader.h) answers about one document, and the bytes it is
// sent as from the program to the crawler: each field as an 8-byte length in the machine's
// order followed by its bytes, the error first, then the title, the subject and every page.
// Both ends are built together, so the order and width need no version.
//
// Threads: pure functions. Errors: ParsePdfText answers false for bytes that are not a whole
// answer (cut short, or a length past the end); WriteWhole answers false with errno set.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

struct PdfText {
  std::string error;               // empty on success, else why the document cannot be read
  std::string title, subject;      // UTF-8, from the document's information dictionary
  std::vector<std::string> pages;  // UTF-8 text of each page in reading order
};

std::string PdfTextBytes(const PdfText& pdf);
bool ParsePdfText(std::string_view bytes, PdfText* pdf);

// Writes all of `bytes` to `fd`, going on after EINTR and short writes.
bool WriteWhole(int fd, std::string_view bytes);

}  // namespace trovano::host
