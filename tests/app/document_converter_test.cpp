// The converters: which one an answer gets, the language an HTML page declares, and what the
// PDF converter reads from the sample site's documents and from damaged ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/base/text_util.h"
#include "app/cli/install_paths.h"
#include "app/convert/document_converter.h"
#include "app/convert/html_converter.h"
#include "app/convert/pdf_converter.h"
#include "app/convert/text_converter.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// The stream is not checked, so a missing sample gives an empty string and shows up as a failed
// conversion in the tests that use it.
std::string SampleFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(TROVANO_SAMPLE_SITE) / path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The type is compared without its parameters, surrounding blanks or letter case. The %PDF header
// counts only where the type is empty or application/octet-stream.
TEST(DocumentKindTest, TheContentTypeAndForUntypedBytesThePdfHeaderChooseTheConverter) {
  struct Case {
    const char* content_type;
    const char* bytes;
    DocumentKind kind;
  } cases[] = {
      {"text/html; charset=gbk", "<p>", DocumentKind::kHtml},
      {" TEXT/HTML ", "", DocumentKind::kHtml},
      {"application/xhtml+xml", "", DocumentKind::kHtml},
      {"text/plain;charset=utf-8", "", DocumentKind::kText},
      {"application/pdf", "", DocumentKind::kPdf},
      {"application/octet-stream", "%PDF-1.4\n", DocumentKind::kPdf},
      {"", "%PDF-1.7\n", DocumentKind::kPdf},
      {"application/octet-stream", "PK\x03\x04", DocumentKind::kNone},
      {"image/png", "%PDF-1.4\n", DocumentKind::kNone},  // a type that says what it is is taken
      {"text/css", "", DocumentKind::kNone},
      {"text/htmlx", "", DocumentKind::kNone},
  };
  DocumentConverters converters(1 << 20, PdfReaderProgramPath());
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentKindOf(c.content_type, c.bytes), c.kind) << c.content_type;
    // For must return null exactly where DocumentKindOf says kNone, so a kind recognised without a
    // converter behind it fails here.
    EXPECT_EQ(converters.For(c.content_type, c.bytes) == nullptr, c.kind == DocumentKind::kNone)
        << c.content_type;
  }
}

// The expected tags have a lower-case language, a capitalised script and an upper-case region,
// joined by hyphens: ZH-HANT-tw becomes zh-Hant-TW and zh_tw becomes zh-TW. A plain lang wins over
// an xml:lang standing before it, and a value that is not a tag gives an empty string.
TEST(HtmlLanguageTest, TheLangOfTheHtmlElementInItsUsualCase) {
  struct Case {
    const char16_t* html;
    const char* language;
  } cases[] = {
      {u"<!DOCTYPE html>\n<html lang=\"zh-cn\"><head>", "zh-CN"},
      {u"<HTML LANG=EN-us>", "en-US"},
      {u"<html xml:lang=\"fr\" lang='zh_tw'>", "zh-TW"},
      {u"<html lang=\"ZH-HANT-tw\">", "zh-Hant-TW"},
      {u"<html lang=\" en \">", "en"},
      {u"<html><body lang=\"en\">", ""},  // only the html element declares the page's
      {u"<html data-lang=\"en\">", ""},
      {u"<html lang=\"\">", ""},
      {u"<html lang=\"en us\">", ""},
      {u"<html lang=\"<script>\">", ""},
      {u"<p>no html element</p>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlLanguage(c.html), c.language) << ToUtf8(c.html);
}

TEST(PlainTextConverterTest, TheTextInLinesTitledByItsFirstLine) {
  PlainTextConverter converter;
  // The sample mixes leading blanks, a run of spaces, CRLF line ends, an empty line and a tab, so
  // the expectations below cover each kind of blank.
  std::string gbk = "  \xb5\xda\xd2\xbb\xd0\xd0   title \r\n\r\nsecond\tline\n";  // 第一行
  PageFields fields = converter.Convert({gbk, "text/plain; charset=gbk", "http://h/a.txt"});
  // Blank runs shrink to one space and the empty line disappears. body keeps the line break, while
  // main joins the lines with a space.
  EXPECT_EQ(fields.body, u"第一行 title\nsecond line");
  EXPECT_EQ(fields.main, u"第一行 title second line");
  EXPECT_EQ(fields.title, u"第一行 title");
  EXPECT_EQ(fields.description, u"");
  // With nothing but blank lines there is no first line to use, so the title falls back to the
  // last part of the address.
  EXPECT_EQ(converter.Convert({"\n \n", "text/plain", "http://h/notes.txt"}).title, u"notes.txt");
  // The explicit length 3 keeps the NUL and the b after it; built from the literal alone, the
  // string would end after a and the refusal would go untested.
  EXPECT_THROW(converter.Convert({std::string("a\0b", 3), "text/plain", "http://h/b.txt"}), Error);
}

TEST(PdfConverterTest, ReadsTheTextAndMetadataOfTheSampleDocuments) {
  struct Case {
    const char* path;
    const char16_t* title;
    const char16_t* description;
    const char16_t* text;  // part of the whole visible text
  } cases[] = {
      {"docs/panda-report.pdf", u"大熊猫野外生态调查报告", u"大熊猫的食物与栖息地",
       u"调查报告\n调查队在秦岭南坡记录了十二只野生大熊猫的活动。\n它们在冬季主要采食箭竹的竹秆和竹"
       u"叶。"},
      // Two pages, separated by an empty line.
      {"docs/manual.pdf", u"Service Centre Handbook",
       u"Booking rooms and using the equipment of the service centre",
       u"change the thermostat.\n\nProjector and sound system\n"},
  };
  PdfConverter converter(1 << 20, PdfReaderProgramPath());
  for (const Case& c : cases) {
    std::string bytes = SampleFile(c.path);
    PageFields fields = converter.Convert({bytes, "application/pdf", c.path});
    EXPECT_EQ(fields.title, c.title) << c.path;
    EXPECT_EQ(fields.description, c.description) << c.path;
    // Only a passage is compared, but its line breaks must match too: the manual's passage spans
    // the empty line between its two pages.
    EXPECT_NE(fields.body.find(c.text), std::u16string::npos) << c.path << ToUtf8(fields.body);
    // A PDF has no separate article text, so main is the whole body with its blanks collapsed.
    EXPECT_EQ(fields.main, Collapse(fields.body)) << c.path;
    EXPECT_EQ(fields.language, "") << c.path;
  }
}

// A PDF with neither /Title nor text is titled by its file name.
TEST(PdfConverterTest, ADocumentWithoutTitleOrTextIsNamedByItsFile) {
  // A hand-written file with one page and no content stream, so there is no text, and no /Info in
  // the trailer, so there is no title. It also lacks a cross-reference table, which the converter
  // must cope with.
  std::string bytes =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
      "trailer<</Root 1 0 R>>\n%%EOF\n";
  PageFields fields = PdfConverter(1 << 20, PdfReaderProgramPath())
                          .Convert({bytes, "application/pdf", "http://h/docs/scan.pdf?v=2"});
  EXPECT_EQ(fields.title, u"scan.pdf");
  EXPECT_EQ(fields.body, u"");
}

// Each case must throw kTypeMismatch with its own reason and print nothing to stderr. The size
// case passes the intact sample with a limit of 1000 bytes, so only its length can be the cause.
TEST(PdfConverterTest, ADamagedOrOversizedDocumentFailsClearlyAndQuietly) {
  std::string whole = SampleFile("docs/panda-report.pdf");
  struct Case {
    const char* name;
    std::string bytes;
    int64_t max_bytes;
    const char* reason;
  } cases[] = {
      {"truncated", whole.substr(0, 400), 1 << 20, "damaged or not a PDF"},
      {"no PDF after the header", "%PDF-1.4\nnothing follows", 1 << 20, "damaged or not a PDF"},
      {"empty", "", 1 << 20, "damaged or not a PDF"},
      {"over the size limit", whole, 1000, "larger than 1000 bytes"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    try {
      PdfConverter(c.max_bytes, PdfReaderProgramPath())
          .Convert({c.bytes, "application/pdf", "http://h/a.pdf"});
      // Reached only when Convert returns normally. ADD_FAILURE records the failure without
      // leaving the test, so the capture is still ended below and the remaining cases run.
      ADD_FAILURE() << c.name << ": converted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), static_cast<int32_t>(ErrorNumber::kTypeMismatch)) << c.name;
      // rfind with position 0 can match only at the start, so the message must begin with this
      // text but may go on with further detail.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("PDF could not be read: ") + c.reason, 0),
                0u)
          << c.name << ": " << e.what();
    }
    // This also ends the capture, which has to happen before the next case starts one, as
    // GoogleTest allows a single stderr capture at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
  }
}

}  // namespace
}  // namespace trovano::host
