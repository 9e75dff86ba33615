// The PDF reader program over any bytes, as the PDF converter runs it: in a process of its own
// with a time limit, so a document that hangs or crashes poppler costs that process only. The
// crawler always gets an answer: text, or a reason it could not be read.
#include "app/convert/pdf_child.h"
#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const host::PdfText pdf = host::ReadPdfInChild(
      TROVANO_FUZZ_PDF_READER, reinterpret_cast<const char*>(data), size, 100000, 5, nullptr);
  FUZZ_CHECK(pdf.error.empty() || pdf.pages.empty());
  return 0;
}
