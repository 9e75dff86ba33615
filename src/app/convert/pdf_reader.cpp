// The PDF reader module: see pdf_reader.h.

#include "app/convert/pdf_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include <climits>
#include <memory>
#include <mutex>

namespace trovano::host {
namespace {

constexpr size_t kLongestReason = 200;

// One document at a time: poppler's message hook is process-wide, and the message it leaves
// must be the one of the document being read. (A plain static under a lock rather than a
// thread-local: thread-local storage in a module loaded with dlopen trips the leak checker's
// thread scan at exit.)
ABSL_CONST_INIT absl::Mutex reading(absl::kConstInit);
std::string poppler_message ABSL_GUARDED_BY(reading);  // poppler's last message

// Poppler calls it from inside a document's loading or reading, which Read does under the lock.
void KeepPopplerMessage(const std::string& message, void*) {
  reading.AssertHeld();
  poppler_message = message;
}

void HushPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(KeepPopplerMessage, nullptr); });
}

std::string Utf8(const poppler::ustring& text) {
  poppler::byte_array utf8 = text.to_utf8();
  return std::string(utf8.data(), utf8.size());
}

void Read(const char* data, size_t size, size_t max_characters, PdfText* out) {
  if (size > static_cast<size_t>(INT_MAX)) {
    out->error = "larger than " + std::to_string(INT_MAX) + " bytes";
    return;
  }
  absl::MutexLock lock(&reading);
  HushPoppler();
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
  for (int index = 0; index < pdf->pages() && taken < max_characters; ++index) {
    std::unique_ptr<poppler::page> page(pdf->create_page(index));
    if (!page) continue;
    out->pages.push_back(
        Utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout)));
    taken += out->pages.back().size();
  }
}

}  // namespace
}  // namespace trovano::host

extern "C" __attribute__((visibility("default"))) void trovano_read_pdf(
    const char* data, size_t size, size_t max_characters, trovano::host::PdfText* out) {
  try {
    trovano::host::Read(data, size, max_characters, out);
  } catch (const std::exception& e) {
    out->error = e.what();
  } catch (...) {
    out->error = "the PDF reader failed";
  }
}
