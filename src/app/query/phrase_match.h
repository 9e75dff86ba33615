#pragma once
// Whether a page's text holds a phrase: its words and Han characters standing together in the
// order typed. Both the phrase and the text are compared folded (HanLexicon::Folded), so case
// and the form of Chinese do not matter, and the Han characters are compared one by one, so a
// phrase matches wherever its characters stand together, however a segmenter cut the text.
// Between two words of the text may stand blanks, line breaks and the symbols of menu paths and
// headings ("View - Data source"), and whatever stands there in the phrase ("e-mail"), but no
// clause punctuation the phrase lacks; Han characters stand with nothing between them unless
// the phrase has a blank there. A word of the phrase matches a whole word only at the phrase's
// ends ("keeper" not in "keepers").
//
// Thread safety: an immutable value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

class PhraseMatcher {
 public:
  explicit PhraseMatcher(std::u16string_view folded_phrase);

  // False for a phrase of no word or Han character (punctuation only).
  bool usable() const { return !units_.empty(); }
  bool HeldBy(std::u16string_view folded_text) const;
  // The keys (WordPairKey, store/word_pairs.h) of the pairs of neighbouring words of ASCII
  // letters and digits in the phrase: a text holding the phrase holds each of these pairs.
  const std::vector<uint64_t>& word_pair_keys() const { return word_pair_keys_; }

 private:
  // A word (a run of letters and digits) or one Han character, and what the phrase has
  // between it and the unit before it.
  struct Unit {
    std::u16string text;
    bool han = false;
    std::u16string gap_before;
  };
  // True when the units stand in the text from `at` on (where the first unit stands).
  bool MatchesFrom(std::u16string_view text, size_t at) const;
  // The end of the gap the text allows before `unit` from `from`.
  size_t GapEnd(std::u16string_view text, size_t from, const Unit& unit) const;

  std::vector<Unit> units_;
  std::vector<uint64_t> word_pair_keys_;
};

}  // namespace trovano::host
