// Link and page filters: file types of a link's last segment and keyword tests.
#include <array>
#include <string>
#include <string_view>

#include "pageanalysis/spider.h"
#include "shared/text.h"

namespace trovano {
namespace {

using View = std::u16string_view;
constexpr size_t npos = View::npos;

// Types that hold text; a link whose last segment contains one is followed.
constexpr std::array<View, 8> kPageTypes = {u".txt", u".htm", u".shtm", u".xhtm",
                                            u".asp", u".php", u".jsp",  u".cgi"};
// Types that do not; a link whose last segment contains one is refused.
constexpr std::array<View, 27> kExcludedTypes = {
    u".css", u".doc", u".xls", u".pdf", u".ppt", u".rtf", u".xml", u".jpg",    u".gif",
    u".bmp", u".swf", u".flv", u".rar", u".zip", u".7z",  u".mid", u".mp3",    u".wma",
    u".wmv", u".rm",  u".mpg", u".avi", u".exe", u".dll", u".chm", u"mailto:", u"javascript:"};

// True when `lower` (lower-case ASCII) stands at `pos` of `text`, ASCII letters folded.
bool MatchesAt(View text, size_t pos, View lower) {
  if (lower.size() > text.size() - pos) return false;
  for (size_t k = 0; k < lower.size(); ++k) {
    if (AsciiLower(text[pos + k]) != lower[k]) return false;
  }
  return true;
}

// True when the segment, lower-cased, contains one of the lower-case types. Every type that
// begins with "." can only match at a "." of the segment, so those are tried at each "."
// alone; the others are searched everywhere. The same answer as searching for each type in
// the lower-cased segment, without building it.
template <size_t N>
bool ContainsType(View segment, const std::array<View, N>& types) {
  for (size_t dot = segment.find(u'.'); dot != npos; dot = segment.find(u'.', dot + 1)) {
    for (View type : types) {
      if (type.front() == u'.' && MatchesAt(segment, dot, type)) return true;
    }
  }
  for (View type : types) {
    if (type.front() == u'.') continue;
    for (size_t pos = 0; pos < segment.size(); ++pos) {
      if (MatchesAt(segment, pos, type)) return true;
    }
  }
  return false;
}

// The last segment of an absolute link: the text after its last "/", present only when the
// link has a "/" from its eighth character on (past "http://").
struct LastSegment {
  bool has_slash = false;
  View text;
};

LastSegment LastSegmentOf(View link) {
  constexpr size_t kPastScheme = 7;
  if (link.size() <= kPastScheme || link.find(u'/', kPastScheme) == npos) return {};
  return {true, link.substr(link.rfind(u'/') + 1)};
}

// The keyword test shared by the four keyword methods.
int32_t ContainsKeyword(View keywords, View text) {
  if (keywords.empty() || text.empty()) return 0;  // no keywords; nothing occurs in ""
  const std::u16string lower_text = AsciiLower(text);
  for (View keyword : SplitView(keywords, u'|')) {
    if (lower_text.find(AsciiLower(keyword)) != npos) return 1;
  }
  return 0;
}

}  // namespace

int32_t Spider::IncludeFileType(std::u16string_view Link) const {
  LastSegment last = LastSegmentOf(Link);
  if (!last.has_slash || last.text.find(u'.') == npos) return 1;
  return ContainsType(last.text, kPageTypes) ? 1 : 0;
}

int32_t Spider::ExcludeFileType(std::u16string_view Link) const {
  LastSegment last = LastSegmentOf(Link);
  if (!last.has_slash || last.text.find(u'.') == npos) return 0;
  return ContainsType(last.text, kExcludedTypes) ? 1 : 0;
}

int32_t Spider::IncludeLinkKeyword(std::u16string_view Keyword, std::u16string_view Link) const {
  return ContainsKeyword(Keyword, Link);
}

int32_t Spider::ExcludeLinkKeyword(std::u16string_view Keyword, std::u16string_view Link) const {
  return ContainsKeyword(Keyword, Link);
}

int32_t Spider::IncludePageKeyword(std::u16string_view Keyword, std::u16string_view Page) const {
  return ContainsKeyword(Keyword, Page);
}

int32_t Spider::ExcludePageKeyword(std::u16string_view Keyword, std::u16string_view Page) const {
  return ContainsKeyword(Keyword, Page);
}

}  // namespace trovano
