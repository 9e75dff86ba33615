// The cache writer's byte-form converter against the shared one, on every code unit and on the
// pages of the sample site.

#include "indexstore/code_page_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/text.h"

namespace trovano::indexstore {
namespace {

TEST(CodePageBytes, MatchesToCodePageOnEveryCodeUnit) {
  // In ascending order the surrogates stand unpaired except where 0xDBFF meets 0xDC00, so one
  // valid pair is covered too.
  std::u16string every_unit;
  // The counter is wider than 16 bits, because a char16_t would wrap to 0 and never reach 65536.
  for (uint32_t c = 0; c < 65536; ++c) every_unit.push_back(static_cast<char16_t>(c));
  EXPECT_EQ(CodePageBytes(every_unit), ToCodePage(every_unit));
  EXPECT_EQ(CodePageBytes(u""), "");
  // Fixed bytes catch an error that both converters might share.
  EXPECT_EQ(CodePageBytes(u"a\u554A"), "a\xB0\xA1");
}

TEST(CodePageBytes, MatchesToCodePageOnTheSampleSite) {
  const std::filesystem::path site = TROVANO_SAMPLE_SITE;
  ASSERT_TRUE(std::filesystem::is_directory(site)) << "the sample site is missing: " << site;
  size_t pages = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(site)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::u16string text = FromUtf8(utf8);
    ASSERT_EQ(CodePageBytes(text), ToCodePage(text)) << entry.path();
    ++pages;
  }
  // Without a single page the loop would pass having compared nothing.
  EXPECT_GT(pages, 0u);
}

}  // namespace
}  // namespace trovano::indexstore
