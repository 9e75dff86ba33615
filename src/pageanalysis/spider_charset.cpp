// Charset detection: UTF-8 byte shapes and the charset a page declares.
#include <cstring>
#include <string>

#include "pageanalysis/spider.h"
#include "shared/regex.h"

namespace trovano {
namespace {

bool IsContinuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// Index of the first byte at or after `i` that is 0x80 or above, or `n`. Eight bytes at a
// time, since crawled pages are mostly ASCII.
size_t SkipAscii(const uint8_t* bytes, size_t i, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < n && bytes[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool Spider::IsUTF8(std::span<const uint8_t> Bytes) const {
  const uint8_t* b = Bytes.data();
  const size_t n = Bytes.size();
  if (n < 3) return false;
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return true;
  bool found_sequence = false;  // a multi-byte sequence, the only thing that tells UTF-8 apart
  size_t i = 0;
  while ((i = SkipAscii(b, i, n)) < n) {
    if ((b[i] & 0xE0) == 0xC0 && i + 1 < n && IsContinuation(b[i + 1])) {
      i += 2;
    } else if (i + 2 >= n) {
      return false;  // fewer than two bytes follow
    } else if ((b[i] & 0xF0) == 0xE0 && IsContinuation(b[i + 1]) && IsContinuation(b[i + 2])) {
      i += 3;
    } else {
      return false;
    }
    found_sequence = true;
  }
  return found_sequence;
}

std::u16string Spider::GetPageCharset(std::u16string_view HTML, std::u16string_view Charset) const {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  re.Pattern(u"<meta[^>]*?charset\\s*=\\s*[\\w-]*");
  const std::vector<Match> matches = re.Execute(HTML);
  re.Pattern(u"<meta[^>]*?charset\\s*=\\s*");
  std::u16string result;
  for (const Match& match : matches) {
    result = re.Replace(match.Value, u"");  // the declared name: word characters and "-"
    if (result.empty()) result = Charset;
    if (!result.empty()) break;
  }
  return result.empty() ? std::u16string(Charset) : result;
}

}  // namespace trovano
