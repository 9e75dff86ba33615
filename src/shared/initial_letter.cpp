/*
 * Maps a character to a letter through its code page 936 code, using a sorted table of row starts.
 * Both string wrappers call InitialLetter and differ only in what they return when it gives 0.
 */
#include "shared/initial_letter.h"

#include <algorithm>
#include <array>

#include "shared/text.h"

namespace trovano {
namespace {

struct Row {
  int32_t first;  // unsigned double-byte code of the row's first character
  char16_t letter;
};

// Rows in ascending order; each row ends one code before the next begins, the last at F351.
constexpr std::array<Row, 23> kRows = {{
    {0xB0A1, u'A'}, {0xB0C5, u'B'}, {0xB2C1, u'C'}, {0xB4EE, u'D'}, {0xB6EA, u'E'}, {0xB7A2, u'F'},
    {0xB8C1, u'G'}, {0xB9FE, u'H'}, {0xBBF7, u'J'}, {0xBFA6, u'K'}, {0xC0AC, u'L'}, {0xC2E8, u'M'},
    {0xC4C3, u'N'}, {0xC5B6, u'O'}, {0xC5BE, u'P'}, {0xC6DA, u'Q'}, {0xC8BB, u'R'}, {0xC8F6, u'S'},
    {0xCBFA, u'T'}, {0xCDDA, u'W'}, {0xCEF4, u'X'}, {0xD1B9, u'Y'}, {0xD4D1, u'Z'},
}};
constexpr int32_t kLastCode = 0xF351;

}  // namespace

char16_t InitialLetter(char16_t c) {
  // Double-byte codes are negative, so -20319 becomes 45217 (B0A1); a single-byte 65 becomes
  // 65601, above kLastCode, and is rejected below.
  const int32_t u = CharCode(c) + 65536;
  if (u < kRows.front().first || u > kLastCode) return 0;
  // Finds the first row starting after u, so B0C5 stops at row C and the row before it is B.
  auto row = std::upper_bound(kRows.begin(), kRows.end(), u,
                              [](int32_t code, const Row& r) { return code < r.first; });
  return std::prev(row)->letter;
}

std::u16string SegmenterInitialLetter(char16_t c) {
  char16_t letter = InitialLetter(c);
  return letter ? std::u16string(1, letter) : std::u16string();
}

std::u16string PinYinInitialLetter(std::u16string_view word) {
  if (word.empty()) return u"@";
  char16_t first = word[0];
  if (char16_t letter = InitialLetter(first)) return std::u16string(1, letter);
  // Double-byte codes are negative, so a symbol without a letter falls through to "@".
  if (CharCode(first) >= 1) return std::u16string(1, first);
  return u"@";
}

}  // namespace trovano
