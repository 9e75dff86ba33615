/*
 * Makes and reads the dictionary folders and text files that the segmentation tests run on. The
 * writers group UTF-16 words by initial letter and encode them in the code page. The readers take
 * UTF-8 text files or whole dictionary folders, in which a file that gives no text counts as
 * empty.
 */
#include "test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "segmentation/dictionary_files.h"
#include "segmentation/pipeline.h"
#include "shared/text.h"

namespace trovano::arbel::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory() {
  // The random number keeps test processes that run at once apart; the counter keeps directories
  // of one process apart even if the random numbers repeat.
  static std::atomic<int> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("arbel-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // This overload reports file system errors through the code, since an exception leaving a
  // destructor would end the test program.
  fs::remove_all(path_, ignored);
}

std::u16string TemporaryDirectory::SystemPath() const {
  return FromUtf8(path_.string());
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteDictionary(const fs::path& system_path, std::vector<std::u16string> words,
                     std::vector<std::pair<char16_t, char16_t>> pairs) {
  std::map<size_t, std::u16string> files;
  for (const std::u16string& word : words) {
    // Words of one letter gather in one text in the order given: 上海 and 上官 give "上海,\n上官,\n" for
    // S.
    files[static_cast<size_t>(LetterIndexOf(word[0]))] += word + u",\n";
  }
  for (const auto& [index, text] : files) {
    WriteBytes(system_path / "dictionary" / ToUtf8(WordListFileName(index)), ToCodePage(text));
  }
  // Without pairs no table is written, and tables already in the folder stay.
  if (pairs.empty()) return;
  std::u16string simplified, traditional;
  for (auto [from, to] : pairs) {
    // Both tables grow by one line per pair, so a character and its replacement keep the same
    // position.
    traditional += std::u16string(1, from) + u"\n";
    simplified += std::u16string(1, to) + u"\n";
  }
  WriteBytes(system_path / "dictionary" / "charactergb2312.chr", ToCodePage(simplified));
  WriteBytes(system_path / "dictionary" / "characterbig5.chr", ToCodePage(traditional));
}

fs::path RealSystemPath() {
#ifdef ARBEL_SYSTEM_PATH
  fs::path path = ARBEL_SYSTEM_PATH;
  if (fs::exists(path / "dictionary" / "wordlistA.lex")) return path;
#endif
  return {};
}

std::u16string ReadUtf8File(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this line from being read as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return FromUtf8(bytes);
}

DictionaryTexts ReadDictionaryTexts(const fs::path& system_path) {
  DictionaryTexts texts;
  const std::u16string base = FromUtf8(system_path.string());
  for (size_t i = 0; i < texts.letters.size(); ++i) {
    texts.letters[i] =
        ReadDictionaryFile(DictionaryFilePath(base, WordListFileName(i))).value_or(u"");
  }
  texts.simplified =
      ReadDictionaryFile(DictionaryFilePath(base, kSimplifiedTableFile)).value_or(u"");
  texts.traditional =
      ReadDictionaryFile(DictionaryFilePath(base, kTraditionalTableFile)).value_or(u"");
  return texts;
}

}  // namespace trovano::arbel::testing
