/*
 * Checks the index helpers that give a word's initial letter and turn numbers into base 62 codes
 * and back.
 */
#include "pageanalysis/index.h"

#include <gtest/gtest.h>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

TEST(IndexTest, GetPinYinGivesTheInitialLetterOfTheFirstCharacter) {
  struct Case {
    std::string word, letter;
  } cases[] = {
      {"啊", "A"},    {"澳", "A"},    {"芭", "B"},   {"北京", "B"}, {"北", "B"},
      {"中国", "Z"},  {"国", "G"},    {"欧", "O"},   {"驫", "Z"},  // F351, the last row's end
      {"驲", "@"},    {"齄", "@"},                  // F352 and F7FE lie past the table
      {"！", "@"},    {"Ａ", "@"},    {"丂", "@"},  // below B0A1
      {"apple", "a"}, {"Apple", "A"}, {"2010", "2"}, {" x", " "},   {"?", "?"},
  };
  Index index;
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(index.GetPinYin(U16(c.word))), c.letter) << c.word;
  // A NUL is not passed through as other single-byte characters are; it gives "@", like characters
  // outside the table.
  EXPECT_EQ(index.GetPinYin(std::u16string(1, u'\0')), u"@");
}

TEST(IndexTest, GetPinYinOfAnEmptyWordIsAnInvalidArgument) {
  Index index;
  try {
    index.GetPinYin(u"");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
}

TEST(IndexTest, IdentifierCodes) {
  Index index;
  // Digits run 0 to 9, then capitals, then small letters: 3 * 3844 + 13 * 62 + 7 = 12345, and 13
  // is D.
  EXPECT_EQ(index.Base10To62(12345), u"3D7");
  EXPECT_EQ(index.Base10To62(0), u"");
  // This is the largest 32-bit value; one more must throw, not wrap.
  EXPECT_EQ(index.Base62To10(u"2LKcb1"), 2147483647);
  EXPECT_THROW(index.Base62To10(u"2LKcb2"), Error);
}

}  // namespace
}  // namespace trovano
