/*
 * Cuts the phrase once into units, each with the separators typed before it, and tests a text by
 * trying to walk those units from each occurrence of the first. HeldBy finds the starts,
 * MatchesFrom walks, and GapEnd measures the separators wherever a gap is allowed. The constructor
 * also derives keys from neighbouring ASCII words, which the matching here does not read.
 */
#include "app/query/phrase_match.h"

#include <algorithm>

#include "app/store/word_pairs.h"
#include "app/text/han_lexicon.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// The most characters that may stand between two units of a phrase in the text.
constexpr size_t kLongestGap = kLongestWordGap;

bool IsAsciiWord(std::u16string_view word) {
  return std::all_of(word.begin(), word.end(), [](char16_t c) { return IsAsciiAlnum(c); });
}

// A letter or digit of a word: ASCII, or any other script's but the Han characters and the
// punctuation and symbol blocks.
bool IsWordCharacter(char16_t c) {
  if (c < 0x80) return IsAsciiAlnum(c);
  if (c < 0xC0 || IsHan(c)) return false;
  // Full-width digits and letters lie between these excluded ranges, so they still count as word
  // characters.
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x3000 && c <= 0x303F) &&
         !(c >= 0xFE30 && c <= 0xFE4F) && !(c >= 0xFF00 && c <= 0xFF0F) &&
         !(c >= 0xFF1A && c <= 0xFF20) && !(c >= 0xFF3B && c <= 0xFF40) &&
         !(c >= 0xFF5B && c <= 0xFF65);
}

// What may stand between two words of the text that stand together: blanks, line breaks and
// symbols, not clause punctuation.
bool JoinsWords(char16_t c) {
  if (c == u'\u3000' || c == u'\u00a0') return true;
  return c < 0x80 && !IsAsciiAlnum(c) && c != u'.' && c != u',' && c != u';' && c != u':' &&
         c != u'!' && c != u'?';
}

}  // namespace

PhraseMatcher::PhraseMatcher(std::u16string_view folded_phrase) {
  std::u16string gap;
  for (size_t at = 0; at < folded_phrase.size();) {
    const char16_t c = folded_phrase[at];
    if (IsHan(c)) {
      units_.push_back({std::u16string(1, c), true, std::move(gap)});
      gap.clear();
      ++at;
    } else if (IsWordCharacter(c)) {
      size_t end = at;
      while (end < folded_phrase.size() && IsWordCharacter(folded_phrase[end])) ++end;
      units_.push_back({std::u16string(folded_phrase.substr(at, end - at)), false, std::move(gap)});
      gap.clear();
      at = end;
    } else {
      gap.push_back(c);
      ++at;
    }
  }
  for (size_t u = 1; u < units_.size(); ++u) {
    const Unit& before = units_[u - 1];
    const Unit& unit = units_[u];
    if (!before.han && !unit.han && IsAsciiWord(before.text) && IsAsciiWord(unit.text)) {
      word_pair_keys_.push_back(WordPairKey(before.text, unit.text));
    }
  }
}

size_t PhraseMatcher::GapEnd(std::u16string_view text, size_t from, const Unit& unit) const {
  size_t end = from;
  // Reads up to one character beyond kLongestGap, so that MatchesFrom can tell a gap that is too
  // long from one that just fits.
  while (end < text.size() && end - from <= kLongestGap) {
    const char16_t c = text[end];
    // For "3.5" the units are "3" and "5" with "." typed between them, so the full stop passes
    // here though JoinsWords refuses it.
    const bool allowed = JoinsWords(c) || unit.gap_before.find(c) != std::u16string::npos;
    if (!allowed) break;
    ++end;
  }
  return end;
}

bool PhraseMatcher::MatchesFrom(std::u16string_view text, size_t at) const {
  if (!units_.front().han && at > 0 && IsWordCharacter(text[at - 1])) return false;
  size_t end = at + units_.front().text.size();
  for (size_t u = 1; u < units_.size(); ++u) {
    const Unit& before = units_[u - 1];
    const Unit& unit = units_[u];
    const bool both_han = before.han && unit.han;
    const bool blank_typed = !unit.gap_before.empty() && unit.gap_before.find_first_not_of(
                                                             u" \t\u3000") == std::u16string::npos;
    size_t next = end;
    if (!both_han || blank_typed) {
      next = GapEnd(text, end, unit);
      if (next - end > kLongestGap) return false;
      // Two words of the phrase are two words of the text.
      if (next == end && !before.han && !unit.han) return false;
      // GapEnd also passes symbols and line breaks, but Han characters typed with a blank between
      // them accept blanks only: "字 数" matches 字数 and not 字-数.
      if (both_han && next != end &&
          std::u16string_view(text).substr(end, next - end).find_first_not_of(u" \t\u3000") !=
              std::u16string_view::npos) {
        return false;
      }
    }
    // The position never lies past the end of the text, and compare clamps the length, so a text
    // that ends early is simply unequal.
    if (text.compare(next, unit.text.size(), unit.text) != 0) return false;
    end = next + unit.text.size();
  }
  // Inner words are whole already, since a gap or a Han character borders them; only the last
  // unit's right edge is still unchecked.
  return units_.back().han || end == text.size() || !IsWordCharacter(text[end]);
}

bool PhraseMatcher::HeldBy(std::u16string_view folded_text) const {
  // MatchesFrom reads units_.front(), which needs at least one unit.
  if (units_.empty()) return false;
  const std::u16string& first = units_.front().text;
  for (size_t at = folded_text.find(first); at != std::u16string_view::npos;
       at = folded_text.find(first, at + 1)) {
    if (MatchesFrom(folded_text, at)) return true;
  }
  return false;
}

}  // namespace trovano::host
