/*
 * Checks the lookup that turns a Chinese character into the first letter of its reading by
 * comparing its double-byte code with a table of ranges. Codes on both sides of range bounds are
 * turned into characters and looked up, then every 16-bit unit is tried to fix the set of possible
 * answers. The wrappers share the lookup but differ in what they give when there is no letter.
 */
#include "shared/initial_letter.h"

#include <gtest/gtest.h>

#include <set>

#include "shared/text.h"

namespace trovano {
namespace {

// The character of an unsigned double-byte code.
char16_t Char(int code) {
  // The lead byte goes first: 0xB0A1 becomes the bytes B0 A1.
  std::string bytes{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  std::u16string text = FromCodePage(bytes);
  EXPECT_EQ(text.size(), 1u);
  return text[0];
}

TEST(InitialLetter, RowBoundsAreInclusive) {
  // Neighbouring codes pin a bound from both sides: 0xB0C4 is still A and 0xB0C5 is already B. A
  // letter of 0 means the code lies outside the table.
  struct {
    int code;
    char16_t letter;
  } cases[] = {{0xB0A1, u'A'}, {0xB0C4, u'A'}, {0xB0C5, u'B'}, {0xB2C0, u'B'}, {0xD6D0, u'Z'},
               {0xB9FA, u'G'}, {0xC8CB, u'R'}, {0xC5B7, u'O'}, {0xBBF6, u'H'}, {0xBBF7, u'J'},
               {0xD4D0, u'Y'}, {0xD4D1, u'Z'}, {0xF351, u'Z'}, {0xF352, 0},    {0xF7FE, 0},
               {0xA3A1, 0},    {0xA1A1, 0},    {0x8140, 0},    {0xB0A0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(InitialLetter(Char(c.code)), c.letter) << std::hex << c.code;
  EXPECT_EQ(InitialLetter(u'\u4E2D'), u'Z');  // 中
  EXPECT_EQ(InitialLetter(u'\u56FD'), u'G');  // 国
}

TEST(InitialLetter, NeverIUorV) {
  std::set<char16_t> seen;
  for (int unit = 0; unit < 0x10000; ++unit)
    seen.insert(InitialLetter(static_cast<char16_t>(unit)));
  EXPECT_FALSE(seen.count(u'I'));
  EXPECT_FALSE(seen.count(u'U'));
  EXPECT_FALSE(seen.count(u'V'));
  EXPECT_EQ(seen.size(), 24u);  // 23 letters and "no letter"
}

TEST(InitialLetter, Wrappers) {
  EXPECT_EQ(SegmenterInitialLetter(u'\u554A'), u"A");
  for (char16_t c : {u'a', u'A', u'7', u' ', u'\uFF01'}) EXPECT_EQ(SegmenterInitialLetter(c), u"");
  EXPECT_EQ(PinYinInitialLetter(u"\u4E2D\u56FD"), u"Z");
  EXPECT_EQ(PinYinInitialLetter(u"abc"), u"a");
  EXPECT_EQ(PinYinInitialLetter(u"7"), u"7");
  EXPECT_EQ(PinYinInitialLetter(u"\uFF01"), u"@");
  // Built with an explicit length, since a literal holding only a null would be read as empty
  // text.
  EXPECT_EQ(PinYinInitialLetter(std::u16string(1, u'\0')), u"@");
  EXPECT_EQ(PinYinInitialLetter(u"\uAC00"), u"\uAC00");  // code 63 ("?"): kept as it is
  EXPECT_EQ(PinYinInitialLetter(u"\u00E9"), u"@");       // double-byte, below the table
}

}  // namespace
}  // namespace trovano
