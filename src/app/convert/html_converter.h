#pragma once
// The HTML converter: an HTML or XHTML answer to its fields along the road the libraries
// define. The charset is chosen by the page-analysis library (DecodePage); GetTitle,
// GetDescription and ContentExtraction give title, description and main text; the whole
// visible text comes from VisibleText; the language is the <html lang> attribute.
//
// Threads: one converter per thread (it keeps the libraries' objects).
// Errors: bytes with a NUL among the first 4 KB throw trovano::Error (kTypeMismatch,
// "binary content served as text"); any other page converts.

#include <string>
#include <string_view>

#include "app/convert/document_converter.h"
#include "extraction/content_extraction.h"
#include "pageanalysis/spider.h"

namespace trovano::host {

class HtmlConverter final : public DocumentConverter {
 public:
  PageFields Convert(const FetchedDocument& document) override;

 private:
  Spider spider_;
  ContentExtraction extraction_;
};

// The page's declared language: the lang attribute of its <html> element, normalised
// (NormalizeLanguageTag in language.h), or "" when it has none or an ill-formed one.
std::string HtmlLanguage(std::u16string_view html);

}  // namespace trovano::host
