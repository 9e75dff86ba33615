/*
 * Checks base-62 coding of 32-bit numbers and the hash text built from a URL. Encoding and
 * decoding are tested against fixed pairs, then against each other on random numbers. For the
 * hash, fixed rows cover the whole text, while random URLs check only its tail against an
 * independent calculation. Failures are told apart by error number: 6 for overflow, 5 for a bad
 * digit.
 */
#include "shared/identifier_codes.h"

#include <gtest/gtest.h>

#include <random>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

TEST(Base62, Encode) {
  // The digits run 0-9, A-Z, a-z: 12345 is 3*3844 + 13*62 + 7, hence "3D7". Zero and negative
  // numbers give an empty code.
  struct {
    int32_t number;
    const char16_t* code;
  } cases[] = {{0, u""},
               {1, u"1"},
               {61, u"z"},
               {62, u"10"},
               {3843, u"zz"},
               {12345, u"3D7"},
               {2147483647, u"2LKcb1"},
               {-7, u""}};
  for (const auto& c : cases) EXPECT_EQ(Base10To62(c.number), c.code) << c.number;
}

TEST(Base62, DecodeAndErrors) {
  EXPECT_EQ(Base62To10(u"3D7"), 12345);
  EXPECT_EQ(Base62To10(u"a"), 36);
  EXPECT_EQ(Base62To10(u"A"), 10);
  EXPECT_EQ(Base62To10(u""), 0);
  EXPECT_EQ(Base62To10(u"007"), 7);
  EXPECT_EQ(Base62To10(u"2LKcb1"), 2147483647);
  try {
    // One above the largest 32-bit value. The twenty z's below exceed 64 bits as well, so the
    // overflow has to be caught while the number is being built up.
    Base62To10(u"2LKcb2");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 6);
  }
  try {
    Base62To10(u"zzzzzzzzzzzzzzzzzzzz");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 6);
  }
  try {
    Base62To10(u"1-2");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

TEST(Base62, RoundTripsRandomIdentifiers) {
  std::mt19937 random(7);
  // Zero is in range and still round-trips, because it encodes to the empty text and that decodes
  // to 0. Negative numbers would not.
  std::uniform_int_distribution<int32_t> any(0, 2147483647);
  for (int i = 0; i < 20000; ++i) {
    int32_t n = any(random);
    ASSERT_EQ(Base62To10(Base10To62(n)), n);
  }
}

TEST(URLHashCode, WorkedExamples) {
  struct {
    const char16_t* url;
    const char16_t* hash;
  } cases[] = {
      {u"http://ab/cd", u"51441133097984899"},
      {u"abc", u"30294590979899"},
      {u"http://abc", u"30294590979899"},
      {u"HTTP://abc", u"1027664361131333176"},
      {u"", u"0-100"},
      {u"http://", u"0-100"},
      {u"a\u554Ab", u"301953919798"},
      {u"\u554A", u"1000"},  // only a double-byte character: no digits, no piece sum
  };
  for (const auto& c : cases) EXPECT_EQ(URLHashCode(c.url), c.hash) << ToUtf8(c.url);
}

// The piece sum read the long way: build the digit string, cut it into 8-digit pieces.
std::u16string PieceSumTheLongWay(std::u16string_view u) {
  std::string digits;
  for (char16_t c : u) {
    int code = CharCode(c);
    // Double-byte characters have negative codes and add no digits, just like a zero code.
    if (code > 0) digits += std::to_string(code);
  }
  if (digits.empty()) return u"";
  long long sum = 0;
  for (size_t i = 0; i < digits.size(); i += 8) sum += std::stoll(digits.substr(i, 8));
  return IntegerText(sum);
}

TEST(URLHashCode, PieceSumMatchesTheDigitString) {
  std::mt19937 random(11);
  const std::u16string alphabet = u"abcXYZ0189/._-?=&\u554A\u4E2D\u00E9~";
  for (int i = 0; i < 2000; ++i) {
    std::u16string url;
    int length = static_cast<int>(random() % 120);
    for (int k = 0; k < length; ++k) url.push_back(alphabet[random() % alphabet.size()]);
    std::u16string hash = URLHashCode(url);
    std::u16string tail = PieceSumTheLongWay(url);
    // Must come before the subtraction below, which would wrap around if the hash were shorter
    // than its tail.
    ASSERT_GE(hash.size(), tail.size());
    ASSERT_EQ(hash.substr(hash.size() - tail.size()), tail) << ToUtf8(url);
  }
}

TEST(URLHashCode, OverflowIsAnError) {
  std::u16string url(7000, u'z');  // weighted sum passes 2^31
  try {
    URLHashCode(url);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 6);
  }
}

}  // namespace
}  // namespace trovano
