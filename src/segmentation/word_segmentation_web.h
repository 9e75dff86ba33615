#pragma once
// WordSegmentationWeb (Trovano.WordSegmentationWeb): the segmenter for server pages. It keeps
// the texts of the 25 dictionary files in the web application's store ("Dictionary0" to
// "Dictionary22", "CharacterGB2312", "CharacterBig5"), reads a file only when the store has no
// text under its name, and segments only the first 25 characters of its input.
//
// The lookup structures built from a word list are stored with its text, so a Config that finds
// the texts in the store does not rebuild them. The store is shared by every object of the
// application and is neither locked nor re-checked between reading a name and writing it: two
// objects configuring at once may both read a file and both store the same text.
//
// Thread safety: one object is used by one caller at a time; objects of different requests may
// run at once and share only the store (which is itself thread-safe).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/application_store.h"

namespace trovano {

namespace arbel {
struct SegmenterState;
}

class __attribute__((visibility("default"))) WordSegmentationWeb {
 public:
  // The built-in lists are empty until OnStartPage; there is no store and no dictionary.
  WordSegmentationWeb();
  ~WordSegmentationWeb();
  WordSegmentationWeb(WordSegmentationWeb&&) noexcept;
  WordSegmentationWeb& operator=(WordSegmentationWeb&&) noexcept;

  // Holds the context's application store and sets the eight built-in lists.
  void OnStartPage(ScriptingContext& ScriptingContext);
  // Releases the store; lists and dictionaries stay.
  void OnEndPage();
  // Stores SystemPath and loads each file's text from the store, or from the file (storing it)
  // when the store holds no text under its name. Without a store it fails with Error 91 before
  // any file is read. Missing or empty files are not stored and change nothing.
  void Config(std::u16string_view SystemPath);
  std::u16string ProductVersion();
  // The automation method WordSegmentation: the word list of the first 25 characters of Text.
  std::u16string Segment(std::u16string_view Text) const;
  int32_t StrByte(std::u16string_view Text) const;

  // The number of characters of the input that Segment looks at.
  static constexpr size_t kInputCharacters = 25;

 private:
  ApplicationStore& Store() const;

  std::shared_ptr<ApplicationStore> application_;
  std::unique_ptr<arbel::SegmenterState> state_;
};

}  // namespace trovano
