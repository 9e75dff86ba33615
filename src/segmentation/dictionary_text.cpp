#include "segmentation/dictionary_text.h"

#include <algorithm>
#include <bit>

namespace trovano::arbel {

KeySet::KeySet(std::vector<uint64_t> keys) {
  if (keys.empty()) return;
  // Sized for the keys with their duplicates, which the probe below skips.
  const size_t capacity = std::bit_ceil(keys.size() * 2);
  shift_ = 64 - std::countr_zero(capacity);
  slots_.assign(capacity, kEmptySlot);
  const size_t mask = capacity - 1;
  for (uint64_t key : keys) {
    if (key == kEmptySlot) {
      size_ += holds_empty_slot_key_ ? 0 : 1;
      holds_empty_slot_key_ = true;
      continue;
    }
    size_t slot = SlotOf(key);
    while (slots_[slot] != kEmptySlot && slots_[slot] != key) slot = (slot + 1) & mask;
    if (slots_[slot] == kEmptySlot) ++size_;
    slots_[slot] = key;
  }
}

size_t KeySet::SlotOf(uint64_t key) const {
  // Fibonacci hashing: the top bits of the product spread neighbouring characters well.
  return shift_ >= 64 ? 0 : static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
}

bool KeySet::Contains(uint64_t key) const {
  if (key == kEmptySlot) return holds_empty_slot_key_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
    if (slots_[slot] == key) return true;
    if (slots_[slot] == kEmptySlot) return false;
  }
}

void PrefixFlags::Add(char16_t a, char16_t b, uint8_t flags) {
  pending_.push_back({uint32_t{a} << 16 | b, flags});
}

void PrefixFlags::Finish() {
  if (pending_.empty()) return;
  const size_t capacity = std::bit_ceil(pending_.size() * 2);
  shift_ = 32 - std::countr_zero(capacity);
  slots_.assign(capacity, Slot{kEmptyKey, 0});
  const size_t mask = capacity - 1;
  for (const Slot& entry : pending_) {
    if (entry.key == kEmptyKey) {
      empty_key_flags_ |= entry.flags;
      continue;
    }
    size_t slot = SlotOf(entry.key);
    while (slots_[slot].key != kEmptyKey && slots_[slot].key != entry.key) slot = (slot + 1) & mask;
    slots_[slot].key = entry.key;
    slots_[slot].flags |= entry.flags;
  }
  std::vector<Slot>().swap(pending_);
}

size_t PrefixFlags::SlotOf(uint32_t key) const {
  return shift_ >= 32 ? 0 : static_cast<size_t>((key * 0x9E3779B9u) >> shift_);
}

uint8_t PrefixFlags::Of(char16_t a, char16_t b) const {
  const uint32_t key = uint32_t{a} << 16 | b;
  if (key == kEmptyKey) return empty_key_flags_;
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = SlotOf(key);; slot = (slot + 1) & mask) {
    if (slots_[slot].key == key) return slots_[slot].flags;
    if (slots_[slot].key == kEmptyKey) return 0;
  }
}

uint64_t PackWord(std::u16string_view word) {
  uint64_t key = 0;
  for (size_t i = 0; i < word.size() && i < 4; ++i) key |= uint64_t{word[i]} << (16 * i);
  return key;
}

DictionaryText::DictionaryText(std::u16string text) : text_(std::move(text)) {
  std::array<std::vector<uint64_t>, 4> keys;
  for (size_t comma = 0; comma < text_.size(); ++comma) {
    if (text_[comma] != u',') continue;
    has_comma_ = true;
    for (size_t n = 1; n <= 4 && n <= comma; ++n) {
      const std::u16string_view word = std::u16string_view(text_).substr(comma - n, n);
      keys[n - 1].push_back(PackWord(word));
      static constexpr uint8_t kFlagOfLength[] = {0, 0, PrefixFlags::kIsWord,
                                                  PrefixFlags::kStartsThree,
                                                  PrefixFlags::kStartsFour};
      if (n >= 2) prefixes_.Add(word[0], word[1], kFlagOfLength[n]);
    }
  }
  for (size_t n = 0; n < 4; ++n) words_by_length_[n] = KeySet(std::move(keys[n]));
  prefixes_.Finish();
}

bool DictionaryText::Contains(std::u16string_view word) const {
  if (word.empty()) return has_comma_;
  if (word.size() <= 4) return words_by_length_[word.size() - 1].Contains(PackWord(word));
  std::u16string pattern(word);
  pattern += u',';
  return text_.find(pattern) != std::u16string::npos;
}

size_t DictionaryText::LookupMemoryBytes() const {
  size_t bytes = 0;
  for (const KeySet& set : words_by_length_) bytes += set.MemoryBytes();
  bytes += prefixes_.MemoryBytes();
  return bytes;
}

}  // namespace trovano::arbel
