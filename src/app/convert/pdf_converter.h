#pragma once
// The PDF converter: a PDF answer to its fields through poppler, which the reader program
// (pdf_reader.h) runs for each document in a process of its own (pdf_child.h). The text of every
// page in reading order, its lines with their blanks collapsed, pages separated by an empty line,
// is both the whole visible text and, on one line, the main text. The title is the document's
// /Title, else its first line of text, else the file name; the description is its /Subject.
// The catalog's /Lang is not given by poppler's C++ interface, so the language stays "".
//
// Work is bounded: a document over max_bytes is refused before poppler sees it, text stops
// being taken after the page that passes kMaxPdfCharacters (UTF-8 bytes as read, UTF-16 units
// as kept), and the reader program is killed after kPdfReadSeconds (or when the document's
// limits stop the analysis), so neither a slow document nor a crash in poppler touches the
// crawl. Poppler's messages never reach stderr; the last one is part of the failure's
// description.
//
// Threads: Convert may run on several threads at once (each runs its own reader program).
// Errors: a document poppler cannot open (damaged, truncated, not a PDF), an encrypted one, one
// without pages, one too large or too slow to read, one that crashes the reader, and a missing
// reader program, throw trovano::Error (kTypeMismatch) described as "PDF could not be read:
// REASON".

#include <cstdint>
#include <filesystem>
#include <utility>

#include "app/convert/document_converter.h"

namespace trovano::host {

inline constexpr size_t kMaxPdfCharacters = 2000000;
// The longest poppler may read one document (in the reader program: pdf_child.h).
inline constexpr double kPdfReadSeconds = 20;

class PdfConverter final : public DocumentConverter {
 public:
  // `reader_program`: the reader program (trovano-pdf-reader), run once for every document.
  PdfConverter(int64_t max_bytes, std::filesystem::path reader_program,
               double seconds = kPdfReadSeconds)
      : max_bytes_(max_bytes), reader_program_(std::move(reader_program)), seconds_(seconds) {}
  PageFields Convert(const FetchedDocument& document) override;

 private:
  int64_t max_bytes_;
  std::filesystem::path reader_program_;
  double seconds_;
};

}  // namespace trovano::host
