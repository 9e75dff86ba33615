/*
 * Small helpers for cleaning up URLs, page HTML and plain text, each a pure function of its
 * arguments. The HTML helpers search the raw markup and build no document tree. AttributeValues
 * finds tags with a regular expression and then reads the value out of each match by hand, and
 * TextLines relies on Collapse for the blanks within a line. Lengths and positions in the UTF-16
 * functions count code units.
 */
#include "app/text/text_util.h"

#include <cerrno>
#include <cstdio>

#include "shared/iconv_descriptor.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace trovano::host {

// Gives "" for anything but http and https. The fragment is dropped and the scheme lower-cased,
// while the host, path and query keep their case.
std::string CanonicalUrl(std::string_view url) {
  std::string lower = AsciiLower(url.substr(0, 8));
  size_t scheme_end;
  if (lower.rfind("http://", 0) == 0) {
    scheme_end = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    scheme_end = 8;
  } else {
    return {};
  }
  std::string result(url.substr(0, url.find('#')));
  for (size_t i = 0; i < scheme_end; ++i) result[i] = static_cast<char>(std::tolower(result[i]));
  size_t query = result.find('?', scheme_end);
  size_t path_end = query == std::string::npos ? result.size() : query;
  std::string out = result.substr(0, scheme_end);
  for (size_t i = scheme_end; i < path_end; ++i) {
    // Runs of slashes shrink to one in the path only: "a//b?u=//c" becomes "a/b?u=//c". The size
    // test keeps the scheme's own slashes from swallowing a slash that directly follows them.
    if (result[i] == '/' && !out.empty() && out.back() == '/' && out.size() > scheme_end) continue;
    out.push_back(result[i]);
  }
  out += result.substr(path_end);
  return out;
}

std::u16string Collapse(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  bool blank = false;
  for (char16_t c : text) {
    bool space = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v' ||
                 c == u'\u3000' || c == u'\u00A0' || c == 28;
    if (space) {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing blanks vanish and a run of them becomes one space.
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(u' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// The ellipsis comes on top of `limit`, so a clipped text is limit + 1 units long.
std::u16string Clip(std::u16string_view text, size_t limit) {
  if (text.size() <= limit) return std::u16string(text);
  return std::u16string(text.substr(0, limit)) + u"…";
}

// Gives what stands between the body tags, the whole input when there is no complete opening tag,
// and everything to the end when the closing tag is missing.
std::u16string BodyOf(std::u16string_view html) {
  // Only the page's side is lower-cased, so `needle` must be given in lower case.
  auto find_ci = [&](std::u16string_view needle, size_t from) -> size_t {
    for (size_t i = from; i + needle.size() <= html.size(); ++i) {
      bool same = true;
      for (size_t j = 0; j < needle.size() && same; ++j) {
        same = AsciiLower(html[i + j]) == needle[j];
      }
      if (same) return i;
    }
    return std::u16string_view::npos;
  };
  size_t open = find_ci(u"<body", 0);
  if (open == std::u16string_view::npos) return std::u16string(html);
  size_t start = html.find(u'>', open);
  if (start == std::u16string_view::npos) return std::u16string(html);
  size_t close = find_ci(u"</body", start);
  return std::u16string(html.substr(start + 1, close == std::u16string_view::npos
                                                   ? std::u16string_view::npos
                                                   : close - start - 1));
}

namespace {

// Narrower than the blanks of Collapse: U+00A0 and U+3000 do not count here.
bool IsRegexSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// True when the attribute `name` (lower-case ASCII) starts at text[at], in any case.
bool IsAttributeAt(std::u16string_view text, size_t at, std::u16string_view name) {
  // Nothing checks what follows the name: "hrefs" also passes for "href", and ReadAttributeValue
  // then refuses it because no "=" comes next.
  if (at + name.size() > text.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (AsciiLower(text[at + i]) != name[i]) return false;
  }
  return true;
}

// Reads `name = value` whose name (of `name_length` characters) starts at `at`; returns the
// value's end (npos when it is not one) and sets `value` to the unquoted value.
size_t ReadAttributeValue(std::u16string_view tag, size_t at, size_t name_length,
                          std::u16string_view* value) {
  size_t i = at + name_length;
  while (i < tag.size() && IsRegexSpace(tag[i])) ++i;
  if (i >= tag.size() || tag[i] != u'=') return std::u16string_view::npos;
  ++i;
  while (i < tag.size() && IsRegexSpace(tag[i])) ++i;
  if (i >= tag.size()) return std::u16string_view::npos;
  if (tag[i] == u'"' || tag[i] == u'\'') {
    size_t close = tag.find(tag[i], i + 1);
    if (close != std::u16string_view::npos) {
      *value = tag.substr(i + 1, close - i - 1);
      // The end lies past the closing quote while the value leaves both quotes out: for href="a"
      // the end is 8 and the value is a.
      return close + 1;
    }
  }  // an unclosed quote is read as part of an unquoted value, as the pattern does
  size_t end = i;
  while (end < tag.size() && !IsRegexSpace(tag[end]) && tag[end] != u'>') ++end;
  if (end == i) return std::u16string_view::npos;
  *value = tag.substr(i, end - i);
  return end;
}

}  // namespace

// `tag` and `attribute` go into the pattern unescaped, so they must be plain names, and
// `attribute` must be lower-case for IsAttributeAt. Values come back as written, with entities not
// decoded.
std::vector<std::u16string> AttributeValues(std::u16string_view html, std::u16string_view tag,
                                            std::u16string_view attribute) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  std::u16string pattern = u"<";
  pattern += tag;
  // The optional group lets other attributes stand before the wanted one, and [^>] keeps it from
  // running past a ">".
  pattern += u"\\s(?:[^>]*?\\s)?";
  pattern += attribute;
  pattern += u"\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)";
  re.Pattern(pattern);
  std::vector<std::u16string> values;
  re.Execute(html, [&](const Match& m) {
    // The match ends with the value; it belongs to the first attribute of that name (after
    // white space, so "data-href" is not an href) whose value ends exactly there.
    for (size_t at = 0; at < m.Value.size(); ++at) {
      std::u16string_view value;
      // The test at > 0 must come first, as it guards the look at the character before. A failed
      // read returns npos, which never equals the match's size.
      if (at > 0 && IsRegexSpace(m.Value[at - 1]) && IsAttributeAt(m.Value, at, attribute) &&
          ReadAttributeValue(m.Value, at, attribute.size(), &value) == m.Value.size()) {
        values.emplace_back(value);
        break;
      }
    }
    return true;
  });
  return values;
}

std::vector<std::u16string> HrefValues(std::u16string_view html, std::u16string_view tag) {
  return AttributeValues(html, tag, u"href");
}

// Each line is collapsed and empty ones are dropped, so the pair "\r\n" does not leave a gap:
// "a\r\n\n b  c" becomes "a\nb c".
std::u16string TextLines(std::u16string_view text) {
  std::u16string out;
  size_t start = 0;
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

// Without a line break find gives npos and the whole text is returned. The result is a view into
// `text`.
std::u16string_view FirstLine(std::u16string_view text) {
  return text.substr(0, text.find(u'\n'));
}

std::u16string FileNameOf(std::string_view url) {
  size_t scheme = url.find("://");
  // The search starts after "://", whose slashes would otherwise be taken for the start of the
  // path.
  size_t path_start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (path_start == std::string_view::npos) return {};
  std::string_view path = url.substr(path_start, url.find_first_of("?#", path_start) - path_start);
  // The path begins with a slash, so rfind always finds one; a path ending in a slash gives an
  // empty name.
  return U16(path.substr(path.rfind('/') + 1));
}

int64_t CountOccurrences(std::u16string_view text, std::u16string_view word) {
  // An empty word is found at every position without moving on, so the loop below would never end.
  if (word.empty()) return 0;
  int64_t count = 0;
  // Moving on by the whole word counts matches that do not overlap: "aa" occurs twice in "aaaa".
  for (size_t at = text.find(word); at != std::u16string_view::npos;
       at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

std::string Fnv1aHex(std::string_view bytes) {
  uint64_t hash = 1469598103934665603ULL;
  // Reading the bytes as unsigned keeps those from 0x80 up from being sign-extended into the upper
  // bits of the hash.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // Sixteen digits, padded with zeros, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// One pass over the input, so the "&" of an entity just written is not escaped again, but text
// that was already escaped is: "&lt;" becomes "&amp;lt;". Bytes of multi-byte UTF-8 characters
// match no case and pass through unchanged.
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

bool IsUtf8(std::string_view text) {
  // glibc's converter refuses every ill-formed sequence; the output is thrown away.
  IconvDescriptor cd("UTF-32LE", "UTF-8");
  // Without a converter every text is reported as not UTF-8, even an empty one.
  if (!cd.valid()) return false;
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[1024];
  bool valid = true;
  while (in_left > 0 && valid) {
    char* out = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(cd.get(), &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
      // E2BIG only says that the buffer is full: iconv has moved `in` and `in_left` on, and the
      // next round reuses the buffer. At four bytes a character it holds 256, so 600 ASCII letters
      // take three rounds. Any other error, including a sequence cut off at the end, makes the
      // text invalid.
      valid = errno == E2BIG;
    }
  }
  return valid;
}

}  // namespace trovano::host
