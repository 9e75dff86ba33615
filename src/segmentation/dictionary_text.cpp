/*
 * Turns a word-list text into hash tables and answers lookups from them. The DictionaryText
 * constructor takes the strings of up to four characters before each comma and sends them to a
 * KeySet per length or to PrefixFlags; Contains picks the matching table, or searches the text for
 * words the tables do not cover. Both table types are built at a generous size that absorbs
 * duplicates, then rebuilt smaller if the distinct keys allow it. Their slots_ view is what
 * lookups read, whether it points at owned storage or into an image, and each AppendImage has a
 * reader that must keep its field order.
 */
#include "segmentation/dictionary_text.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "segmentation/dictionary_image.h"
#include "shared/text.h"

namespace trovano::arbel {
namespace {

// True when every character of the word is double-byte in code page 936.
bool AllDoubleByte(std::u16string_view word) {
  for (char16_t c : word) {
    // A code of zero or more belongs to a character that is not double-byte, and one of those
    // settles the answer.
    if (CharCode(c) >= 0) return false;
  }
  return true;
}

// Slots for n keys: a power of two, filled to between a third and two thirds. Linear probing
// stays short at that load, and most probes end within one cache line.
size_t CapacityFor(size_t n) {
  // For 1000 keys, 1500 rounds up to 2048 slots. The minimum of 2 matters for a single key: at
  // least one slot must stay empty, or a probe for an absent key would never end.
  return std::bit_ceil(std::max<size_t>(n + n / 2, 2));
}

// A table read from an image must be what the builder makes: a power of two of slots with the
// matching shift, so every probe stays inside it. (That some slot is empty, which ends every
// probe, holds for every table the builder writes; it is not scanned for, so mapping an image
// touches only the pages a lookup reads.)
bool WellFormedTable(size_t slots, int shift, int key_bits) {
  // No slots is the state of a table that was never filled; lookups test for it before probing.
  if (slots == 0) return shift == key_bits;
  // With 64-bit keys and 1024 slots the shift must be 54, which leaves 10 bits and so a start slot
  // from 0 to 1023.
  return std::has_single_bit(slots) && shift == key_bits - std::countr_zero(slots);
}

}  // namespace

KeySet::KeySet(std::vector<uint64_t> keys) {
  if (keys.empty()) return;
  // First sized for the keys with their duplicates, then shrunk to the distinct ones.
  Rehash(std::bit_ceil(keys.size() * 2), keys);
  // With 1000 keys of which 300 are distinct, the first table has 2048 slots and 512 are enough,
  // so it is rebuilt.
  if (CapacityFor(size_) < owned_.size()) {
    std::vector<uint64_t> distinct;
    distinct.reserve(size_);
    for (uint64_t key : owned_) {
      // A member equal to kEmptySlot is not lost here: holds_empty_slot_key_ remembers it across
      // the second Rehash.
      if (key != kEmptySlot) distinct.push_back(key);
    }
    Rehash(CapacityFor(distinct.size()), distinct);
  }
}

// Replaces the table with one of `capacity` slots holding `keys`. The capacity must be a power of
// two, for the mask and the shift, and exceed the number of distinct keys, so that probes end.
void KeySet::Rehash(size_t capacity, const std::vector<uint64_t>& keys) {
  shift_ = 64 - std::countr_zero(capacity);
  std::vector<uint64_t>(capacity, kEmptySlot).swap(owned_);
  // The view has to be set again after the swap, since the storage it pointed to is gone.
  slots_ = owned_;
  // Starts at 1 on the second pass if the kEmptySlot key was seen in the first, because `distinct`
  // no longer contains it.
  size_ = holds_empty_slot_key_ ? 1 : 0;
  const size_t mask = capacity - 1;
  for (uint64_t key : keys) {
    if (key == kEmptySlot) {
      size_ += holds_empty_slot_key_ ? 0 : 1;
      holds_empty_slot_key_ = true;
      continue;
    }
    size_t slot = SlotOf(key);
    while (owned_[slot] != kEmptySlot && owned_[slot] != key) slot = (slot + 1) & mask;
    if (owned_[slot] == kEmptySlot) ++size_;
    // For a duplicate the probe stops at the key itself, so this rewrites the same value and size_
    // stays as it is.
    owned_[slot] = key;
  }
}

void KeySet::AppendImage(std::string* image) const {
  AppendU64(image, static_cast<uint64_t>(shift_));
  AppendU64(image, size_);
  AppendU64(image, holds_empty_slot_key_ ? 1 : 0);
  AppendU64(image, slots_.size());
  AppendBytes(image, slots_.data(), slots_.size() * sizeof(uint64_t));
}

bool KeySet::ReadImage(ImageReader* reader) {
  uint64_t shift = 0, size = 0, holds_empty = 0, count = 0;
  // The shift is bounded while still 64 bits wide, so the narrowing to int below cannot turn a
  // huge value into a plausible one.
  if (!reader->ReadU64(&shift) || !reader->ReadU64(&size) || !reader->ReadU64(&holds_empty) ||
      !reader->ReadU64(&count) || shift > 64 || holds_empty > 1) {
    return false;
  }
  std::span<const uint64_t> slots;
  if (!reader->View(count, &slots) || !WellFormedTable(slots.size(), static_cast<int>(shift), 64)) {
    return false;
  }
  // Members change only after every check has passed, so a failed read leaves the set as it was.
  owned_.clear();
  slots_ = slots;
  shift_ = static_cast<int>(shift);
  size_ = size;
  holds_empty_slot_key_ = holds_empty == 1;
  return true;
}

void PrefixFlags::AppendImage(std::string* image) const {
  AppendU64(image, static_cast<uint64_t>(shift_));
  AppendU64(image, empty_key_flags_);
  AppendU64(image, slots_.size());
  // Slot by slot, so the padding bytes are zero rather than whatever memory held.
  std::string table(slots_.size() * sizeof(Slot), '\0');
  for (size_t i = 0; i < slots_.size(); ++i) {
    std::memcpy(&table[i * sizeof(Slot) + offsetof(Slot, key)], &slots_[i].key, sizeof(uint32_t));
    std::memcpy(&table[i * sizeof(Slot) + offsetof(Slot, flags)], &slots_[i].flags, 1);
  }
  AppendBytes(image, table.data(), table.size());
}

bool PrefixFlags::ReadImage(ImageReader* reader) {
  static_assert(sizeof(Slot) == 8 && offsetof(Slot, flags) == 4 &&
                std::is_trivially_copyable_v<Slot>);
  uint64_t shift = 0, empty_flags = 0, count = 0;
  std::span<const Slot> slots;
  // The limits on shift and flags hold before both are narrowed to smaller types below.
  if (!reader->ReadU64(&shift) || !reader->ReadU64(&empty_flags) || !reader->ReadU64(&count) ||
      shift > 32 || empty_flags > 0xFF || !reader->View(count, &slots) ||
      !WellFormedTable(slots.size(), static_cast<int>(shift), 32)) {
    return false;
  }
  owned_.clear();
  slots_ = slots;
  shift_ = static_cast<int>(shift);
  empty_key_flags_ = static_cast<uint8_t>(empty_flags);
  return true;
}

void PrefixFlags::Reserve(size_t entries) {
  pending_.reserve(entries);
}

void PrefixFlags::Add(char16_t a, char16_t b, uint8_t flags) {
  // The first character goes into the upper half: 0x4E2D and 0x6587 give 0x4E2D6587. Of and
  // Prefetch build the key the same way, while PackWord puts the first character lowest.
  pending_.push_back({uint32_t{a} << 16 | b, flags});
}

// Turns the collected entries into the table. Until this has run, slots_ is empty and Of finds
// none of the added pairs.
void PrefixFlags::Finish() {
  if (pending_.empty()) return;
  size_t distinct = Rehash(std::bit_ceil(pending_.size() * 2), pending_);
  if (CapacityFor(distinct) < owned_.size()) {
    std::vector<Slot> entries;
    entries.reserve(distinct);
    for (const Slot& slot : owned_) {
      if (slot.key != kEmptyKey) entries.push_back(slot);
    }
    Rehash(CapacityFor(entries.size()), entries);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<Slot>().swap(pending_);
}

size_t PrefixFlags::Rehash(size_t capacity, const std::vector<Slot>& entries) {
  shift_ = 32 - std::countr_zero(capacity);
  std::vector<Slot>(capacity, Slot{kEmptyKey, 0}).swap(owned_);
  slots_ = owned_;
  const size_t mask = capacity - 1;
  size_t distinct = 0;
  for (const Slot& entry : entries) {
    if (entry.key == kEmptyKey) {
      // This key marks free slots, so its flags are kept outside the table and survive the second
      // pass.
      empty_key_flags_ |= entry.flags;
      continue;
    }
    size_t slot = SlotOf(entry.key);
    while (owned_[slot].key != kEmptyKey && owned_[slot].key != entry.key) slot = (slot + 1) & mask;
    if (owned_[slot].key == kEmptyKey) ++distinct;
    owned_[slot].key = entry.key;
    // Flags of equal pairs are merged: a pair that is a word (1) and also starts a three-character
    // word (2) ends up with 3.
    owned_[slot].flags |= entry.flags;
  }
  return distinct;
}

// Builds all lookups in one pass over the commas. If X, Y and Z are double-byte, "XYZ," keys Z and
// XYZ, marks YZ as a word and marks XY as starting a three-character word.
DictionaryText::DictionaryText(std::u16string text) : owned_text_(std::move(text)) {
  // Done before the view is taken, as shrinking may move the text.
  owned_text_.shrink_to_fit();
  text_ = owned_text_;
  const size_t commas = static_cast<size_t>(std::count(text_.begin(), text_.end(), u','));
  std::array<std::vector<uint64_t>, 4> keys;
  for (auto& k : keys) k.reserve(commas);
  // Each comma adds at most one entry for each of the lengths 2, 3 and 4.
  prefixes_.Reserve(commas * 3);
  for (size_t comma = 0; comma < text_.size(); ++comma) {
    if (text_[comma] != u',') continue;
    has_comma_ = true;
    // The bound `n <= comma` keeps the word from reaching back past the start of the text.
    for (size_t n = 1; n <= 4 && n <= comma; ++n) {
      const std::u16string_view word = text_.substr(comma - n, n);
      // Keys hold double-byte characters only; other words are searched for in the text.
      if (!AllDoubleByte(word)) break;
      if (n != 2) keys[n - 1].push_back(PackWord(word));  // the prefix flags hold n = 2
      static constexpr uint8_t kFlagOfLength[] = {
          0, 0, PrefixFlags::kIsWord, PrefixFlags::kStartsThree, PrefixFlags::kStartsFour};
      if (n >= 2) prefixes_.Add(word[0], word[1], kFlagOfLength[n]);
    }
  }
  for (size_t n = 0; n < 4; ++n) words_by_length_[n] = KeySet(std::move(keys[n]));
  prefixes_.Finish();
}

bool DictionaryText::Contains(std::u16string_view word) const {
  // The empty word followed by "," is just a comma, so this matches what the search would find.
  if (word.empty()) return has_comma_;
  if (word.size() > 4 || !AllDoubleByte(word)) return SearchText(word);
  if (word.size() == 2) return prefixes_.Of(word[0], word[1]) & PrefixFlags::kIsWord;
  // Only lengths 1, 3 and 4 get here. The set at index 1 stays empty, because the prefix flags
  // answer for two characters.
  return words_by_length_[word.size() - 1].Contains(PackWord(word));
}

bool DictionaryText::SearchText(std::u16string_view word) const {
  std::u16string pattern(word);
  // Matches the end of an entry as well as a whole one: with "abcde," in the text, "cde" is found.
  pattern += u',';
  return text_.find(pattern) != std::u16string_view::npos;
}

void DictionaryText::AppendImage(std::string* image) const {
  AppendU64(image, text_.size());
  AppendBytes(image, text_.data(), text_.size() * sizeof(char16_t));
  AppendU64(image, has_comma_ ? 1 : 0);
  // All four sets are written, the empty one for length 2 included, since FromImage reads four.
  for (const KeySet& set : words_by_length_) set.AppendImage(image);
  prefixes_.AppendImage(image);
}

std::shared_ptr<const DictionaryText> DictionaryText::FromImage(ImageReader* reader,
                                                                std::shared_ptr<const void> image) {
  // make_shared cannot reach the private default constructor, hence the plain `new`.
  std::shared_ptr<DictionaryText> dictionary(new DictionaryText());
  uint64_t units = 0, has_comma = 0;
  std::span<const char16_t> text;
  if (!reader->ReadU64(&units) || !reader->View(units, &text) || !reader->ReadU64(&has_comma) ||
      has_comma > 1) {
    return nullptr;
  }
  dictionary->text_ = std::u16string_view(text.data(), text.size());
  dictionary->has_comma_ = has_comma == 1;
  for (KeySet& set : dictionary->words_by_length_) {
    if (!set.ReadImage(reader)) return nullptr;
  }
  if (!dictionary->prefixes_.ReadImage(reader)) return nullptr;
  // The text and the tables point into the image's bytes, so the dictionary has to hold their
  // owner for as long as it lives.
  dictionary->image_ = std::move(image);
  return dictionary;
}

// Counts the slots that are viewed, so tables lying in a mapped image are included although they
// are not on the heap.
size_t DictionaryText::LookupMemoryBytes() const {
  size_t bytes = 0;
  for (const KeySet& set : words_by_length_) bytes += set.MemoryBytes();
  bytes += prefixes_.MemoryBytes();
  return bytes;
}

}  // namespace trovano::arbel
