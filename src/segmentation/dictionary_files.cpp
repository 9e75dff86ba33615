#include "segmentation/dictionary_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "segmentation/pipeline.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::arbel {

std::u16string DictionaryFilePath(std::u16string_view system_path, std::u16string_view name) {
  std::u16string path(system_path);
  path += u"/dictionary/";
  path += name;
  return path;
}

std::u16string WordListFileName(size_t letter_index) {
  return u"wordlist" + std::u16string(1, kLetterOrder[letter_index]) + u".lex";
}

std::optional<std::u16string> ReadDictionaryFile(std::u16string_view path) {
  const std::filesystem::path file(ToUtf8(path));
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error(ErrorNumber::kPathFileAccess);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error(ErrorNumber::kPathFileAccess);
  if (bytes.empty()) return std::nullopt;
  return FromCodePage(bytes);
}

}  // namespace trovano::arbel
