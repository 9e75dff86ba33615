#pragma once
// WordSegmentation (Trovano.WordSegmentation): cuts a text in Chinese, English or both into a
// list of words separated by single blanks, with dictionaries read from
// SystemPath + "/dictionary/" and built-in lists of stop characters, stop words, numerals,
// units and surnames.
//
// Thread safety: one object is used by one caller at a time; Segment and StrByte only read the
// object, so several threads may call them at once while nobody calls Config. Objects share
// nothing with each other.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace trovano {

namespace arbel {
struct SegmenterState;
}

class __attribute__((visibility("default"))) WordSegmentation {
 public:
  // Runs Class_Initialize: the built-in lists are set, no dictionary exists yet.
  WordSegmentation();
  ~WordSegmentation();
  WordSegmentation(WordSegmentation&&) noexcept;
  WordSegmentation& operator=(WordSegmentation&&) noexcept;

  // Sets the eight built-in lists (again).
  void Class_Initialize();
  // Does nothing.
  void Class_Terminate();
  // Stores SystemPath and loads the 23 word lists, then the two character tables. A missing
  // folder or a missing or empty file is no error: its slot keeps what it held, so a second
  // Config keeps dictionaries its path lacks. A file that cannot be read fails with Error 75;
  // what was loaded before it stays.
  void Config(std::u16string_view SystemPath);
  // Shows the copyright notice through the message-box hook, returns after the hook returns.
  std::u16string ProductVersion();
  // The automation method WordSegmentation: the word list of Text ("" when nothing is left).
  // A text that still holds a Chinese character after the character filter fails with Error 9
  // before the first Config.
  std::u16string Segment(std::u16string_view Text) const;
  // Byte length of Text in code page 936.
  int32_t StrByte(std::u16string_view Text) const;

 private:
  std::unique_ptr<arbel::SegmenterState> state_;
};

}  // namespace trovano
