/*
 * Builds the paths of the dictionary files and reads them, as raw bytes or decoded from the code
 * page. A file that is absent or empty gives no value, while one that is present but unreadable is
 * an error.
 */
#include "segmentation/dictionary_files.h"

#include <filesystem>
#include <fstream>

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
  // `letter_index` must be below kLetterOrder.size(); it is not checked here.
  return u"wordlist" + std::u16string(1, kLetterOrder[letter_index]) + u".lex";
}

namespace {

// The whole content of a file, read in one call at the size the file has when opened; false when
// it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& file, std::string* bytes) {
  // Opened at the end, so that tellg gives the size.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || !in.seekg(0)) return false;
  bytes->resize(static_cast<size_t>(size));
  in.read(bytes->data(), size);
  // Keeps only what arrived: a file that shrank after the size was taken sets eof and fail but not
  // bad, and still counts as read.
  bytes->resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace

std::optional<std::string> ReadDictionaryBytes(std::u16string_view path) {
  const std::filesystem::path file(ToUtf8(path));
  std::error_code error;
  // With the error_code overload a failed status query counts as no file instead of throwing.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::string bytes;
  if (!ReadWholeFile(file, &bytes)) throw Error(ErrorNumber::kPathFileAccess);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<std::u16string> ReadDictionaryFile(std::u16string_view path) {
  std::optional<std::string> bytes = ReadDictionaryBytes(path);
  if (!bytes) return std::nullopt;
  return FromCodePage(*bytes);
}

}  // namespace trovano::arbel
