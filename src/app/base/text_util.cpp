/*
 * Cleans, measures and escapes text in single passes that build a new string or return a count,
 * view or flag. The UTF-16 functions handle page text, with TextLines relying on Collapse for each
 * line; the others work byte by byte on UTF-8. Nothing is shared between calls.
 */
#include "app/base/text_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "shared/iconv_descriptor.h"
#include "shared/text.h"

namespace trovano::host {

// A blank is only remembered when white space is met and written when the next visible character
// arrives. Leading blanks are forgotten because `out` is still empty, and trailing ones are never
// written: "  a \t b " gives "a b".
std::u16string Collapse(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool blank = false;
  for (char16_t c : text) {
    bool space = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' ||
                 c == u'\u3000' || c == u'\u00A0' || c == 28;
    if (space) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(u' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// Counts UTF-16 units, and the ellipsis comes on top: "abcdef" with limit 3 gives "abc…", four
// units.
std::u16string Clip(std::u16string_view text, size_t limit) {
  if (text.size() <= limit) return std::u16string(text);
  return std::u16string(text.substr(0, limit)) + u"…";
}

std::u16string TextLines(std::u16string_view text) {
  std::u16string out;
  size_t start = 0;
  // At the last line `end` is text.size(), so `start` becomes size + 1 and the loop ends. The
  // empty piece between "\r" and "\n" is dropped by the check below.
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\n\r\f", start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string line = Collapse(text.substr(start, end - start));
    if (!line.empty()) {
      if (!out.empty()) out.push_back(u'\n');
      out += line;
    }
    start = end + 1;
  }
  return out;
}

std::u16string_view FirstLine(std::u16string_view text) {
  // Without a line feed, find gives npos and substr returns the whole text. The view points into
  // the caller's text.
  return text.substr(0, text.find(u'\n'));
}

int64_t CountOccurrences(std::u16string_view text, std::u16string_view word) {
  // An empty word would match without moving forward, so the loop below would never end.
  if (word.empty()) return 0;
  int64_t count = 0;
  for (size_t at = text.find(word); at != std::u16string_view::npos;
       at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

bool IsUtf8(std::string_view text) {
  // glibc's converter refuses every ill-formed sequence; the output is thrown away.
  IconvDescriptor cd("UTF-32LE", "UTF-8");
  // When no converter can be opened the answer is false, even for valid text.
  if (!cd.valid()) return false;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[1024];
  bool valid = true;
  while (in_left > 0 && valid) {
    char* out = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(cd.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
      // E2BIG only says that the buffer is full, so the loop goes on with the rest of the input
      // and a fresh buffer. Other errors, including a sequence cut off at the end, make the text
      // invalid.
      valid = errno == E2BIG;
    }
  }
  return valid;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // prevents that.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string EscapeControlCharacters(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Byte 0x1B becomes \x1B. The doubled backslash below keeps this apart from the same four
      // characters typed in the text.
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string WithoutBidiControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xE2' && i + 2 < text.size()) {
      auto second = static_cast<unsigned char>(text[i + 1]);
      auto third = static_cast<unsigned char>(text[i + 2]);
      bool embedding = second == 0x80 && third >= 0xAA && third <= 0xAE;  // U+202A-U+202E
      bool isolate = second == 0x81 && third >= 0xA6 && third <= 0xA9;    // U+2066-U+2069
      if (embedding || isolate) {
        // Together with the loop's own step this passes all three bytes: E2 80 AE (U+202E)
        // vanishes, while E2 80 8E (U+200E) is copied byte by byte.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// One pass over the input, so the ampersands it inserts are not escaped again. Text that is
// already escaped is: "&amp;" becomes "&amp;amp;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string PercentEncode(std::string_view text, std::string_view also_kept) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep both hex indexes within 0 to 15: "/" is 0x2F, giving hex[2] and hex[15]. A
  // percent sign becomes "%25" unless also_kept holds it.
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved || also_kept.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

std::string Fnv1aHex(std::string_view bytes) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // Sixteen digits, padded with zeros, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

}  // namespace trovano::host
