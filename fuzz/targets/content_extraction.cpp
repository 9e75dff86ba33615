// ContentExtraction over any page: the main text has no blank at either end, the four block
// lists hold exactly the block count, every link rate is 0 or more ("href" count over text
// length, so above 1 for a short block of many links), and a second extraction of the same
// page gives the same text.
#include "extraction/content_extraction.h"

#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::TextOf(data, size);
  ContentExtraction extraction;
  const std::u16string text = extraction.Extract(html);
  if (!text.empty()) FUZZ_CHECK(text.front() != u' ' && text.back() != u' ');
  const auto count = static_cast<size_t>(extraction.BlockCount());
  FUZZ_CHECK(extraction.BlockSN().size() == count);
  FUZZ_CHECK(extraction.BlockText().size() == count);
  FUZZ_CHECK(extraction.BlockLength().size() == count);
  FUZZ_CHECK(extraction.BlockLinkRate().size() == count);
  for (double rate : extraction.BlockLinkRate()) FUZZ_CHECK(rate >= 0.0);
  FUZZ_CHECK(extraction.Extract(html) == text);
  return 0;
}
