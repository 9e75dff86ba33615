/*
 * Turns the bytes of a PDF into the fields of a page, using Poppler. Convert first turns away
 * input that is too large, damaged, encrypted or without pages, each by an exception from
 * Unreadable, and then joins the text of the pages and fills the other fields from it and from the
 * document's metadata. Poppler reports through a callback, whose last message is kept per thread
 * to explain a failed load.
 */
#include "app/pdf_converter.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>
#include <string>

#include "app/text_util.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

constexpr size_t kLongestReason = 200;

// Poppler's last message on this thread, in place of its default of printing to stderr.
thread_local std::string poppler_message;

void KeepPopplerMessage(const std::string& message, void*) {
  poppler_message = message;
}

void HushPoppler() {
  // The callback is one setting for the whole process, so it is installed once; the thread_local
  // string keeps parallel conversions apart.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(KeepPopplerMessage, nullptr); });
}

[[noreturn]] void Unreadable(const std::string& reason) {
  throw Error(ErrorNumber::kTypeMismatch, "PDF could not be read: " + reason);
}

// The byte array has no terminating zero, so its size is passed along.
std::u16string FromPoppler(const poppler::ustring& text) {
  poppler::byte_array utf8 = text.to_utf8();
  return U16(std::string_view(utf8.data(), utf8.size()));
}

// Appends the lines of one page's text, after an empty line when pages came before.
void AppendPageLines(std::u16string_view page_text, std::u16string* out) {
  std::u16string lines = TextLines(page_text);
  if (lines.empty()) return;
  if (!out->empty()) *out += u"\n\n";
  *out += lines;
}

// The text of every page in reading order, until kMaxPdfCharacters are passed.
std::u16string DocumentText(const poppler::document& pdf) {
  std::u16string text;
  // The limit is tested before each page, so the page that crosses it is kept whole and the text
  // may end up longer than the limit.
  for (int index = 0; index < pdf.pages() && text.size() < kMaxPdfCharacters; ++index) {
    std::unique_ptr<poppler::page> page(pdf.create_page(index));
    if (!page) continue;
    AppendPageLines(
        FromPoppler(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)),
        &text);
  }
  return text;
}

}  // namespace

PageFields PdfConverter::Convert(const FetchedDocument& document) {
  // Poppler takes the length as an int, hence the second bound.
  if (static_cast<int64_t>(document.bytes.size()) > max_bytes_ ||
      document.bytes.size() > static_cast<size_t>(INT_MAX)) {
    Unreadable("larger than " + std::to_string(max_bytes_) + " bytes");
  }
  HushPoppler();
  // Otherwise a message left by an earlier document on this thread could be quoted for this one.
  poppler_message.clear();
  // Poppler reads from these bytes without copying them, so they must outlive pdf.
  std::unique_ptr<poppler::document> pdf(poppler::document::load_from_raw_data(
      document.bytes.data(), static_cast<int>(document.bytes.size())));
  if (!pdf) {
    Unreadable(poppler_message.empty()
                   ? std::string("damaged or not a PDF")
                   : "damaged or not a PDF (" + poppler_message.substr(0, kLongestReason) + ")");
  }
  if (pdf->is_locked()) Unreadable("encrypted");
  if (pdf->pages() <= 0) Unreadable("no pages");
  PageFields fields;
  fields.body = DocumentText(*pdf);
  fields.main = Collapse(fields.body);
  fields.title = Collapse(FromPoppler(pdf->get_title()));
  // The title falls back from the metadata to the first line of text, then to the file name, which
  // also serves a scan without any text.
  if (fields.title.empty()) fields.title = std::u16string(FirstLine(fields.body));
  if (fields.title.empty()) fields.title = FileNameOf(document.url);
  fields.description = Collapse(FromPoppler(pdf->get_subject()));
  fields.keyword_text = fields.body;
  return fields;
}

}  // namespace trovano::host
