/*
 * Picks the converter for a fetched answer. MediaType cuts the Content-Type to a bare lower-case
 * name, which DocumentKindOf and MayBeDocument both compare, so the two read a header alike. For
 * turns the kind into one of the converters that DocumentConverters builds once and reuses for
 * each answer.
 */
#include "app/convert/document_converter.h"

#include "app/base/web_address.h"
#include "app/convert/html_converter.h"
#include "app/convert/pdf_converter.h"
#include "app/convert/text_converter.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// The media type of a Content-Type value: before any parameter, trimmed, lower-case.
std::string MediaType(std::string_view content_type) {
  // Without a ";" find gives npos and substr keeps the whole value. " Text/HTML ; charset=gbk"
  // comes out as "text/html".
  std::string_view type = content_type.substr(0, content_type.find(';'));
  size_t first = type.find_first_not_of(" \t");
  // A blank header gives "", which the callers take as no stated type.
  if (first == std::string_view::npos) return {};
  size_t last = type.find_last_not_of(" \t");
  return AsciiLower(type.substr(first, last - first + 1));
}

}  // namespace

DocumentKind DocumentKindOf(std::string_view content_type, std::string_view bytes) {
  std::string type = MediaType(content_type);
  if (type == "text/html" || type.find("xhtml") != std::string::npos) return DocumentKind::kHtml;
  if (type == "text/plain") return DocumentKind::kText;
  if (type == "application/pdf" || type == "application/x-pdf") return DocumentKind::kPdf;
  // Servers that do not know the file's type send it as bytes; the PDF header says what it is.
  if ((type.empty() || type == "application/octet-stream") && bytes.starts_with("%PDF-")) {
    return DocumentKind::kPdf;
  }
  return DocumentKind::kNone;
}

bool HasDocumentFileType(std::string_view url) {
  return AsciiLower(FileNameOf(url)).ends_with(u".pdf");
}

// Decides without the bytes, so true is only a maybe that DocumentKindOf settles later. A PDF type
// name added there belongs here too.
bool MayBeDocument(std::string_view content_type) {
  std::string type = MediaType(content_type);
  return type == "application/pdf" || type == "application/x-pdf" || type.empty() ||
         type == "application/octet-stream";
}

DocumentConverters::DocumentConverters(int64_t max_bytes, std::filesystem::path pdf_reader_program)
    : html_(std::make_unique<HtmlConverter>()),
      text_(std::make_unique<PlainTextConverter>()),
      pdf_(std::make_unique<PdfConverter>(max_bytes, std::move(pdf_reader_program))) {}

DocumentConverters::~DocumentConverters() = default;

// The pointer stays owned by this object and must not outlive it.
DocumentConverter* DocumentConverters::For(std::string_view content_type, std::string_view bytes) {
  switch (DocumentKindOf(content_type, bytes)) {
    case DocumentKind::kHtml:
      return html_.get();
    case DocumentKind::kText:
      return text_.get();
    case DocumentKind::kPdf:
      return pdf_.get();
    case DocumentKind::kNone:
      break;
  }
  return nullptr;
}

}  // namespace trovano::host
