// ContentExtraction over any page: the main text has no blank at either end, the block lists
// hold at least the block count, every link rate lies in [0, 1], and a second extraction of
// the same page gives the same text.
#include "extraction/content_extraction.h"

#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::TextOf(data, size);
  ContentExtraction extraction;
  const std::u16string text = extraction.Extract(html);
  if (!text.empty()) FUZZ_CHECK(text.front() != u' ' && text.back() != u' ');
  const auto count = static_cast<size_t>(extraction.BlockCount());
  FUZZ_CHECK(extraction.BlockText().size() >= count);
  FUZZ_CHECK(extraction.BlockLength().size() >= count);
  for (size_t i = 0; i < count && i < extraction.BlockLinkRate().size(); ++i) {
    const double rate = extraction.BlockLinkRate()[i];
    FUZZ_CHECK(rate >= 0.0 && rate <= 1.0);
  }
  FUZZ_CHECK(extraction.Extract(html) == text);
  return 0;
}
