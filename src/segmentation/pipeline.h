#pragma once
// The segmentation pipeline and the state it reads: normalisation, dictionary matching, merge
// and final filter. Internal to libArbel; WordSegmentation and WordSegmentationWeb wrap it.
//
// Thread safety: the functions only read their arguments; a SegmenterState may be read by
// several threads at once while nobody changes it.

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "segmentation/builtin_lists.h"
#include "segmentation/dictionary_text.h"

namespace trovano::arbel {

// The 23 letters of the word-list files, in their index order (no I, U or V).
inline constexpr std::u16string_view kLetterOrder = u"ABCDEFGHJKLMNOPQRSTWXYZ";
inline constexpr size_t kLetterSlots = 27;  // slots 23 to 26 stay empty
inline constexpr size_t kTableSlots = 3;    // slot 1 simplified, slot 2 traditional
inline constexpr size_t kSimplifiedSlot = 1;
inline constexpr size_t kTraditionalSlot = 2;

// Index of the word-list file searched for words starting with `c`: the position of its
// initial letter in kLetterOrder, 0 (wordlistA.lex) when it has none.
int LetterIndexOf(char16_t c);

// Traditional-to-simplified replacement of every character, built from the two parallel
// character tables: the character at the first position of c in the traditional table is
// replaced by the character at that position of the simplified table, or dropped when the
// simplified table is shorter.
class SimplifiedForms {
 public:
  SimplifiedForms(std::u16string_view simplified, std::u16string_view traditional);
  bool Drops(char16_t c) const { return dropped_[c]; }
  char16_t Of(char16_t c) const { return to_[c]; }

 private:
  std::vector<char16_t> to_;
  std::bitset<65536> dropped_;
};

using LetterSlots = std::array<std::shared_ptr<const DictionaryText>, kLetterSlots>;
using TableSlots = std::array<std::shared_ptr<const std::u16string>, kTableSlots>;

// What one segmenter holds. A null slot is an empty string. Before the first Config the two
// arrays do not exist (std::nullopt).
struct SegmenterState {
  std::u16string system_path;
  std::shared_ptr<const BuiltInLists> lists;
  std::optional<LetterSlots> letter_dictionaries;
  std::optional<TableSlots> character_tables;
  // Derived from character_tables; set whenever they exist.
  std::shared_ptr<const SimplifiedForms> simplified;

  // Rebuilds `simplified` from the current character tables.
  void RefreshSimplifiedForms();
  // The dictionary test: `word` followed by "," occurs in the letter dictionary of `letter`.
  bool InDictionary(std::u16string_view word, int letter) const;
  // The letter dictionary of `letter`, null when its slot is empty. Only after Config.
  const DictionaryText* Dictionary(int letter) const {
    return (*letter_dictionaries)[static_cast<size_t>(letter)].get();
  }
};

// The lists Class_Initialize assigns, and the empty lists of an object before OnStartPage.
std::shared_ptr<const BuiltInLists> StandardLists();
std::shared_ptr<const BuiltInLists> EmptyLists();

// ---- Pipeline steps (exposed for tests) --------------------------------------------------------

// Lower-casing and the character filter of one character: ASCII letters lowered, every
// character other than a-z, 0-9, U+4E00..U+9FA5 and white space becomes a blank.
char16_t FilterCharacter(char16_t c);
// White space as the pattern engine's \s: blank, tab, line feed, vertical tab, form feed, CR.
bool IsWhiteSpace(char16_t c);
// Each run of 2 to 1024 white-space characters becomes one blank, left to right; a longer run
// is taken 1024 at a time while two remain; single white-space characters stay as they are.
std::u16string SpaceCollapse(std::u16string_view text);
// Some character has a negative code (a double-byte character).
bool HasChineseCharacter(std::u16string_view text);
// Lower-casing, character filter and traditional-to-simplified conversion. A character that
// reaches the conversion while the character tables do not exist fails with Error 9.
std::u16string Normalise(const SegmenterState& state, std::u16string_view text);
// Dictionary matching over the maximal runs of double-byte characters of the normalised text;
// the tokens view `normalised`.
std::vector<std::u16string_view> MatchTokens(const SegmenterState& state,
                                             std::u16string_view normalised);
// Merge of the tokens into the normalised text and re-cut by character class.
std::u16string Merge(const BuiltInLists& lists, std::u16string_view normalised,
                     const std::vector<std::u16string_view>& tokens);
// The words worth indexing, joined with blanks.
std::u16string FinalFilter(const BuiltInLists& lists, std::u16string_view text);

// The whole pipeline: the word list of `text`.
std::u16string Segment(const SegmenterState& state, std::u16string_view text);

}  // namespace trovano::arbel
