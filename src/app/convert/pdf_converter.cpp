#include "app/convert/pdf_converter.h"

#include <dlfcn.h>

#include <climits>
#include <mutex>
#include <string>

#include "app/base/text_util.h"
#include "app/base/web_address.h"
#include "app/convert/pdf_child.h"
#include "app/convert/pdf_reader.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

[[noreturn]] void Unreadable(const std::string& reason) {
  throw Error(ErrorNumber::kTypeMismatch, "PDF could not be read: " + reason);
}

// The reader module's entry point, loaded on first use and kept for the process; null with
// `why` set when the module cannot be loaded.
ReadPdfFunction LoadReader(const std::filesystem::path& module_path, std::string* why) {
  static std::once_flag once;
  static ReadPdfFunction reader = nullptr;
  static std::string failure;
  std::call_once(once, [&module_path] {
    const std::string path = module_path.string();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      failure = std::string("PDF support is missing (") + dlerror() + ")";
      return;
    }
    reader = reinterpret_cast<ReadPdfFunction>(dlsym(module, kReadPdfSymbol));
    if (reader == nullptr) failure = "PDF support is missing (" + path + " has no reader)";
  });
  *why = failure;
  return reader;
}

// Appends the lines of one page's text, after an empty line when pages came before.
void AppendPageLines(std::u16string_view page_text, std::u16string* out) {
  std::u16string lines = TextLines(page_text);
  if (lines.empty()) return;
  if (!out->empty()) *out += u"\n\n";
  *out += lines;
}

// Reads the document in a child process, so that a document that hangs or crashes the reader
// is that document's error. A build with AddressSanitizer reads in this process instead: its
// allocator (GCC 12's runtime) is not safe in a child forked while other threads allocate, and
// the child could wait forever on a lock one of them held.
PdfText ReadPdf(ReadPdfFunction read, const FetchedDocument& document, double seconds) {
#if defined(__SANITIZE_ADDRESS__)
  (void)seconds;
  PdfText pdf;
  read(document.bytes.data(), document.bytes.size(), kMaxPdfCharacters, &pdf);
  return pdf;
#else
  return ReadPdfInChild(read, document.bytes.data(), document.bytes.size(), kMaxPdfCharacters,
                        seconds, document.limits);
#endif
}

}  // namespace

PageFields PdfConverter::Convert(const FetchedDocument& document) {
  if (static_cast<int64_t>(document.bytes.size()) > max_bytes_ ||
      document.bytes.size() > static_cast<size_t>(INT_MAX)) {
    Unreadable("larger than " + std::to_string(max_bytes_) + " bytes");
  }
  std::string why;
  ReadPdfFunction read = LoadReader(reader_module_, &why);
  if (read == nullptr) Unreadable(why);
  PdfText pdf = ReadPdf(read, document, seconds_);
  if (!pdf.error.empty()) Unreadable(pdf.error);
  PageFields fields;
  for (const std::string& page : pdf.pages) {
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
