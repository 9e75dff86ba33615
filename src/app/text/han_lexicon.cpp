#include "app/text/han_lexicon.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "app/text/big5_frequent.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// The file's text decoded from code page 936; "" when it does not exist.
std::u16string ReadCodePageFile(const fs::path& path) {
  if (!fs::exists(path)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(ErrorNumber::kPathFileAccess, "cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return FromCodePage(bytes.str());
}

// Whether traditional text writes the character itself as well: Big5 lists it among its
// frequently used characters. 台, 面, 只, 同, 出, 致 are the simplified forms of 臺, 麵, 隻, 衕,
// 齣, 緻 and still common in traditional text, so they tell nothing of a text's script; 发, 获,
// 机, 体 are not (机 and 体 stand among Big5's rarer characters only).
bool CommonInTraditionalText(char16_t c) {
  const auto& common = Big5FrequentCharacters();
  return std::binary_search(common.begin(), common.end(), c);
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

HanLexicon::HanLexicon(const fs::path& system_path, bool with_words) {
  fs::path folder = system_path / "dictionary";
  for (char letter = 'A'; with_words && letter <= 'Z'; ++letter) {
    std::u16string text = ReadCodePageFile(folder / (std::string("wordlist") + letter + ".lex"));
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != u',') continue;
      size_t begin = start, end = i;
      while (begin < end && IsBlank(text[begin])) ++begin;
      while (end > begin && IsBlank(text[end - 1])) --end;
      if (end - begin >= 2 && i < text.size()) words_.emplace(text.substr(begin, end - begin));
      start = i + 1;
    }
  }
  std::u16string traditional = ReadCodePageFile(folder / "characterbig5.chr");
  std::u16string simplified = ReadCodePageFile(folder / "charactergb2312.chr");
  std::unordered_map<char16_t, char16_t> pairs;
  size_t n = std::min(traditional.size(), simplified.size());
  for (size_t i = 0; i < n; ++i) {
    if (traditional[i] != simplified[i] && IsHan(traditional[i]) && IsHan(simplified[i])) {
      pairs.emplace(traditional[i], simplified[i]);  // the first occurrence counts
    }
  }
  if (pairs.empty()) return;
  folding_.resize(0x10000);
  simplified_only_.resize(0x10000);
  for (size_t c = 0; c < folding_.size(); ++c) folding_[c] = static_cast<char16_t>(c);
  for (auto [from, to] : pairs) folding_[from] = to;
  for (auto [from, to] : pairs) {
    simplified_only_[to] = !pairs.count(to) && !CommonInTraditionalText(to);
  }
}

HanScript HanLexicon::ScriptOf(std::u16string_view text) const {
  int64_t traditional = 0, simplified = 0, han = 0, letters = 0;
  for (char16_t c : text) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) ++letters;
    if (!IsHan(c)) continue;
    ++han;
    if (Simplified(c) != c) {
      ++traditional;
    } else if (!simplified_only_.empty() && simplified_only_[c]) {
      ++simplified;
    }
  }
  if (han == 0) return letters > 0 ? HanScript::kLatin : HanScript::kNone;
  if (traditional == simplified) return HanScript::kNone;
  return traditional > simplified ? HanScript::kTraditional : HanScript::kSimplified;
}

std::u16string HanLexicon::Simplified(std::u16string_view text) const {
  std::u16string out(text);
  for (char16_t& c : out) c = Simplified(c);
  return out;
}

std::u16string HanLexicon::Folded(std::u16string_view text) const {
  std::u16string out(text);
  for (char16_t& c : out) c = Simplified(AsciiLower(c));
  return out;
}

}  // namespace trovano::host
