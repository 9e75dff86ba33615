#pragma once
// The PDF reader module (libtrovano_pdf.so): the only code that talks to poppler, built as a
// module of its own and loaded by the PDF converter the first time a crawl meets a PDF, so the
// programs that never read one (`search`, `serve`, the tests of other parts) do not load poppler
// and its two dozen libraries at start.
//
// The entry point is a C symbol (looked up by name with dlsym) over plain C++ types built by the
// same compiler and standard library as the host, which the build guarantees.
//
// Threads: the entry point may be called from several threads; documents are read one at a
// time (poppler's message hook is process-wide). Errors: reported in PdfText::error, never
// thrown across the module's edge.

#include <cstddef>
#include <string>
#include <vector>

namespace trovano::host {

struct PdfText {
  std::string error;               // empty on success, else why the document cannot be read
  std::string title, subject;      // UTF-8, from the document's information dictionary
  std::vector<std::string> pages;  // UTF-8 text of each page in reading order
};

// Reads a whole PDF held in memory; stops taking pages once `max_characters` bytes of text
// were taken.
using ReadPdfFunction = void (*)(const char* data, size_t size, size_t max_characters,
                                 PdfText* out);
inline constexpr const char* kReadPdfSymbol = "trovano_read_pdf";

}  // namespace trovano::host
