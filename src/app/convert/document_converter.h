#pragma once
// Page conversion: a fetched answer (its bytes, Content-Type and address) becomes the fields the
// crawl indexes, by one converter per content type: HTML (html_converter.h), plain text
// (text_converter.h) and PDF (pdf_converter.h). The crawl picks the converter with
// DocumentConverters::For and does everything after the fields itself (page keyword filters,
// links, terms, the store, the index files).
//
// Ownership: a FetchedDocument only views the answer, which must outlive Convert; the fields are
// the caller's. DocumentConverters owns one converter of each kind.
//
// Threads: a converter (and DocumentConverters) is used by one thread at a time; separate
// instances may convert on separate threads.
//
// Errors: a document that cannot be read throws trovano::Error (kTypeMismatch) whose description
// says why ("binary content served as text", "PDF could not be read: ..."); it concerns that one
// page, and the crawl goes on. The document's limits throw as AnalysisLimits::Check says.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert/analysis_limits.h"

namespace trovano::host {

struct FetchedDocument {
  std::string_view bytes;
  std::string_view content_type;  // as the server sent it ("text/html; charset=gbk")
  std::string_view url;           // the address the document answered under
  // Checked between the steps of the conversion (analysis_limits.h); none when null.
  const AnalysisLimits* limits = nullptr;
};

// What a document gives the index. Texts have their blanks collapsed and are not clipped.
struct PageFields {
  std::u16string title;
  std::u16string description;
  std::u16string main;   // the main text: the article of an HTML page, all text of a document
  std::u16string body;   // the whole visible text, in lines
  std::string language;  // the declared language ("zh-CN", "en-US"), or "" when none is
  // What the page keyword filters test: the decoded HTML as it stands, or the document's text.
  std::u16string keyword_text;
  // HTML only: the raw href of every <a>, in page order, and of the first <base> ("" if none).
  std::vector<std::u16string> links;
  std::u16string base_href;
  // HTML only: the raw href of <link rel="canonical"> ("" if none).
  std::u16string canonical_href;
  // HTML only: the raw address of a <meta http-equiv="refresh"> ("" if none), which the crawl
  // follows as a redirect.
  std::u16string refresh;
};

class DocumentConverter {
 public:
  virtual ~DocumentConverter() = default;
  // The fields of the document; throws trovano::Error when it cannot be read.
  virtual PageFields Convert(const FetchedDocument& document) = 0;
};

enum class DocumentKind { kNone, kHtml, kText, kPdf };

// The kind of an answer by its media type (the Content-Type before any ";", in any case):
// text/html and any XHTML type are HTML, text/plain is text, application/pdf (or x-pdf) is PDF;
// an answer sent as application/octet-stream or without a type is PDF when its bytes start
// with "%PDF-". Anything else is kNone: the crawl does not index it.
DocumentKind DocumentKindOf(std::string_view content_type, std::string_view bytes);

// True when the address's file name (FileNameOf) ends in the extension of a document type a
// converter reads (".pdf", in any case). The page-analysis library's file-type filters know web
// pages only, so the crawl lets such a link past them.
bool HasDocumentFileType(std::string_view url);

// True when an answer of this Content-Type may be a document a converter reads although the
// probe, which confirms text pages only, refused it: a PDF type, or bytes of no stated type
// (application/octet-stream or none), which DocumentKindOf tells apart by their first bytes.
bool MayBeDocument(std::string_view content_type);

class DocumentConverters {
 public:
  // `max_bytes`: the largest document a converter that parses binary formats accepts;
  // `pdf_reader_program`: the PDF reader program (PdfConverter).
  DocumentConverters(int64_t max_bytes, std::filesystem::path pdf_reader_program);
  ~DocumentConverters();
  DocumentConverters(const DocumentConverters&) = delete;
  DocumentConverters& operator=(const DocumentConverters&) = delete;

  // The converter for an answer, or nullptr when its kind is kNone.
  DocumentConverter* For(std::string_view content_type, std::string_view bytes);

 private:
  std::unique_ptr<DocumentConverter> html_, text_, pdf_;
};

}  // namespace trovano::host
