#pragma once
// The plain-text converter: a text/plain answer to its fields. The charset is chosen as for
// HTML pages (DecodePage); the whole visible text is the text's lines with their blanks
// collapsed, the main text all of it on one line, the title its first line (else the file
// name); a text has no description, declared language or links.
//
// Threads: one converter per thread.
// Errors: bytes with a NUL among the first 4 KB throw trovano::Error (kTypeMismatch,
// "binary content served as text").

#include "app/convert/document_converter.h"
#include "pageanalysis/spider.h"

namespace trovano::host {

class PlainTextConverter final : public DocumentConverter {
 public:
  PageFields Convert(const FetchedDocument& document) override;

 private:
  Spider spider_;
};

}  // namespace trovano::host
