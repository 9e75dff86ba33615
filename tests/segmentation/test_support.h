#pragma once
// Helpers of the segmentation tests: temporary dictionary folders written from word lists,
// the real dictionary's location and text files.

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::arbel::testing {

// A fresh directory under the system temporary directory, removed with the object.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const std::filesystem::path& path() const { return path_; }
  std::u16string SystemPath() const;

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating the folders on the way.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// Writes a dictionary folder under `system_path`: each word as "word,\n" in the word list of
// its initial letter (A when none), and the character pairs (traditional, simplified) as two
// parallel tables. Word lists without words are not written.
void WriteDictionary(const std::filesystem::path& system_path, std::vector<std::u16string> words,
                     std::vector<std::pair<char16_t, char16_t>> pairs = {});

// The folder built from the installed sources, or "" when the build did not make it.
std::filesystem::path RealSystemPath();
// Reads a UTF-8 file whole ("" when missing).
std::u16string ReadUtf8File(const std::filesystem::path& path);
// The 23 word lists and the two tables of a dictionary folder, as text.
struct DictionaryTexts {
  std::array<std::u16string, 23> letters;
  std::u16string simplified, traditional;
};
DictionaryTexts ReadDictionaryTexts(const std::filesystem::path& system_path);

}  // namespace trovano::arbel::testing
