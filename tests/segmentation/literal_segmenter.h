#pragma once
// The segmenter written the plain way: every list and dictionary test is a substring search of
// the list or file text, the character filter and the space collapse are pattern replacements,
// positions are 1-based as in the rules. Slow, and kept only as the oracle that the fast
// pipeline must agree with, character for character.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "segmentation/builtin_lists.h"

namespace trovano::arbel::testing {

class LiteralSegmenter {
 public:
  explicit LiteralSegmenter(BuiltInListTexts lists) : lists_(std::move(lists)) {}

  // Loads texts as Config would (no arrays before the first call).
  void SetDictionaries(std::array<std::u16string, 23> letters, std::u16string simplified,
                       std::u16string traditional);

  std::u16string Segment(std::u16string_view text);

  // The building blocks, for direct comparison.
  static std::u16string CharacterFilter(std::u16string_view text);
  static std::u16string SpaceCollapse(std::u16string_view text);
  bool DictionaryTest(std::u16string_view candidate, std::u16string_view letter);

 private:
  static bool InList(std::u16string_view x, std::u16string_view list);
  std::u16string Simplify(std::u16string_view text);
  std::u16string Match(std::u16string_view projection);
  std::u16string Merge(std::u16string_view normalised, std::u16string_view match_list);
  std::u16string FinalFilter(std::u16string_view text);

  BuiltInListTexts lists_;
  bool configured_ = false;
  std::array<std::u16string, 27> letters_;
  std::u16string simplified_, traditional_;
  // Remembers answers of the (slow) searches; each answer is still the search's own.
  std::map<std::pair<std::u16string, std::u16string>, bool> dictionary_answers_;
  std::map<char16_t, std::u16string> simplified_answers_;
};

}  // namespace trovano::arbel::testing
