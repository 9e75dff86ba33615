/*
 * Turns a fetched PDF into page fields. Convert checks the size, has ReadPdfInChild extract the
 * text in a separate process, and throws through Unreadable when that reports an error. Otherwise
 * it joins the pages into the body first, because the main text, the keyword text and the fallback
 * title are taken from it.
 */
#include "app/convert/pdf_converter.h"

#include <climits>
#include <string>

#include "app/base/text_util.h"
#include "app/base/web_address.h"
#include "app/convert/pdf_child.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

[[noreturn]] void Unreadable(const std::string& reason) {
  throw Error(ErrorNumber::kTypeMismatch, "PDF could not be read: " + reason);
}

// Appends the lines of one page's text, after an empty line when pages came before.
void AppendPageLines(std::u16string_view page_text, std::u16string* out) {
  std::u16string lines = TextLines(page_text);
  if (lines.empty()) return;
  // The early return above keeps blank pages from adding separators: pages "A", "" and "B" give
  // "A", one empty line, "B".
  if (!out->empty()) *out += u"\n\n";
  *out += lines;
}

}  // namespace

PageFields PdfConverter::Convert(const FetchedDocument& document) {
  // The reader refuses documents over INT_MAX bytes too; testing here avoids starting a process
  // for them.
  if (static_cast<int64_t>(document.bytes.size()) > max_bytes_ ||
      document.bytes.size() > static_cast<size_t>(INT_MAX)) {
    Unreadable("larger than " + std::to_string(max_bytes_) + " bytes");
  }
  PdfText pdf = ReadPdfInChild(reader_program_, document.bytes.data(), document.bytes.size(),
                               kMaxPdfCharacters, seconds_, document.limits);
  if (!pdf.error.empty()) Unreadable(pdf.error);
  PageFields fields;
  for (const std::string& page : pdf.pages) {
    // Tested before a page is added, so the page that crosses the limit is kept whole.
    if (fields.body.size() >= kMaxPdfCharacters) break;
    AppendPageLines(U16(page), &fields.body);
  }
  fields.main = Collapse(fields.body);
  fields.title = Collapse(U16(pdf.title));
  if (fields.title.empty()) fields.title = std::u16string(FirstLine(fields.body));
  if (fields.title.empty()) fields.title = FileNameOf(document.url);
  fields.description = Collapse(U16(pdf.subject));
  fields.keyword_text = fields.body;
  return fields;
}

}  // namespace trovano::host
