// GetTitle, GetDescription and FiltrationHTMLCode over any page: each answer is plain text,
// FiltrationHTMLCode's is trimmed and free of control characters 9-13 and 28.
#include "fuzz_common.h"
#include "pageanalysis/spider.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::TextOf(data, size);
  const Spider spider;
  spider.GetTitle(html);
  const std::u16string description = spider.GetDescription(html);
  if (AsciiLower(html).find(u"description") == std::u16string::npos) {
    FUZZ_CHECK(description.empty());
  }
  const std::u16string plain = spider.FiltrationHTMLCode(html);
  for (char16_t c : plain) FUZZ_CHECK(!((c >= 9 && c <= 13) || c == 28));
  if (!plain.empty()) FUZZ_CHECK(plain.front() != u' ' && plain.back() != u' ');
  FUZZ_CHECK(spider.SBCToDBC(html).size() == html.size());
  return 0;
}
