/*
 * Converts UTF-16 text to and from code page 936 and UTF-8, and supplies string helpers that count
 * positions from 1. The code page functions share the two tables of CodePage936(): code_of_unit
 * gives a negative code for a double-byte character, and unit_of_code, indexed by the unsigned
 * code, holds 0xFFFF where there is no character. Malformed input bytes are replaced, while bad
 * arguments and numbers out of range throw Error. SplitView, Substring, Left, Right and Trim
 * return views into the caller's text, which must outlive them.
 */
#include "shared/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "shared/codepage936.h"
#include "shared/error.h"

namespace trovano {

using detail::CodePage936;

int16_t CharCode(char16_t c) {
  return CodePage936().code_of_unit[c];
}

int16_t FirstCharCode(std::u16string_view text) {
  return text.empty() ? 0 : CharCode(text[0]);
}

char16_t CodeChar(int32_t code) {
  if (code < 0 || code > 255) throw Error(ErrorNumber::kInvalidArgument);
  if (code < 128) return static_cast<char16_t>(code);
  // From here on the code can be an unassigned single byte, which the table marks with 0xFFFF and
  // the caller sees as "?".
  char16_t unit = CodePage936().unit_of_code[code];
  return unit == 0xFFFF ? u'?' : unit;
}

int32_t ByteLength(std::u16string_view text) {
  const auto& table = CodePage936().code_of_unit;
  // Summed in 64 bits so that the range test after the loop sees the true length and not a wrapped
  // one.
  int64_t length = 0;
  for (char16_t c : text) length += table[c] < 0 ? 2 : 1;
  if (length > std::numeric_limits<int32_t>::max()) throw Error(ErrorNumber::kOverflow);
  return static_cast<int32_t>(length);
}

std::string ToCodePage(std::u16string_view text) {
  const auto& table = CodePage936().code_of_unit;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    int32_t code = table[c];
    if (code < 0) {
      // Adding 65536 restores the unsigned code: -20319 becomes 45217, or B0A1, written lead byte
      // B0 first and then A1.
      uint32_t unsigned_code = static_cast<uint32_t>(code + 65536);
      bytes.push_back(static_cast<char>(unsigned_code >> 8));
      bytes.push_back(static_cast<char>(unsigned_code & 0xFF));
    } else {
      bytes.push_back(static_cast<char>(code));
    }
  }
  return bytes;
}

namespace {
// True when the eight bytes at `p` are all ASCII (no high bit set).
bool EightAsciiBytes(const char* p) {
  uint64_t eight;
  // Copied with memcpy because p may have any alignment.
  std::memcpy(&eight, p, sizeof eight);
  return (eight & 0x8080808080808080ULL) == 0;
}
}  // namespace

std::u16string FromCodePage(std::string_view bytes) {
  const auto& table = CodePage936().unit_of_code;
  // Every character takes at least one byte, so the text is never longer than the bytes: it is
  // written in place and cut to length once (posting texts of many kilobytes pass here).
  std::u16string text(bytes.size(), u'\0');
  char16_t* out = text.data();
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    // A run of eight ASCII bytes, each its own character, is widened at once.
    while (i + 8 <= n && EightAsciiBytes(bytes.data() + i)) {
      for (size_t k = 0; k < 8; ++k) *out++ = static_cast<unsigned char>(bytes[i + k]);
      i += 8;
    }
    // The run above may have consumed the last byte, and bytes[i] must not be read at n.
    if (i == n) break;
    unsigned lead = static_cast<unsigned char>(bytes[i]);
    if (lead <= 0x80) {
      char16_t unit = table[lead];
      *out++ = unit == 0xFFFF ? u'?' : unit;
      continue;
    }
    // FF starts no pair, and a lead byte at the very end has no trail byte; each gives one "?".
    if (lead == 0xFF || i + 1 >= n) {
      *out++ = u'?';
      continue;
    }
    unsigned trail = static_cast<unsigned char>(bytes[i + 1]);
    // Only the lead byte is consumed here, so the bad trail byte is read again as a character of
    // its own: 81 20 gives "?" and a blank.
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) {
      *out++ = u'?';
      continue;
    }
    char16_t unit = table[lead * 256 + trail];
    *out++ = unit == 0xFFFF ? u'?' : unit;
    // Skips the trail byte, also when the pair is well formed but unassigned and gave a single
    // "?".
    ++i;
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return text;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  // Three bytes a unit is the upper bound, since a surrogate pair turns two units into four bytes.
  out.reserve(text.size() * 3);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = text[i];
    // Only a high surrogate followed by a low one is combined; a lone surrogate keeps its value
    // and is written as three bytes below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex).
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  // Tests the bound before reading, so a sequence cut off by the end of the input counts as
  // malformed.
  auto cont = [&](size_t i) {
    return i < n && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
  };
  for (size_t i = 0; i < n;) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]);
    uint32_t cp;
    size_t len;
    if (b0 < 0x80) {
      cp = b0, len = 1;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(i + 1)) {
      cp = ((b0 & 0x1F) << 6) | (bytes[i + 1] & 0x3F), len = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(i + 1) && cont(i + 2)) {
      cp = ((b0 & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F), len = 3;
      // An overlong form such as E0 80 80 becomes one U+FFFD for all three bytes.
      if (cp < 0x800) cp = 0xFFFD;
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      cp = ((b0 & 0x07) << 18) | ((bytes[i + 1] & 0x3F) << 12) | ((bytes[i + 2] & 0x3F) << 6) |
           (bytes[i + 3] & 0x3F);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    } else {
      // Only the offending byte is skipped, so decoding resumes at the next one and valid text
      // after it survives.
      cp = 0xFFFD, len = 1;
    }
    if (cp >= 0x10000) {
      // Outside the basic plane the value is split into 10 high and 10 low bits: 1F600 leaves
      // F600, which gives D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::vector<std::u16string_view> SplitView(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> elements;
  // Empty text has no elements at all, whereas a text of one separator has two empty ones.
  if (text.empty()) return elements;
  size_t start = 0;
  while (true) {
    size_t pos = text.find(separator, start);
    // The rest after the last separator is always an element, so "a," split at the comma gives "a"
    // and "".
    if (pos == std::u16string_view::npos) {
      elements.push_back(text.substr(start));
      return elements;
    }
    elements.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::u16string> Split(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> elements;
  for (auto view : SplitView(text, separator)) elements.emplace_back(view);
  return elements;
}

std::u16string Join(const std::vector<std::u16string>& elements, char16_t separator) {
  std::u16string out;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) out.push_back(separator);
    out += elements[i];
  }
  return out;
}

std::u16string IntegerText(int64_t value) {
  char16_t buffer[24];
  char16_t* end = buffer + 24;
  char16_t* p = end;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart and negating it
  // signed would overflow.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The body runs at least once, so 0 gives "0".
  do {
    *--p = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--p = u'-';
  return std::u16string(p, end);
}

int32_t ParseInteger(std::u16string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == u' ') ++i;
  size_t end = n;
  while (end > i && text[end - 1] == u' ') --end;
  bool negative = false;
  if (i < end && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Catches empty text, blanks alone and a sign with no digits after it.
  if (i >= end) throw Error(ErrorNumber::kTypeMismatch);
  int64_t value = 0;
  bool overflow = false;
  for (; i < end; ++i) {
    char16_t c = text[i];
    if (c < u'0' || c > u'9') throw Error(ErrorNumber::kTypeMismatch);
    // After an overflow the loop goes on checking characters without adding them up, so
    // "99999999999x" is a type mismatch and not an overflow.
    if (!overflow) {
      value = value * 10 + (c - u'0');
      // Stopping just past 2^32 keeps value far from the 64-bit limit however many digits follow;
      // smaller excesses are caught by the range test below.
      if (value > int64_t{1} << 32) overflow = true;
    }
  }
  if (negative) value = -value;
  if (overflow || value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    throw Error(ErrorNumber::kOverflow);
  }
  return static_cast<int32_t>(value);
}

std::u16string_view Substring(std::u16string_view text, int64_t start, int64_t count) {
  if (start < 1 || count < 0) throw Error(ErrorNumber::kInvalidArgument);
  if (static_cast<uint64_t>(start) > text.size()) return {};
  // substr cuts the count at the end of the text, so start 2 and count 5 on "abc" give "bc".
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

std::u16string_view Substring(std::u16string_view text, int64_t start) {
  if (start < 1) throw Error(ErrorNumber::kInvalidArgument);
  if (static_cast<uint64_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1));
}

std::u16string_view Left(std::u16string_view text, int64_t n) {
  if (n < 0) throw Error(ErrorNumber::kInvalidArgument);
  return text.substr(0, static_cast<size_t>(n));
}

std::u16string_view Right(std::u16string_view text, int64_t n) {
  if (n < 0) throw Error(ErrorNumber::kInvalidArgument);
  // Without this test the subtraction below would wrap around for an n longer than the text.
  if (static_cast<uint64_t>(n) >= text.size()) return text;
  return text.substr(text.size() - static_cast<size_t>(n));
}

int64_t Find(int64_t start, std::u16string_view text, std::u16string_view pattern) {
  if (start < 1) throw Error(ErrorNumber::kInvalidArgument);
  // Tested before the empty pattern, so an empty pattern is found at start only when start lies
  // within the text.
  if (text.empty() || static_cast<uint64_t>(start) > text.size()) return 0;
  if (pattern.empty()) return start;
  size_t pos = text.find(pattern, static_cast<size_t>(start - 1));
  return pos == std::u16string_view::npos ? 0 : static_cast<int64_t>(pos) + 1;
}

// Strips only the blank U+0020; tabs and line ends stay.
std::u16string_view Trim(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == u' ') ++begin;
  while (end > begin && text[end - 1] == u' ') --end;
  return text.substr(begin, end - begin);
}

std::u16string AsciiLower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace trovano
