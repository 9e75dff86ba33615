#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pageanalysis/spider.h"
#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The detector as first written, one byte at a time with a count of single bytes.
bool LiteralIsUTF8(const Bytes& b) {
  const size_t n = b.size();
  if (n < 3) return false;
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return true;
  size_t i = 0, single = 0;
  while (i <= n - 1) {
    if (b[i] < 0x80) {
      ++single;
      ++i;
    } else if ((b[i] & 0xE0) == 0xC0 && i + 1 < n && (b[i + 1] & 0xC0) == 0x80) {
      i += 2;
    } else if (i + 2 >= n) {
      return false;
    } else if ((b[i] & 0xF0) == 0xE0 && (b[i + 1] & 0xC0) == 0x80 && (b[i + 2] & 0xC0) == 0x80) {
      i += 3;
    } else {
      return false;
    }
  }
  return single != n;
}

TEST(SpiderCharsetTest, IsUTF8) {
  struct Case {
    Bytes bytes;
    bool utf8;
  } cases[] = {
      {BytesOf("abc"), false},
      {BytesOf("ab\xC3\xA9"), true},
      {BytesOf("\xC3\xA9"), false},             // fewer than three bytes
      {BytesOf("\xEF\xBB\xBF\xFF\xFF"), true},  // a byte-order mark decides alone
      {BytesOf("\xEF\xBB\xBF"), true},
      {BytesOf("\xD6\xD0\xCE\xC4"), false},  // code page 936
      {BytesOf("\xF0\x9F\x98\x80"), false},  // four-byte sequences do not count
      {BytesOf("abcdefgh\xC3"), false},      // a lead byte at the very end
      {BytesOf("abcdefgh\xE4\xB8"), false},  // a three-byte sequence cut short
      {BytesOf("\xE4\xB8\xAD"), true},
      {BytesOf("x\xE4\xB8\xAD"
               "abcdefghijklmnop"),
       true},
      {BytesOf("\xC0\x80x"), true},  // 0xC0 and 0xC1 leads are accepted
      {BytesOf("ab\x80"), false},    // a stray continuation byte
      {BytesOf("abcdefghijklmnopqrstuvwxyz"), false},
      {Bytes{}, false},
      {Bytes{0, 0, 0}, false},
  };
  Spider spider;
  for (const Case& c : cases) {
    EXPECT_EQ(spider.IsUTF8(c.bytes), c.utf8) << std::string(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(LiteralIsUTF8(c.bytes), c.utf8);
  }
}

TEST(SpiderCharsetTest, IsUTF8AgreesWithTheByteByByteDetector) {
  // Mostly-ASCII buffers of every length up to 40 with one to three UTF-8-ish or invalid bytes
  // at random places, so every position relative to the eight-byte steps is covered.
  const uint8_t specials[] = {0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0,
                              0xE4, 0xEF, 0xF0, 0xFF, 0xA9, 0xAD};
  std::mt19937 random(24);
  Spider spider;
  for (int round = 0; round < 200000; ++round) {
    Bytes bytes(random() % 41);
    for (auto& b : bytes) b = static_cast<uint8_t>('a' + random() % 26);
    int changes = bytes.empty() ? 0 : 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) {
      size_t at = random() % bytes.size();
      bytes[at] = specials[random() % std::size(specials)];
      // Often complete a sequence so that true answers are common too.
      if (random() % 2 && at + 1 < bytes.size()) bytes[at + 1] = 0x80 | (random() % 64);
      if (random() % 2 && at + 2 < bytes.size()) bytes[at + 2] = 0x80 | (random() % 64);
    }
    ASSERT_EQ(spider.IsUTF8(bytes), LiteralIsUTF8(bytes)) << round;
  }
  // Real text in both encodings.
  const std::string text = "搜索引擎 search engine 中文分词 ";
  std::string utf8, gbk;
  for (int i = 0; i < 1000; ++i) {
    utf8 += text;
    gbk += ToCodePage(U16(text));
  }
  EXPECT_TRUE(spider.IsUTF8(BytesOf(utf8)));
  EXPECT_FALSE(spider.IsUTF8(BytesOf(gbk)));
  EXPECT_EQ(LiteralIsUTF8(BytesOf(gbk)), false);
}

TEST(SpiderCharsetTest, IsUTF8OfRealPagesAgreesWithTheByteByByteDetector) {
  ASSERT_TRUE(std::filesystem::is_directory(TROVANO_ARTICLE_PAGES))
      << "the real pages are missing: " << TROVANO_ARTICLE_PAGES;
  Spider spider;
  int accepted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES)) {
    const std::string page = test_support::ReadGzipFile(entry.path());
    Bytes bytes(page.begin(), page.end());
    // The page itself, and in code page 936 where its text allows.
    const bool utf8 = spider.IsUTF8(bytes);
    ASSERT_EQ(utf8, LiteralIsUTF8(bytes)) << entry.path();
    accepted += utf8;
    std::string gbk = ToCodePage(FromUtf8(std::string(bytes.begin(), bytes.end())));
    ASSERT_EQ(spider.IsUTF8(BytesOf(gbk)), LiteralIsUTF8(BytesOf(gbk))) << entry.path();
  }
  EXPECT_GT(accepted, 0);
}

TEST(SpiderCharsetTest, GetPageCharset) {
  struct Case {
    std::u16string html, fallback, charset;
  } cases[] = {
      {u"<meta http-equiv=\"Content-Type\" content='text/html; charset=GB2312'>", u"utf-8",
       u"GB2312"},
      {u"<meta charset=utf-8>", u"gbk", u"utf-8"},
      {u"<META CHARSET = Big5-HKSCS >", u"", u"Big5-HKSCS"},  // letters as written
      {u"<meta charset='utf-8'>", u"gbk", u"gbk"},            // a quoted name is empty
      {u"<meta charset=\"utf-8\">", u"gbk", u"gbk"},
      {u"<html><p>no declaration</p>", u"gbk", u"gbk"},
      {u"", u"gbk", u"gbk"},
      {u"", u"", u""},
      // With no fallback the first usable name wins...
      {u"<meta charset='x'><meta charset=big5>", u"", u"big5"},
      // ...with one, the first meta element decides, even when its name is empty.
      {u"<meta charset='x'><meta charset=big5>", u"gbk", u"gbk"},
      {u"<meta name=a><p>charset=utf-8</p>", u"gbk", u"gbk"},  // the name stops at ">"
      {u"<meta content=\"text/html;charset=windows-1252\" http-equiv=\"Content-Type\">", u"",
       u"windows-1252"},
  };
  Spider spider;
  for (const Case& c : cases) {
    EXPECT_EQ(spider.GetPageCharset(c.html, c.fallback), c.charset) << ToUtf8(c.html);
  }
}

TEST(SpiderCharsetTest, HugeInputs) {
  Spider spider;
  std::u16string page =
      u"<meta name=x " + std::u16string(10 * 1024 * 1024, u'a') + u"><meta charset=gbk>";
  EXPECT_EQ(spider.GetPageCharset(page, u""), u"gbk");
  Bytes bytes(20 * 1024 * 1024, 'a');
  bytes.back() = 0xC3;
  EXPECT_FALSE(spider.IsUTF8(bytes));
}

}  // namespace
}  // namespace trovano
