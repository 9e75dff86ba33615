#pragma once
// A letter dictionary: the whole text of one word-list file and an exact, constant-time form of
// its lookup. Internal to libArbel.
//
// The lookup's rule is textual: a word w is in the dictionary when w followed by "," occurs
// anywhere in the text. For a word of 1 to 4 characters that is the same as "w equals the 1, 2,
// 3 or 4 characters standing right before some comma", so those strings, packed into 64-bit
// keys, go into one open-addressing set per length (the two-character words into the table of
// prefix flags, which answers them in the same probe that screens longer candidates). Only words
// of double-byte characters, the only ones the segmenter looks up, are keyed: any other word,
// and every word of five or more characters, is searched for in the text itself. The empty word
// is found when the text has a comma. Whatever the file's layout (line breaks, blanks, a
// byte-order mark, long entries), the answers are those of the search.
//
// Thread safety: immutable after construction; share it freely between threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::arbel {

class ImageReader;

// A set of 64-bit keys: open addressing with linear probing, at most half full. The table is
// the set's own, or a view into a prebuilt image that outlives it (see dictionary_image.h).
// Movable (the table's storage moves with it), not copyable.
class KeySet {
 public:
  // Builds the set of `keys` (duplicates allowed).
  explicit KeySet(std::vector<uint64_t> keys = {});
  KeySet(KeySet&&) noexcept = default;
  KeySet& operator=(KeySet&&) noexcept = default;
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;

  bool Contains(uint64_t key) const;
  // Starts loading the slot where a probe for `key` begins; a later Contains is then cheap.
  void Prefetch(uint64_t key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[SlotOf(key)]);
  }
  size_t size() const { return size_; }
  size_t MemoryBytes() const { return slots_.size_bytes(); }
  // The set's exact state as bytes (see dictionary_image.h), and back as a view into the
  // reader's bytes; Read fails (false) on bytes that are not a well-formed set.
  void AppendImage(std::string* image) const;
  bool ReadImage(ImageReader* reader);

 private:
  static constexpr uint64_t kEmptySlot = ~uint64_t{0};
  size_t SlotOf(uint64_t key) const;
  void Rehash(size_t capacity, const std::vector<uint64_t>& keys);

  std::vector<uint64_t> owned_;      // the table, when built here
  std::span<const uint64_t> slots_;  // the table: owned_ or a prebuilt image's
  int shift_ = 64;
  size_t size_ = 0;
  bool holds_empty_slot_key_ = false;  // kEmptySlot itself is a member
};

// Flags of the two-character prefixes of a dictionary's words, so that one probe answers the
// question for the two-character word and rules out most longer candidates. Like KeySet, the
// table is its own or a view into a prebuilt image; movable, not copyable.
class PrefixFlags {
 public:
  static constexpr uint8_t kIsWord = 1;       // the two characters are a word themselves
  static constexpr uint8_t kStartsThree = 2;  // some three-character word starts with them
  static constexpr uint8_t kStartsFour = 4;   // some four-character word starts with them

  PrefixFlags() = default;
  PrefixFlags(PrefixFlags&&) noexcept = default;
  PrefixFlags& operator=(PrefixFlags&&) noexcept = default;
  PrefixFlags(const PrefixFlags&) = delete;
  PrefixFlags& operator=(const PrefixFlags&) = delete;

  void Reserve(size_t entries);                     // only while building
  void Add(char16_t a, char16_t b, uint8_t flags);  // only while building
  void Finish();                                    // builds the table; no Add after it
  uint8_t Of(char16_t a, char16_t b) const;
  // Starts loading the slot of a, b into the cache; a later Of is then cheap.
  void Prefetch(char16_t a, char16_t b) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[SlotOf(uint32_t{a} << 16 | b)]);
  }
  size_t MemoryBytes() const { return slots_.size_bytes(); }
  // The finished table's exact state as bytes, and back (as KeySet's).
  void AppendImage(std::string* image) const;
  bool ReadImage(ImageReader* reader);

 private:
  // Eight bytes: the key, the flags, three bytes of padding (zero in an image).
  struct Slot {
    uint32_t key;
    uint8_t flags;
  };
  static constexpr uint32_t kEmptyKey = ~uint32_t{0};
  size_t SlotOf(uint32_t key) const;
  // Builds a table of `capacity` slots from `entries`; returns the number of distinct keys.
  size_t Rehash(size_t capacity, const std::vector<Slot>& entries);

  std::vector<Slot> pending_;
  std::vector<Slot> owned_;      // the table, when built here
  std::span<const Slot> slots_;  // the table: owned_ or a prebuilt image's
  int shift_ = 32;
  uint8_t empty_key_flags_ = 0;  // flags of the prefix U+FFFF U+FFFF
};

// Packs 1 to 4 characters into a key; keys of different lengths live in different sets.
inline uint64_t PackWord(std::u16string_view word);

// Not copyable or movable: its text and tables may be views into a prebuilt image it keeps
// alive, so it lives where it was made (behind a shared_ptr).
class DictionaryText {
 public:
  explicit DictionaryText(std::u16string text);
  DictionaryText(const DictionaryText&) = delete;
  DictionaryText& operator=(const DictionaryText&) = delete;

  std::u16string_view text() const { return text_; }
  // True when `word` followed by "," occurs in the text.
  bool Contains(std::u16string_view word) const;
  // The prefix flags of the pair a, b: a cheap first test for candidates of 2 to 4 characters.
  uint8_t PrefixFlagsOf(char16_t a, char16_t b) const { return prefixes_.Of(a, b); }
  void PrefetchPrefix(char16_t a, char16_t b) const { prefixes_.Prefetch(a, b); }
  // Contains for a word of 3 or 4 double-byte characters, which the caller has checked, and
  // the prefetch of its probe.
  bool ContainsDoubleByteWord(std::u16string_view word) const {
    return words_by_length_[word.size() - 1].Contains(PackWord(word));
  }
  void PrefetchDoubleByteWord(std::u16string_view word) const {
    words_by_length_[word.size() - 1].Prefetch(PackWord(word));
  }
  // Bytes held by the lookup sets (the text excluded).
  size_t LookupMemoryBytes() const;
  // The whole state as bytes: text and lookup sets. FromImage makes a dictionary that views
  // the reader's bytes without hashing, keeping `image` (their owner) alive; null when the
  // bytes are not a well-formed image.
  void AppendImage(std::string* image) const;
  static std::shared_ptr<const DictionaryText> FromImage(ImageReader* reader,
                                                         std::shared_ptr<const void> image);

 private:
  DictionaryText() = default;
  bool SearchText(std::u16string_view word) const;

  std::shared_ptr<const void> image_;  // owner of the bytes the views below may point into
  std::u16string owned_text_;          // the text, when not an image's
  std::u16string_view text_;
  bool has_comma_ = false;
  std::array<KeySet, 4> words_by_length_;  // index n - 1: the words of n characters (n != 2)
  PrefixFlags prefixes_;
};

// ---- Probes, inline: they run once or more for every character segmented ----

inline uint64_t PackWord(std::u16string_view word) {
  uint64_t key = 0;
  for (size_t i = 0; i < word.size() && i < 4; ++i) key |= uint64_t{word[i]} << (16 * i);
  return key;
}

inline size_t KeySet::SlotOf(uint64_t key) const {
  // Fibonacci hashing: the top bits of the product spread neighbouring characters well.
  return shift_ >= 64 ? 0 : static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

inline bool KeySet::Contains(uint64_t key) const {
  if (key == kEmptySlot) return holds_empty_slot_key_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
    if (slots_[slot] == key) return true;
    if (slots_[slot] == kEmptySlot) return false;
  }
}

inline size_t PrefixFlags::SlotOf(uint32_t key) const {
  return shift_ >= 32 ? 0 : static_cast<size_t>((key * 0x9E3779B9u) >> shift_);
}

inline uint8_t PrefixFlags::Of(char16_t a, char16_t b) const {
  const uint32_t key = uint32_t{a} << 16 | b;
  if (key == kEmptyKey) return empty_key_flags_;
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
    if (slots_[slot].key == key) return slots_[slot].flags;
    if (slots_[slot].key == kEmptyKey) return 0;
  }
}

}  // namespace trovano::arbel
