// Address handling: the site name of an address and links made absolute.
#include <algorithm>
#include <string>
#include <string_view>

#include "pageanalysis/spider.h"

namespace trovano {
namespace {

using View = std::u16string_view;
constexpr size_t npos = View::npos;
constexpr View kScheme = u"http://";

// Number of "." separated labels, counted as list elements.
size_t LabelCount(View text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), u'.')) + 1;
}

// True when the text contains one of the characters that mark a page name rather than a
// directory: "?", ".", "=" or "#".
bool HasPageMarker(View text) {
  return text.find_first_of(u"?.=#") != npos;
}

// The directory that relative links on the page `page` (without "http://") resolve against;
// it always ends with "/".
std::u16string BaseDirectory(View page) {
  size_t last_slash = page.rfind(u'/');
  if (last_slash == npos) return std::u16string(page) + u'/';
  if (last_slash + 1 == page.size()) return std::u16string(page);
  if (HasPageMarker(page.substr(last_slash + 1)))
    return std::u16string(page.substr(0, last_slash + 1));
  return std::u16string(page) + u'/';
}

// Non-overlapping occurrences of "../" anywhere in the link ("../" cannot overlap itself).
size_t ParentStepCount(View link) {
  size_t count = 0;
  for (size_t pos = link.find(u"../"); pos != npos; pos = link.find(u"../", pos + 3)) ++count;
  return count;
}

// Climbs `steps` directories up from `base` (which ends with "/"), stopping at the site, that
// is when a single "/" is left. Each step drops the last character and cuts after the last
// remaining "/", so each step removes exactly one "/". The base only shrinks, so the whole
// climb is linear in its length.
View ClimbDirectories(View base, size_t steps) {
  size_t slashes = static_cast<size_t>(std::count(base.begin(), base.end(), u'/'));
  for (size_t step = 0; step < steps && slashes != 1; ++step) {
    base.remove_suffix(1);
    size_t last_slash = base.rfind(u'/');
    // slashes > 1 and base ended with "/", so another "/" remains.
    base = base.substr(0, last_slash + 1);
    --slashes;
  }
  return base;
}

std::u16string Absolute(View a, View b = {}) {
  std::u16string out;
  out.reserve(kScheme.size() + a.size() + b.size());
  out += kScheme;
  out += a;
  out += b;
  return out;
}

}  // namespace

std::u16string Spider::GetDomain(std::u16string_view URL) const {
  View kept = URL.substr(0, URL.find(u'/'));
  if (kept.starts_with(u"www") && LabelCount(kept) >= 3)
    return std::u16string(kept.substr(kept.find(u'.') + 1));
  return std::u16string(kept);
}

std::u16string Spider::FormatURL(std::u16string_view URL, std::u16string_view Link) const {
  const View page = URL.starts_with(kScheme) ? URL.substr(kScheme.size()) : URL;
  if (Link == u"#" || Link == u"./") return u"";
  const std::u16string base = BaseDirectory(page);

  if (Link.starts_with(u"./")) return Absolute(base, Link.substr(2));
  if (Link.empty()) return u"";
  switch (Link.front()) {
    case u'/': {
      View site = View(base).substr(0, base.find(u'/') + 1);
      return Absolute(site, Link.substr(1));
    }
    case u'?': {
      size_t query = page.rfind(u'?');
      return Absolute(query == npos ? page : page.substr(0, query), Link);
    }
    case u'.': {
      size_t steps = ParentStepCount(Link);
      View rest = 3 * steps >= Link.size() ? View() : Link.substr(3 * steps);
      return Absolute(ClimbDirectories(base, steps), rest);
    }
    default:
      return Absolute(base, Link);
  }
}

}  // namespace trovano
