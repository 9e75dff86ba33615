// FormatURL, GetDomain and the link and page filters.
//   FormatURL answers "" or an "http://" address no longer than "http://" + page + link;
//   GetDomain answers a piece of the address holding no "/";
//   the filters answer 0 or 1, the four keyword filters the same value, an empty keyword 0.
#include "fuzz_common.h"
#include "pageanalysis/spider.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [first, second] = fuzz::SplitInput(data, size);
  const std::u16string page = fuzz::TextOf(first);
  const std::u16string link = fuzz::TextOf(second);
  const Spider spider;

  const std::u16string absolute = spider.FormatURL(page, link);
  if (!absolute.empty()) {
    FUZZ_CHECK(absolute.starts_with(u"http://"));
    FUZZ_CHECK(absolute.size() <= 7 + page.size() + link.size() + 1);
  }
  const std::u16string domain = spider.GetDomain(page);
  FUZZ_CHECK(domain.find(u'/') == std::u16string::npos);
  FUZZ_CHECK(page.find(domain) != std::u16string::npos);

  for (const std::u16string* text : {&absolute, &link, &page}) {
    const int32_t include = spider.IncludeFileType(*text);
    const int32_t exclude = spider.ExcludeFileType(*text);
    FUZZ_CHECK(include == 0 || include == 1);
    FUZZ_CHECK(exclude == 0 || exclude == 1);
  }
  const int32_t keyword = spider.IncludeLinkKeyword(link, page);
  FUZZ_CHECK(keyword == 0 || keyword == 1);
  FUZZ_CHECK(spider.ExcludeLinkKeyword(link, page) == keyword);
  FUZZ_CHECK(spider.IncludePageKeyword(link, page) == keyword);
  FUZZ_CHECK(spider.ExcludePageKeyword(link, page) == keyword);
  if (link.empty()) FUZZ_CHECK(keyword == 0);
  return 0;
}
