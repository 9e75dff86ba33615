// Page text: title, meta description, plain text, half-width forms and central words.
#include <string>
#include <string_view>
#include <vector>

#include "pageanalysis/spider.h"
#include "shared/cleaning_chain.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace trovano {
namespace {

using View = std::u16string_view;

constexpr View kTitleElement = u"<\\s*title\\s*>([\\s\\S]*?)<\\s*/\\s*title\\s*>";
constexpr View kTitleTags = u"<\\s*title\\s*>|<\\s*/\\s*title\\s*>";

// A meta description with `name` before `content`, or `content` (a run without blanks or
// quotes) before `name`. The quote classes also accept "|", as they always have.
constexpr View kDescriptionElement =
    u"<\\s*meta\\s*name\\s*=\\s*[\"|']?\\s*description\\s*[\"|']?\\s*content\\s*=\\s*[\"|']?"
    u"\\s*([^\\s\"'>]*)|<\\s*meta\\s*content\\s*=\\s*[\"|']?\\s*([^\\s\"'>]*)\\s*[\"|']?\\s*name"
    u"\\s*=\\s*[\"|']?\\s*description";
// Everything of such a match but the content run.
constexpr View kDescriptionFrame =
    u"<\\s*meta\\s*name\\s*=\\s*[\"|']?\\s*description\\s*[\"|']?\\s*content\\s*=\\s*[\"|']?"
    u"\\s*|<\\s*meta\\s*content\\s*=\\s*[\"|']?\\s*|\\s*[\"|']?\\s*name\\s*=\\s*[\"|']?\\s*"
    u"description";

// Full-width ASCII forms: code page 936 codes A3A0..A3FF as signed character codes, and the
// distance from each to its ASCII character (A3A1 "！" -> 33 "!").
constexpr int32_t kFullWidthFirst = -23648;
constexpr int32_t kFullWidthLast = -23553;
constexpr int32_t kFullWidthToAscii = 23680;

// True when the lower-cased text contains `lower` (lower-case ASCII), without copying it.
bool ContainsIgnoringAsciiCase(View text, View lower) {
  if (lower.size() > text.size()) return false;
  for (size_t pos = 0; pos + lower.size() <= text.size(); ++pos) {
    size_t k = 0;
    while (k < lower.size() && AsciiLower(text[pos + k]) == lower[k]) ++k;
    if (k == lower.size()) return true;
  }
  return false;
}

// The text that an element pattern picks from a page: for each match in turn, the match with
// its frame (`frame_pattern`) removed, up to the first that is not empty. With no match the
// whole page is picked; when every match is empty, the empty string. One pattern object
// serves both patterns (building one costs more than scanning a page for the element).
std::u16string PickElementText(View html, View element_pattern, View frame_pattern) {
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  re.Pattern(element_pattern);
  const std::vector<Match> matches = re.Execute(html);
  if (matches.empty()) return std::u16string(html);
  re.Pattern(frame_pattern);
  std::u16string picked;
  for (const Match& match : matches) {
    picked = re.Replace(match.Value, u"");
    if (!picked.empty()) break;
  }
  return picked;
}

}  // namespace

std::u16string Spider::GetTitle(std::u16string_view HTML) const {
  if (HTML.empty()) return u"";
  return CleanHtml(PickElementText(HTML, kTitleElement, kTitleTags), CleaningForm::kText);
}

std::u16string Spider::GetDescription(std::u16string_view HTML) const {
  if (HTML.empty() || !ContainsIgnoringAsciiCase(HTML, u"description")) return u"";
  return CleanHtml(PickElementText(HTML, kDescriptionElement, kDescriptionFrame),
                   CleaningForm::kText);
}

std::u16string Spider::SBCToDBC(std::u16string_view Text) const {
  std::u16string out(Text);
  for (char16_t& c : out) {
    int32_t code = CharCode(c);
    if (code >= kFullWidthFirst && code <= kFullWidthLast) {
      c = static_cast<char16_t>(code + kFullWidthToAscii);
    }
  }
  return out;
}

std::u16string Spider::FiltrationHTMLCode(std::u16string_view Str) const {
  if (Str.empty()) return u"";
  return HtmlToPlainText(Str);
}

std::u16string Spider::GetCentralWord(std::u16string_view WordList,
                                      std::u16string_view Content) const {
  std::u16string out;
  if (Content.empty()) return out;  // no word, not even an empty one, occurs in ""
  bool first = true;
  for (View word : SplitView(WordList, u' ')) {
    if (Content.find(word) == View::npos) continue;
    if (!first) out += u' ';
    out += word;
    first = false;
  }
  return out;
}

}  // namespace trovano
