// Builds the segmenter's dictionary folder from two installed sources:
//   - a word list of "word frequency tag" lines in UTF-8 (the jieba dict.txt layout);
//   - a traditional-to-simplified character table exported as text, "trad<TAB>simp [simp...]".
// Writes the 23 word-list files wordlistA.lex .. wordlistZ.lex (no I, U, V) and the two
// character tables charactergb2312.chr and characterbig5.chr, all in code page 936, one entry
// per line, and beside each word list its prebuilt image ("wordlistA.lex.image"). Each file is
// written to a temporary name and renamed, so a failed run never leaves a half-written
// dictionary behind.
//
// Usage: arbel_dictionary_builder WORDS.txt TS_CHARACTERS.txt OUTPUT_DIR

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "segmentation/dictionary_image.h"
#include "segmentation/dictionary_text.h"
#include "shared/initial_letter.h"
#include "shared/text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kLetterOrder = u"ABCDEFGHJKLMNOPQRSTWXYZ";

// True when every character has a code page 936 form ("?" itself excepted, it is not a
// failure of the conversion).
bool Representable(std::u16string_view text) {
  for (char16_t c : text) {
    if (trovano::CharCode(c) == 63 && c != u'?') return false;
  }
  return true;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void WriteFileAtomically(const fs::path& path, const std::string& bytes) {
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

// Entries of 2 to 4 characters that the code page represents, filed under the initial letter
// of their first character (A when it has none). Entries holding a comma are left out: a comma
// ends an entry in the file layout.
std::map<char16_t, std::string> BuildWordLists(const std::vector<std::string>& lines) {
  std::map<char16_t, std::string> files;
  for (char16_t letter : kLetterOrder) files[letter];
  for (const std::string& line : lines) {
    std::string word = line.substr(0, line.find(' '));
    std::u16string text = trovano::FromUtf8(word);
    if (text.size() < 2 || text.size() > 4) continue;
    if (text.find(u',') != std::u16string::npos || !Representable(text)) continue;
    char16_t letter = trovano::InitialLetter(text[0]);
    files[letter ? letter : u'A'] += trovano::ToCodePage(text + u",\n");
  }
  return files;
}

// Parallel character tables: line k of the traditional table and line k of the simplified one
// form a pair. A one-to-many entry contributes its first target.
std::pair<std::string, std::string> BuildCharacterTables(const std::vector<std::string>& lines) {
  std::string simplified, traditional;
  for (const std::string& line : lines) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string targets = line.substr(tab + 1);
    std::u16string from = trovano::FromUtf8(line.substr(0, tab));
    std::u16string to = trovano::FromUtf8(targets.substr(0, targets.find(' ')));
    if (from.size() != 1 || to.size() != 1) continue;
    if (!Representable(from) || !Representable(to)) continue;
    traditional += trovano::ToCodePage(from + u"\n");
    simplified += trovano::ToCodePage(to + u"\n");
  }
  return {simplified, traditional};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: arbel_dictionary_builder WORDS.txt TS_CHARACTERS.txt OUTPUT_DIR\n";
    return 2;
  }
  try {
    const fs::path output = argv[3];
    fs::create_directories(output);
    size_t words = 0;
    for (const auto& [letter, bytes] : BuildWordLists(ReadLines(argv[1]))) {
      std::string name = "wordlist" + std::string(1, static_cast<char>(letter)) + ".lex";
      WriteFileAtomically(output / name, bytes);
      // The prebuilt image lets a segmenter load the word list without decoding and hashing.
      trovano::arbel::DictionaryText dictionary(trovano::FromCodePage(bytes));
      WriteFileAtomically(output / (name + ".image"),
                          trovano::arbel::DictionaryImage(bytes, dictionary));
      for (char b : bytes) words += b == '\n';
    }
    auto [simplified, traditional] = BuildCharacterTables(ReadLines(argv[2]));
    WriteFileAtomically(output / "charactergb2312.chr", simplified);
    WriteFileAtomically(output / "characterbig5.chr", traditional);
    size_t pairs = 0;
    for (char b : simplified) pairs += b == '\n';
    std::cout << "dictionary: " << words << " words, " << pairs << " character pairs in "
              << output.string() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "arbel_dictionary_builder: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
