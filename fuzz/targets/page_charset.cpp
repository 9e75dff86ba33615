// GetPageCharset over any page: the answer is the caller's default or a piece of the page.
#include "fuzz_common.h"
#include "pageanalysis/spider.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [first, second] = fuzz::SplitInput(data, size);
  const std::u16string html = fuzz::TextOf(first);
  const std::u16string fallback = fuzz::TextOf(second);
  const Spider spider;
  const std::u16string charset = spider.GetPageCharset(html, fallback);
  FUZZ_CHECK(charset == fallback || html.find(charset) != std::u16string::npos);
  FUZZ_CHECK(spider.GetPageCharset(html, u"") == charset || charset == fallback);
  return 0;
}
