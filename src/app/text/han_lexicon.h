#pragma once
// What the host reads from the segmenter's dictionary folder for its own analysis: the set of
// dictionary words (to find the words inside a longer word) and the traditional-to-simplified
// character pairs (to fold single characters the way the segmenter folds words).
//
// Files: SystemPath/dictionary/wordlist?.lex (entries "word," in code page 936) and the two
// parallel character tables characterbig5.chr / charactergb2312.chr (position k of one pairs
// with position k of the other; the first occurrence of a traditional character counts).
// Missing files leave the lexicon empty, as they leave the segmenter's dictionaries empty.
//
// Thread safety: immutable after construction; share it freely between threads.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace trovano::host {

// A CJK ideograph: the unified block, extension A and the compatibility block.
inline bool IsHan(char16_t c) {
  return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Which form of Chinese a text is written in, judged by the characters that exist in one form
// only; kLatin for a text with letters and no Han character at all.
enum class HanScript : int { kNone = 0, kSimplified = 1, kTraditional = 2, kLatin = 3 };

class HanLexicon {
 public:
  HanLexicon() = default;
  // Reads the folder's dictionary (the word lists only `with_words`: a searcher folds
  // characters and never looks words up, and reading 330,000 words costs a command-line
  // search most of its time); a file that exists but cannot be read -> Error 75.
  explicit HanLexicon(const std::filesystem::path& system_path, bool with_words = true);

  bool IsWord(std::u16string_view word) const { return words_.count(std::u16string(word)) > 0; }
  // The simplified form of one character (itself when it has none).
  char16_t Simplified(char16_t c) const { return folding_.empty() ? c : folding_[c]; }
  std::u16string Simplified(std::u16string_view text) const;
  // The text ASCII lower-cased and simplified, character by character (the same length):
  // Simplified(AsciiLower(text)) in one pass.
  std::u16string Folded(std::u16string_view text) const;
  size_t word_count() const { return words_.size(); }
  // kTraditional when more of the text's characters are traditional-only than
  // simplified-only, kSimplified for the reverse, kNone on a tie (no such character), kLatin
  // when the text has ASCII letters and no Han character.
  HanScript ScriptOf(std::u16string_view text) const;

 private:
  std::unordered_set<std::u16string> words_;
  // Both tables are indexed by code unit and empty when the folder has no character tables.
  std::vector<char16_t> folding_;  // -> its simplified form (itself when it has none)
  // A simplified form that is no traditional form and that traditional text does not commonly
  // write either (台 is the simplified 臺 but also traditional text's own 台).
  std::vector<bool> simplified_only_;
};

}  // namespace trovano::host
