#pragma once
// Where the dictionary files lie and how they are read. Internal to libArbel.

#include <optional>
#include <string>
#include <string_view>

namespace trovano::arbel {

// SystemPath + "/dictionary/" + name, SystemPath exactly as passed.
std::u16string DictionaryFilePath(std::u16string_view system_path, std::u16string_view name);
// "wordlist" + the letter of `letter_index` + ".lex".
std::u16string WordListFileName(size_t letter_index);
inline constexpr std::u16string_view kSimplifiedTableFile = u"charactergb2312.chr";
inline constexpr std::u16string_view kTraditionalTableFile = u"characterbig5.chr";

// The bytes of a dictionary file; std::nullopt when no regular file exists at `path` or it is
// empty. A file that exists but cannot be read fails with Error 75 (path/file access).
std::optional<std::string> ReadDictionaryBytes(std::u16string_view path);
// The whole text of a code page 936 file, line breaks included; std::nullopt and errors as
// ReadDictionaryBytes.
std::optional<std::u16string> ReadDictionaryFile(std::u16string_view path);

}  // namespace trovano::arbel
