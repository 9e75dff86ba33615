// FindUnit and FindText against std::u16string_view::find, on text made of units whose bytes
// look like the searched character: a high byte equal to it, both bytes equal to it, a hit at
// an odd byte offset.

#include "shared/unit_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trovano {
namespace {

constexpr size_t npos = std::u16string_view::npos;

TEST(UnitSearch, SmallCases) {
  struct Case {
    std::u16string_view text;
    char16_t unit;
    size_t pos;
    size_t found;
  };
  const std::vector<Case> cases = {
      {u"", u'<', 0, npos},
      {u"<", u'<', 0, 0},
      {u"<", u'<', 1, npos},
      {u"<", u'<', 5, npos},
      {u"a<b<", u'<', 2, 3},
      {u"\u3C3C\u3C00<", u'<', 0, 2},       // both bytes, then the high byte alone
      {u"\u003C\u3C3C", u'<', 1, npos},     // the low byte of the next unit is its high byte
      {u"\u2600\u0026", u'&', 0, 1},        // "&" as a high byte, then the unit itself
      {u"x\u4E00\u4E00", u'\u4E00', 0, 1},  // a unit above 255: the plain search
      {std::u16string_view(u"a\0b", 3), u'\0', 0, 1},
      {u"\u00FF\u00FFx", u'\u00FF', 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindUnit(c.text, c.unit, c.pos), c.found);
    EXPECT_EQ(FindUnit(c.text, c.unit, c.pos), c.text.find(c.unit, c.pos));
  }
  EXPECT_EQ(FindText(u"<!-<!--", u"<!--", 0, 1), 3u);
  EXPECT_EQ(FindText(u"<!--", u"<!--", 1, 1), npos);
  EXPECT_EQ(FindText(u"!--", u"<!--", 0, 1), npos);  // the anchor is the first unit of the text
  EXPECT_EQ(FindText(u"ab", u"", 2), 2u);
  EXPECT_EQ(FindText(u"ab", u"", 3), npos);
  EXPECT_EQ(FindText(u"ab", u"b", 7), npos);
}

TEST(UnitSearch, AgreesWithFindOnRandomText) {
  const std::vector<char16_t> units = {u'<',      u'>',      u'&',      u'!',      u'-',
                                       u'a',      u'\r',     u'\n',     u'\u3C3C', u'\u3C00',
                                       u'\u263C', u'\u3C26', u'\u0D0A', u'\u0A0D', u'\u4E2D'};
  const std::vector<std::u16string> words = {u"<!--", u"-->", u"&", u"\u3C3C<", u"<\u3C00"};
  std::mt19937 random(37);
  for (int round = 0; round < 5000; ++round) {
    std::u16string text(random() % 64, u' ');
    for (char16_t& c : text) c = units[random() % units.size()];
    for (size_t pos = 0; pos <= text.size() + 1; ++pos) {
      for (char16_t unit : units) {
        ASSERT_EQ(FindUnit(text, unit, pos), std::u16string_view(text).find(unit, pos));
      }
      for (const std::u16string& word : words) {
        for (size_t anchor = 0; anchor < word.size(); ++anchor) {
          ASSERT_EQ(FindText(text, word, pos, anchor), std::u16string_view(text).find(word, pos));
        }
      }
    }
  }
}

}  // namespace
}  // namespace trovano
