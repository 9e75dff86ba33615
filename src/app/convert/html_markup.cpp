#include "app/convert/html_markup.h"

#include <algorithm>
#include <functional>
#include <optional>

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

// The value of the first attribute `name` of an element whose attributes start at the white
// space `space` and end at `close` (its first ">"): the first one after white space with a value,
// which may run past `close` when quoted. Returns the value's end, or npos when there is none.
size_t FindAttribute(std::u16string_view html, size_t space, size_t close, std::u16string_view name,
                     std::u16string_view* value) {
  for (size_t at = space + 1; at < close; ++at) {
    if (!IsRegexSpace(html[at - 1]) || !IsAttributeAt(html, at, name)) continue;
    size_t end = ReadAttributeValue(html, at, name.size(), value);
    if (end != std::u16string_view::npos) return end;
  }
  return std::u16string_view::npos;
}

// The address of a refresh's content ("0; url=next.html", "5,URL='a b.html'"), or "" when it
// names none: a delay of digits and dots, then ";" or ",", then the address, "url=" before it
// optional, in quotes or not.
std::u16string RefreshContentTarget(std::u16string_view content) {
  size_t at = 0;
  auto skip_space = [&] {
    while (at < content.size() && IsRegexSpace(content[at])) ++at;
  };
  skip_space();
  while (at < content.size() &&
         ((content[at] >= u'0' && content[at] <= u'9') || content[at] == u'.')) {
    ++at;
  }
  skip_space();
  if (at >= content.size() || (content[at] != u';' && content[at] != u',')) return {};
  ++at;
  skip_space();
  if (IsAttributeAt(content, at, u"url")) {
    size_t after = at + 3;
    while (after < content.size() && IsRegexSpace(content[after])) ++after;
    if (after < content.size() && content[after] == u'=') {
      at = after + 1;
      skip_space();
    }
  }
  std::u16string_view target = content.substr(at);
  if (!target.empty() && (target.front() == u'"' || target.front() == u'\'')) {
    size_t end = target.find(target.front(), 1);
    target =
        target.substr(1, end == std::u16string_view::npos ? std::u16string_view::npos : end - 1);
  }
  return std::u16string(Trim(target));
}

// The first ">" at or after a position, for positions that only grow: a page with no ">" after
// many elements is searched once, not once for each.
class NextClose {
 public:
  explicit NextClose(std::u16string_view html) : html_(html) {}
  size_t From(size_t at) {
    if (!searched_ || known_ < at) known_ = std::min(html_.find(u'>', at), html_.size());
    searched_ = true;
    return known_;
  }

 private:
  std::u16string_view html_;
  size_t known_ = 0;
  bool searched_ = false;
};

// The first "<tag" followed by white space at or after `from` (the tag in any case): the
// position of its white space, or npos.
size_t FindTagOpen(std::u16string_view html, std::u16string_view tag, size_t from) {
  for (size_t at = html.find(u'<', from); at != std::u16string_view::npos;
       at = html.find(u'<', at + 1)) {
    size_t space = at + 1 + tag.size();
    if (space < html.size() && IsRegexSpace(html[space]) && IsAttributeAt(html, at + 1, tag)) {
      return space;
    }
  }
  return std::u16string_view::npos;
}

}  // namespace

// An element's attributes run from the white space after its name to its first ">"; the value
// is the one of the first attribute of that name (after white space, so "data-href" is not an
// href) that has a value, which may run past that ">" when quoted. The search then goes on
// after the value. Each character is looked at a bounded number of times, whatever the page.
std::vector<std::u16string> AttributeValues(std::u16string_view html, std::u16string_view tag,
                                            std::u16string_view attribute) {
  std::vector<std::u16string> values;
  NextClose next_close(html);
  size_t from = 0;
  while (true) {
    size_t space = FindTagOpen(html, tag, from);
    if (space == std::u16string_view::npos) break;
    size_t close = next_close.From(space);
    std::u16string_view value;
    size_t end = FindAttribute(html, space, close, attribute, &value);
    if (end == std::u16string_view::npos) {
      from = close;
    } else {
      values.emplace_back(value);
      from = end;
    }
  }
  return values;
}

namespace {

// An element's attribute, found between the white space after its name and its first ">".
using ElementAttribute = std::function<bool(std::u16string_view name, std::u16string_view* value)>;

// The first <tag ...> element (in page order) for which `take` gives a value, or "". Each
// element's attributes are read between its name and its first ">".
std::u16string FirstElementValue(
    std::u16string_view html, std::u16string_view tag,
    const std::function<std::optional<std::u16string>(const ElementAttribute&)>& take) {
  NextClose next_close(html);
  for (size_t from = 0;;) {
    size_t space = FindTagOpen(html, tag, from);
    if (space == std::u16string_view::npos) return {};
    size_t close = next_close.From(space);
    from = close;
    ElementAttribute attribute = [&](std::u16string_view name, std::u16string_view* value) {
      return FindAttribute(html, space, close, name, value) != std::u16string_view::npos;
    };
    if (std::optional<std::u16string> value = take(attribute)) return *value;
  }
}

}  // namespace

namespace {

// The page without its <noscript> elements (to the end of the page when one is not closed).
std::u16string WithoutNoscript(std::u16string_view html) {
  const std::u16string lower = AsciiLower(html);
  std::u16string kept;
  size_t from = 0;
  for (size_t open = lower.find(u"<noscript"); open != std::u16string::npos;
       open = lower.find(u"<noscript", from)) {
    kept += html.substr(from, open - from);
    const size_t close = lower.find(u"</noscript", open);
    from = close == std::u16string::npos ? html.size() : close;
  }
  return kept += html.substr(from);
}

}  // namespace

// A refresh inside <noscript> is passed over: visitors' browsers run scripts and never read it
// (a help site sends every page's script-less reader to a page saying "enable JavaScript").
std::u16string RefreshTarget(std::u16string_view html) {
  const std::u16string without_noscript = WithoutNoscript(html);
  return FirstElementValue(without_noscript, u"meta", [](const ElementAttribute& attribute) {
    std::u16string_view equiv, content;
    if (!attribute(u"http-equiv", &equiv) || AsciiLower(Trim(equiv)) != u"refresh" ||
        !attribute(u"content", &content)) {
      return std::optional<std::u16string>();
    }
    return std::optional<std::u16string>(RefreshContentTarget(content));
  });
}

std::vector<std::u16string> HrefValues(std::u16string_view html, std::u16string_view tag) {
  return AttributeValues(html, tag, u"href");
}

std::u16string CanonicalHref(std::u16string_view html) {
  return FirstElementValue(html, u"link", [](const ElementAttribute& attribute) {
    std::u16string_view rel, href;
    bool canonical = false;
    if (attribute(u"rel", &rel)) {
      for (const std::u16string& word : Split(AsciiLower(rel), u' ')) {
        canonical = canonical || word == u"canonical";
      }
    }
    if (!canonical || !attribute(u"href", &href)) return std::optional<std::u16string>();
    return std::optional<std::u16string>(href);
  });
}

}  // namespace trovano::host
