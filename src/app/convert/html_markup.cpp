#include "app/convert/html_markup.h"

#include "shared/regex.h"
#include "shared/text.h"

namespace trovano::host {

std::u16string BodyOf(std::u16string_view html) {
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

bool IsRegexSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// True when the attribute `name` (lower-case ASCII) starts at text[at], in any case.
bool IsAttributeAt(std::u16string_view text, size_t at, std::u16string_view name) {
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

std::vector<std::u16string> AttributeValues(std::u16string_view html, std::u16string_view tag,
                                            std::u16string_view attribute) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  std::u16string pattern = u"<";
  pattern += tag;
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

std::u16string CanonicalHref(std::u16string_view html) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  re.Pattern(u"<link\\s[^>]*>");
  std::u16string href;
  re.Execute(html, [&](const Match& m) {
    std::vector<std::u16string> rel = AttributeValues(m.Value, u"link", u"rel");
    if (rel.empty()) return true;
    bool canonical = false;
    for (const std::u16string& word : Split(AsciiLower(rel.front()), u' ')) {
      canonical = canonical || word == u"canonical";
    }
    std::vector<std::u16string> hrefs = HrefValues(m.Value, u"link");
    if (!canonical || hrefs.empty()) return true;
    href = std::move(hrefs.front());
    return false;
  });
  return href;
}

}  // namespace trovano::host
