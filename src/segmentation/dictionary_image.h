#pragma once
// A prebuilt image of a letter dictionary: the word-list file's bytes, its decoded text and its
// lookup tables exactly as DictionaryText builds them, laid out so that a dictionary can view
// them where they lie. Loading maps the image into memory instead of decoding and hashing
// hundreds of thousands of words; a lookup then reads only the pages it touches. Internal to
// libArbel.
//
// The image sits beside its word-list file ("wordlistA.lex" -> "wordlistA.lex.image") and is
// written by the dictionary builder (to a temporary name, then renamed, so a mapped image is
// never rewritten in place). It is used only when the bytes it carries are the bytes the
// word-list file holds now; otherwise (no image, another file, another image format, a
// truncated image) the file is decoded and hashed as always. Either way the dictionary is the
// same, so an image changes how fast Config runs and nothing else.
//
// Layout: 8-byte words in native byte order; every array starts at a multiple of 8 bytes.
//
// Thread safety: free functions over their arguments; a mapped image is read-only.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "segmentation/dictionary_text.h"

namespace trovano::arbel {

// A bounds-checked cursor over image bytes: every read fails (false) rather than pass the end.
class ImageReader {
 public:
  explicit ImageReader(std::string_view bytes) : bytes_(bytes) {}
  bool ReadU64(uint64_t* value);
  // `length` bytes, stored padded to a multiple of 8; `bytes` views them.
  bool ReadBytes(uint64_t length, std::string_view* bytes);
  // `count` elements of a trivially copyable type, viewed where they lie (padded as above);
  // fails when they do not fit or are not aligned for the type.
  template <typename T>
  bool View(uint64_t count, std::span<const T>* elements);
  bool AtEnd() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

// Appends a value / bytes (padded to a multiple of 8 bytes) to an image.
void AppendU64(std::string* image, uint64_t value);
void AppendBytes(std::string* image, const void* data, size_t count);

// The image path of a word-list file.
std::u16string DictionaryImagePath(std::u16string_view word_list_path);
// The image of the dictionary built from `source_bytes` (the word-list file's bytes).
std::string DictionaryImage(std::string_view source_bytes, const DictionaryText& dictionary);
// The dictionary an image holds, viewing `image` whose memory `owner` keeps alive; null when
// `is_source` refuses the word-list bytes the image carries or the image is not a well-formed
// image of this format.
std::shared_ptr<const DictionaryText> DictionaryFromImage(
    std::string_view image, std::shared_ptr<const void> owner,
    const std::function<bool(std::string_view)>& is_source);
// The dictionary of the image file beside `word_list_path`, mapped into memory, or null when
// there is none, or the word list is not a regular file holding exactly (and at least one of)
// the bytes the image was built from, or the image is not well formed. Never throws: the
// caller then reads the word list as usual, with its errors.
std::shared_ptr<const DictionaryText> MapDictionaryImage(std::u16string_view word_list_path);

template <typename T>
bool ImageReader::View(uint64_t count, std::span<const T>* elements) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::string_view bytes;
  if (count > bytes_.size() / sizeof(T) || !ReadBytes(count * sizeof(T), &bytes) ||
      reinterpret_cast<uintptr_t>(bytes.data()) % alignof(T) != 0) {
    return false;
  }
  *elements = std::span<const T>(reinterpret_cast<const T*>(bytes.data()), count);
  return true;
}

}  // namespace trovano::arbel
