#pragma once
// The segmenter's eight built-in lists and the membership tests run against them. Internal to
// libArbel.
//
// A text x is in a list when it occurs in the list's text (the lists are never split). For the
// texts that the segmenter tests (one character, a two-character compound surname, a word of
// the final filter) this is answered from sets built once from the list text, with the same
// answers as the search: the empty string is in every non-empty list, a character is in a list
// when the list text holds it anywhere.
//
// Thread safety: immutable after construction.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trovano::arbel {

// The texts, exactly as the segmenter holds them.
struct BuiltInListTexts {
  std::u16string stop_characters;
  std::u16string stop_words;
  std::u16string letters;
  std::u16string digits;
  std::u16string numerals;
  std::u16string units;
  std::u16string surnames;
  std::u16string compound_surnames;

  // The lists that Class_Initialize assigns.
  static BuiltInListTexts Standard();
};

// Membership of texts of at most one character in one list.
class CharacterList {
 public:
  explicit CharacterList(std::u16string_view list_text);
  bool Contains(char16_t c) const { return members_[c]; }
  // The empty string: found in every list whose text is not empty.
  bool ContainsEmpty() const { return !empty_; }

 private:
  std::bitset<65536> members_;
  bool empty_ = true;
};

class BuiltInLists {
 public:
  explicit BuiltInLists(BuiltInListTexts texts);

  const BuiltInListTexts& texts() const { return texts_; }
  const CharacterList& stop_characters() const { return stop_characters_; }
  const CharacterList& letters() const { return letters_; }
  const CharacterList& digits() const { return digits_; }
  const CharacterList& numerals() const { return numerals_; }
  const CharacterList& units() const { return units_; }
  const CharacterList& surnames() const { return surnames_; }

  // The two characters a, b occur next to each other in the compound surnames.
  bool IsCompoundSurname(char16_t a, char16_t b) const;
  // `word` (not empty) is one of the stop words: "|" + word + "|" occurs in the stop-word text
  // with a "|" appended, so a word is a stop word exactly when the list names it.
  bool IsStopWord(std::u16string_view word) const;

 private:
  BuiltInListTexts texts_;
  CharacterList stop_characters_, letters_, digits_, numerals_, units_, surnames_;
  std::vector<uint32_t> compound_pairs_;           // sorted pairs (a << 16 | b) of the list text
  std::bitset<65536> compound_first_;              // first characters of those pairs
  std::bitset<65536> stop_word_characters_;        // characters of the stop words
  std::unordered_set<std::u16string> stop_words_;  // elements between two "|"
  size_t longest_stop_word_ = 0;
};

}  // namespace trovano::arbel
