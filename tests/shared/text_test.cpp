/*
 * Checks the text helpers that other code builds on: character codes and byte forms in code page
 * 936, UTF-8, lists, integers and string functions with one-based positions. The code page tests
 * walk all 16-bit units and compare the fast decoder with a simple one on stored pages and random
 * bytes. Text that cannot be converted turns into question marks or replacement characters, while
 * bad numbers and positions raise numbered errors.
 */
#include "shared/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "shared/error.h"
#include "support/gzip_file.h"

namespace trovano {
namespace {

// Returns 0 when nothing is thrown, so a missing error fails the comparison with the expected
// number.
int ErrorOf(auto&& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(CharCode, SingleDoubleAndUnrepresentable) {
  // A double-byte code is read as a signed 16-bit number: 0xB0A1 is 45217, less 65536 gives
  // -20319. A character outside the code page has the code of "?", 63.
  EXPECT_EQ(CharCode(u'a'), 97);
  EXPECT_EQ(CharCode(u' '), 32);
  EXPECT_EQ(CharCode(u'\0'), 0);
  EXPECT_EQ(CharCode(u'\u554A'), -20319);  // 啊, B0A1
  EXPECT_EQ(CharCode(u'\uFF01'), -23647);  // full-width !, A3A1
  EXPECT_EQ(CharCode(u'\u20AC'), 128);     // euro sign, single byte 0x80
  EXPECT_EQ(CharCode(u'\u00E9'), -22362);  // é is a GBK pinyin letter (A8A6)
  EXPECT_EQ(CharCode(u'\uAC00'), 63);      // a Hangul syllable is not in the code page
  EXPECT_EQ(CharCode(u'\xD800'), 63);      // lone surrogate
  EXPECT_EQ(CharCode(u'\uE000'), CharCode(u'\uE000'));
  EXPECT_EQ(FirstCharCode(u""), 0);
}

TEST(CharCode, EveryDoubleByteCodeIsNegativeAndRoundTrips) {
  for (int unit = 0; unit < 0x10000; ++unit) {
    char16_t c = static_cast<char16_t>(unit);
    int code = CharCode(c);
    // Code 63 is ambiguous: it belongs to a real "?" and also stands for every unit the code page
    // lacks. The latter cannot round-trip and are skipped.
    if (code == 63 && c != u'?') continue;
    std::u16string one(1, c);
    std::string bytes = ToCodePage(one);
    ASSERT_EQ(static_cast<int>(bytes.size()), code < 0 ? 2 : 1) << unit;
    ASSERT_EQ(FromCodePage(bytes), one) << unit;
    // From 0x80 up, the euro sign is the only character that is stored in a single byte.
    if (unit >= 0x80 && unit != 0x20AC) {
      ASSERT_LT(code, 0) << unit;
    }
  }
}

TEST(ByteForm, LengthBytesAndBack) {
  std::u16string text = u"a\u554A";
  EXPECT_EQ(ByteLength(text), 3);
  EXPECT_EQ(ToCodePage(text), std::string("\x61\xB0\xA1"));
  EXPECT_EQ(FromCodePage("\x61\xB0\xA1"), text);
  EXPECT_EQ(ByteLength(u""), 0);
  EXPECT_EQ(ToCodePage(u"\uAC00\xDC00"), "??");
  EXPECT_EQ(ToCodePage(u"\u20AC"), "\x80");
}

TEST(ByteForm, MalformedBytesDecodeToQuestionMarks) {
  // A lead byte without a valid trail gives "?" by itself and the next byte is decoded afresh, so
  // B0 30 becomes "?0". A well-formed but undefined pair is consumed whole and gives one "?". The
  // last row passes its length explicitly because its text starts with a null.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xB0", u"?"},       // lead byte at the very end
      {"a\xB0", u"a?"},     // same after a character
      {"\xB0\x30", u"?0"},  // lead byte before a byte that cannot be a trail
      {"\xB0\x7F", u"?\x7F"},
      {"\xFF\x41", u"?A"},  // 0xFF is never a lead byte
      {"\xA2\xE3", u"?"},   // a pair the code page leaves undefined
      {std::string("\0a", 2), std::u16string(u"\0a", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(FromCodePage(c.bytes), c.text) << c.bytes;
}

// The decoder widens runs of ASCII bytes eight at a time; it gives what decoding byte by byte
// gives, on real web pages in the code page and on random bytes.
TEST(ByteForm, DecodingEqualsTheByteByByteDecoding) {
  auto byte_by_byte = [](std::string_view bytes) {
    std::u16string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto lead = static_cast<unsigned char>(bytes[i]);
      if (lead < 0x80) {
        text += FromCodePage(bytes.substr(i, 1));
      } else if (i + 1 < bytes.size()) {
        // A pair decodes to one character, or its lead byte to "?" alone.
        std::u16string pair = FromCodePage(bytes.substr(i, 2));
        text += pair[0];
        // One character means that both bytes were used, so the trail byte is skipped. With two,
        // as in "?0", only the first is taken and the second byte is decoded in the next turn.
        if (pair.size() == 1) ++i;
      } else {
        text += FromCodePage(bytes.substr(i, 1));
      }
    }
    return text;
  };
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES)) {
    inputs.push_back(ToCodePage(FromUtf8(test_support::ReadGzipFile(entry.path()))));
  }
  ASSERT_GT(inputs.size(), 20u);
  std::mt19937 random(1217);
  for (int k = 0; k < 200; ++k) {
    std::string bytes(random() % 40, '\0');
    // About two thirds of the bytes are lower-case letters, so ASCII runs of varying length are
    // broken at varying offsets.
    for (char& b : bytes) b = static_cast<char>(random() % 3 ? 'a' + random() % 26 : random());
    inputs.push_back(bytes);
  }
  for (const std::string& bytes : inputs) {
    ASSERT_EQ(FromCodePage(bytes), byte_by_byte(bytes)) << bytes;
  }
}

TEST(Utf8, RoundTripKeepsLoneSurrogates) {
  // A lone surrogate has no place in strict UTF-8, yet it has to survive the trip there and back.
  std::u16string text = u"a\u554A\xD800z\U0001F600";
  EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  EXPECT_EQ(ToUtf8(u"\u554A"), "\xE5\x95\x8A");
  EXPECT_EQ(FromUtf8("\xFF"), u"\uFFFD");
  // A cut-off sequence gives one replacement character for each of its bytes, not one for the
  // whole.
  EXPECT_EQ(FromUtf8("\xE5\x95"), u"\uFFFD\uFFFD");
}

TEST(Lists, SplitAndJoin) {
  // A separator at the end yields a final empty item, whereas empty text yields no items at all,
  // not a single empty one.
  EXPECT_EQ(Split(u"a,b,", u','), (std::vector<std::u16string>{u"a", u"b", u""}));
  EXPECT_EQ(Split(u",", u','), (std::vector<std::u16string>{u"", u""}));
  EXPECT_TRUE(Split(u"", u',').empty());
  EXPECT_EQ(Split(u"a||b", u'|'), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(Join({u"a", u"", u"b"}, u' '), u"a  b");
  EXPECT_EQ(Join({}, u' '), u"");
  EXPECT_EQ(Join(Split(u"x,,y,", u','), u','), u"x,,y,");
}

TEST(IntegerText, WriteAndRead) {
  EXPECT_EQ(IntegerText(-5), u"-5");
  EXPECT_EQ(IntegerText(0), u"0");
  EXPECT_EQ(IntegerText(-2147483648LL), u"-2147483648");
  EXPECT_EQ(ParseInteger(u"007"), 7);
  EXPECT_EQ(ParseInteger(u"047120"), 47120);
  EXPECT_EQ(ParseInteger(u"-12"), -12);
  EXPECT_EQ(ParseInteger(u"+12"), 12);
  EXPECT_EQ(ParseInteger(u"2147483647"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in an int before the minus sign is
  // applied.
  EXPECT_EQ(ParseInteger(u"-2147483648"), -2147483647 - 1);
  // Overflow is judged by the value and not by the number of digits, so leading zeros do no harm.
  EXPECT_EQ(ParseInteger(u"000000000000000000042"), 42);
}

TEST(IntegerText, ErrorsForNonNumbersAndOverflow) {
  // The whole text must be a number in ASCII digits; a full-width 1 is refused with error 13, as
  // is a valid start such as "1x".
  for (const char16_t* text : {u"", u"x", u"1x", u"-", u"1 2", u"1.5", u"\uFF11"}) {
    EXPECT_EQ(ErrorOf([&] { ParseInteger(text); }), 13) << ToUtf8(text);
  }
  for (const char16_t* text : {u"2147483648", u"-2147483649", u"99999999999999999999999"}) {
    EXPECT_EQ(ErrorOf([&] { ParseInteger(text); }), 6) << ToUtf8(text);
  }
}

TEST(StringOperations, EdgeRules) {
  // Positions start at 1. A length past the end is cut short, and a start just past the end gives
  // empty text.
  EXPECT_EQ(Substring(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(Substring(u"abc", 2, 10), u"bc");
  EXPECT_EQ(Substring(u"abc", 4, 1), u"");
  EXPECT_EQ(Substring(u"abc", 3), u"c");
  EXPECT_EQ(Left(u"abc", 2), u"ab");
  EXPECT_EQ(Left(u"abc", 5), u"abc");
  EXPECT_EQ(Right(u"abc", 2), u"bc");
  EXPECT_EQ(Right(u"abc", 3), u"abc");
  EXPECT_EQ(Find(1, u"abcabc", u"c"), 3);
  EXPECT_EQ(Find(4, u"abcabc", u"c"), 6);
  EXPECT_EQ(Find(1, u"abc", u"x"), 0);
  EXPECT_EQ(Find(1, u"", u"x"), 0);
  // An empty text gives 0 even for an empty search text, while in a non-empty text an empty search
  // is found at the start position.
  EXPECT_EQ(Find(1, u"", u""), 0);
  EXPECT_EQ(Find(9, u"abc", u"a"), 0);
  EXPECT_EQ(Find(2, u"abc", u""), 2);
  EXPECT_EQ(Find(1, u"aBc", u"b"), 0);
  // Only spaces are trimmed: the last one goes, but the tab before it stays and so protects the
  // space in front of it.
  EXPECT_EQ(Trim(u"  a b \t "), u"a b \t");
  EXPECT_EQ(Trim(u"   "), u"");
  EXPECT_EQ(AsciiLower(u"AbZ\u00C9"), u"abz\u00C9");
  // Bytes: only A-Z change, so UTF-8 (here "É" and "中") passes through whole.
  EXPECT_EQ(AsciiLower(std::string_view("@AZ[`az{\xC3\x89\xE4\xB8\xAD")),
            "@az[`az{\xC3\x89\xE4\xB8\xAD");
  // "@" and "[" are the ASCII neighbours of A and Z, so a range that is one too wide would change
  // them.
  EXPECT_EQ(AsciiLower(u'@'), u'@');
  EXPECT_EQ(AsciiLower(u'['), u'[');
  // A start of 0 is an error, unlike a start beyond the end, which simply finds nothing.
  EXPECT_EQ(ErrorOf([] { Substring(u"abc", 0, 1); }), 5);
  EXPECT_EQ(ErrorOf([] { Left(u"abc", -1); }), 5);
  EXPECT_EQ(ErrorOf([] { Find(0, u"abc", u"a"); }), 5);
}

TEST(ErrorNumbers, CarryTheirUsualDescription) {
  Error e(ErrorNumber::kSubscriptOutOfRange);
  EXPECT_EQ(e.number(), 9);
  EXPECT_STREQ(e.description(), "Subscript out of range");
  EXPECT_STREQ(Error(ErrorNumber::kOverflow).what(), "Overflow");
  // A number may also come with a description of its own instead of the usual one.
  EXPECT_EQ(Error(91, "x").number(), 91);
}

}  // namespace
}  // namespace trovano
