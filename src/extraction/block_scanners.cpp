#include "extraction/block_scanners.h"

#include <algorithm>

#include "shared/html_tags.h"
#include "shared/text.h"
#include "shared/unit_search.h"

namespace trovano::extraction {
namespace {

using View = std::u16string_view;
constexpr size_t npos = View::npos;

using html_tags::EndTagEnd;
using html_tags::IsSpace;
using html_tags::SkipSpaces;
using html_tags::WordAt;

// Position just after "<\s*name" at `pos`, or npos.
size_t StartTagNameEnd(View text, size_t pos, View name) {
  size_t p = SkipSpaces(text, pos + 1);
  return WordAt(text, p, name) ? p + name.size() : npos;
}

// Every end tag "<\s*/\s*name\s*>" of the text, in order. Each "<" is examined once and the
// blanks after it belong to it alone, so the whole scan is linear.
struct EndTags {
  std::vector<size_t> begin;
  std::vector<size_t> end;
};
EndTags FindEndTags(View text, View name) {
  EndTags tags;
  for (size_t c = FindUnit(text, u'<'); c != npos; c = FindUnit(text, u'<', c + 1)) {
    size_t end = EndTagEnd(text, c, name);
    if (end == npos) continue;
    tags.begin.push_back(c);
    tags.end.push_back(end);
  }
  return tags;
}

// Every "<table" (no blank after "<"): where the contents of an innermost table must stop.
std::vector<size_t> FindTableStarts(View text) {
  std::vector<size_t> starts;
  for (size_t c = FindUnit(text, u'<'); c != npos; c = FindUnit(text, u'<', c + 1)) {
    if (WordAt(text, c + 1, u"table")) starts.push_back(c);
  }
  return starts;
}

// The ">" closing an innermost-table start tag "\s+([^<>]+)>" whose blanks begin at `pos`,
// or npos: at least one blank, at least one more character, no "<" before the ">".
size_t AttributedStartTagEnd(View text, size_t pos) {
  if (pos >= text.size() || !IsSpace(text[pos])) return npos;
  size_t stop = text.find_first_of(u"<>", pos + 1);
  if (stop == npos || text[stop] != u'>' || stop < pos + 2) return npos;
  return stop;
}

}  // namespace

std::vector<Span> FindInnermostTables(View text) {
  // The lazy contents "(<(?!table)|[^<])*?" end at the first end tag after the start tag, and
  // only if no "<table" comes before it; otherwise this start tag opens no match.
  const EndTags end_tags = FindEndTags(text, u"table");
  const std::vector<size_t> table_starts = FindTableStarts(text);
  std::vector<Span> spans;
  size_t pos = 0;
  while (true) {
    size_t begin = FindUnit(text, u'<', pos);
    if (begin == npos) break;
    pos = begin + 1;
    size_t name_end = StartTagNameEnd(text, begin, u"table");
    if (name_end == npos) continue;
    size_t gt = AttributedStartTagEnd(text, name_end);
    if (gt == npos) continue;
    auto end_tag = std::lower_bound(end_tags.begin.begin(), end_tags.begin.end(), gt + 1);
    if (end_tag == end_tags.begin.end()) break;  // no end tag for this or any later start
    auto blocker = std::lower_bound(table_starts.begin(), table_starts.end(), gt + 1);
    if (blocker != table_starts.end() && *blocker < *end_tag) continue;
    size_t end = end_tags.end[end_tag - end_tags.begin.begin()];
    spans.push_back({begin, end});
    pos = end;
  }
  return spans;
}

std::vector<Span> FindElements(View text, View name) {
  std::vector<Span> spans;
  size_t pos = 0;
  while (true) {
    size_t begin = FindUnit(text, u'<', pos);
    if (begin == npos) break;
    size_t name_end = StartTagNameEnd(text, begin, name);
    if (name_end == npos) {
      pos = begin + 1;
      continue;
    }
    size_t gt = FindUnit(text, u'>', name_end);
    if (gt == npos) break;  // later start tags have no ">" after them either
    size_t end = npos;
    for (size_t c = FindUnit(text, u'<', gt + 1); c != npos; c = FindUnit(text, u'<', c + 1)) {
      end = EndTagEnd(text, c, name);
      if (end != npos) break;
    }
    if (end == npos) break;  // no end tag after this ">", nor after any later one
    spans.push_back({begin, end});
    pos = end;
  }
  return spans;
}

std::u16string ConcatenateSpans(View text, const std::vector<Span>& spans) {
  size_t total = 0;
  for (const Span& s : spans) total += s.end - s.begin;
  std::u16string out;
  out.reserve(total);
  for (const Span& s : spans) out.append(text.substr(s.begin, s.end - s.begin));
  return out;
}

std::u16string DeleteSpans(View text, const std::vector<Span>& spans) {
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const Span& s : spans) {
    out.append(text.substr(copied, s.begin - copied));
    copied = s.end;
  }
  out.append(text.substr(copied));
  return out;
}

std::u16string DeleteTags(View text) {
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (true) {
    size_t begin = FindUnit(text, u'<', copied);
    if (begin == npos) break;
    size_t end = FindUnit(text, u'>', begin + 1);
    if (end == npos) break;  // no later "<" has a ">" after it either
    out.append(text.substr(copied, begin - copied));
    copied = end + 1;
  }
  out.append(text.substr(copied));
  return out;
}

size_t CountOccurrences(View text, View word) {
  size_t count = 0;
  for (size_t p = FindText(text, word); p != npos; p = FindText(text, word, p + word.size())) {
    ++count;
  }
  return count;
}

}  // namespace trovano::extraction
