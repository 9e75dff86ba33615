// The PDF reader module over any bytes, as the PDF converter runs it: in a child process with a
// time limit, so a document that hangs or crashes poppler costs that child only. The parent
// always gets an answer: text, or a reason it could not be read.
#include "app/convert/pdf_child.h"
#include "fuzz_common.h"

extern "C" void trovano_read_pdf(const char* data, size_t size, size_t max_characters,
                                 trovano::host::PdfText* out);

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const host::PdfText pdf = host::ReadPdfInChild(
      &trovano_read_pdf, reinterpret_cast<const char*>(data), size, 100000, 5, nullptr);
  FUZZ_CHECK(pdf.error.empty() || pdf.pages.empty());
  return 0;
}
