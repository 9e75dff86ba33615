/*
 * Extracts title, subject and page text from a PDF through poppler. ReadPdfDocument wraps Read and
 * turns exceptions into the error field, while Read itself reports the failures it detects there
 * and returns early. Poppler's messages arrive through a process-wide hook that fills a shared
 * string, which Read uses to explain a failed load.
 */
#include "app/convert/pdf_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace trovano::host {
namespace {

constexpr size_t kLongestReason = 200;

// Poppler's last message about the document being read (the program reads one).
std::string poppler_message;

void KeepPopplerMessage(const std::string& message, void*) {
  // Each message replaces the one before, so only the latest is left to explain a failed load.
  poppler_message = message;
}

std::string Utf8(const poppler::ustring& text) {
  poppler::byte_array utf8 = text.to_utf8();
  // The byte array has no terminating NUL, so its size must be passed along.
  return std::string(utf8.data(), utf8.size());
}

void Read(const char* data, size_t size, size_t max_characters, PdfText* out) {
  // Poppler takes the length as an int; the cast below would be wrong for a larger size.
  if (size > static_cast<size_t>(INT_MAX)) {
    out->error = "larger than " + std::to_string(INT_MAX) + " bytes";
    return;
  }
  poppler::set_debug_error_function(KeepPopplerMessage, nullptr);
  poppler_message.clear();
  std::unique_ptr<poppler::document> pdf(
      poppler::document::load_from_raw_data(data, static_cast<int>(size)));
  if (!pdf) {
    out->error = poppler_message.empty()
                     ? std::string("damaged or not a PDF")
                     : "damaged or not a PDF (" + poppler_message.substr(0, kLongestReason) + ")";
    return;
  }
  if (pdf->is_locked()) {
    out->error = "encrypted";
    return;
  }
  if (pdf->pages() <= 0) {
    out->error = "no pages";
    return;
  }
  out->title = Utf8(pdf->get_title());
  out->subject = Utf8(pdf->get_subject());
  size_t taken = 0;
  // The limit is tested between pages, so the last page is never cut: with a limit of 100, pages
  // of 60, 70 and 10 bytes yield the first two, 130 bytes in all.
  for (int index = 0; index < pdf->pages() && taken < max_characters; ++index) {
    std::unique_ptr<poppler::page> page(pdf->create_page(index));
    // A page that cannot be created is left out, so positions in `pages` may differ from page
    // numbers.
    if (!page) continue;
    out->pages.push_back(
        Utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)));
    taken += out->pages.back().size();
  }
}

}  // namespace

void ReadPdfDocument(const char* data, size_t size, size_t max_characters, PdfText* out) {
  try {
    Read(data, size, max_characters, out);
  } catch (const std::exception& e) {
    out->error = e.what();
  } catch (...) {
    out->error = "the PDF reader failed";
  }
}

}  // namespace trovano::host
