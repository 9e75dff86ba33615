// URLHashCode against the form it was first written in (url_hash_code_reference.h): the same
// code, or the same error, for the addresses of the real pages and for generated ones.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "shared/error.h"
#include "shared/identifier_codes.h"
#include "shared/text.h"
#include "support/article_links.h"
#include "url_hash_code_reference.h"

namespace trovano {
namespace {

// The code, or the error number, as one comparable text.
template <typename Hash>
std::u16string Outcome(Hash hash, std::u16string_view url) {
  try {
    return u"code " + hash(url);
  } catch (const Error& e) {
    return u"error " + FromUtf8(std::to_string(e.number()));
  }
}

void ExpectSameAsReference(std::u16string_view url) {
  ASSERT_EQ(Outcome(URLHashCode, url), Outcome(testing::ReferenceURLHashCode, url))
      << ToUtf8(url).substr(0, 200) << " (" << url.size() << " units)";
}

TEST(URLHashCodeIdentity, RealAddresses) {
  const std::vector<std::u16string> links = test_support::ArticleLinks(TROVANO_ARTICLE_PAGES);
  ASSERT_GT(links.size(), 10000u);
  for (const std::u16string& link : links) {
    ExpectSameAsReference(link);
    ExpectSameAsReference(u"http://" + link);
  }
}

TEST(URLHashCodeIdentity, EdgeCases) {
  const std::vector<std::u16string> urls = {
      u"",
      u"http://",
      u"http:/",
      u"HTTP://",
      u"https://",
      u"http://http://",
      u"/",
      u"a\u554Ab",
      u"http://\u4E2D\u6587/\u9875",
      u"\u20AC\u20AC\u20AC",                  // the euro sign: code 128, three digits
      u"\u0E01\u00A0\uFFFF\U0001F600\xD800",  // outside the code page: "?" (63)
      u"1234567/12345678/123456789",
      std::u16string(u"http://x/") + char16_t{0} + u"y",
  };
  for (const std::u16string& url : urls) ExpectSameAsReference(url);
  // Every unit alone and inside an address.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const std::u16string one(1, static_cast<char16_t>(unit));
    ExpectSameAsReference(one);
    ExpectSameAsReference(u"http://a.cn/" + one + u"/d9");
  }
}

TEST(URLHashCodeIdentity, LongAddressesAndTheOverflowEdge) {
  // A run of "z" passes 2^31 in the weighted sum between 5,900 and 6,000 units; Chinese
  // characters in front move the positions without adding to the sums.
  for (size_t length = 5900; length <= 6000; ++length) {
    ExpectSameAsReference(std::u16string(length, u'z'));
    ExpectSameAsReference(std::u16string(length / 3, u'\u4E2D') + std::u16string(2000, u'z'));
  }
  for (size_t length : {255u, 256u, 257u, 511u, 512u, 513u, 1000u, 4097u}) {
    ExpectSameAsReference(std::u16string(length, u'/'));
    ExpectSameAsReference(std::u16string(length, u'\x01'));
  }
  ExpectSameAsReference(std::u16string(1'000'000, u'\u4E2D'));
}

TEST(URLHashCodeIdentity, RandomAddresses) {
  std::mt19937 random(37);
  const std::u16string common = u"http://www.a-b.com.cn/news/2024/0618/index.html?id=7&p=\u4E2D";
  for (int round = 0; round < 20000; ++round) {
    std::u16string url;
    const size_t length = random() % (round % 10 == 0 ? 3000 : 200);
    for (size_t k = 0; k < length; ++k) {
      url.push_back(random() % 4 == 0 ? static_cast<char16_t>(random() % 0x10000)
                                      : common[random() % common.size()]);
    }
    ExpectSameAsReference(url);
  }
}

}  // namespace
}  // namespace trovano
