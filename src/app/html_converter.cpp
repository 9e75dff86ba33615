#include "app/html_converter.h"

#include <algorithm>
#include <vector>

#include "app/decode.h"
#include "app/page_text.h"
#include "app/text_util.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

constexpr size_t kLongestLanguageTag = 35;

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One subtag of a language tag in its usual case; `first` is the language itself, `private_use`
// is true after a singleton ("x-..."), where everything stays lower-case.
std::string SubtagCase(std::string subtag, bool first, bool private_use) {
  subtag = AsciiLower(subtag);
  bool letters = std::all_of(subtag.begin(), subtag.end(), IsAsciiLetter);
  if (first || private_use || !letters) return subtag;
  if (subtag.size() == 2) {
    for (char& c : subtag) c = static_cast<char>(c - 'a' + 'A');
  } else if (subtag.size() == 4) {
    subtag[0] = static_cast<char>(subtag[0] - 'a' + 'A');
  }
  return subtag;
}

}  // namespace

std::string NormalizeLanguageTag(std::u16string_view raw) {
  std::u16string collapsed = Collapse(raw);
  if (collapsed.empty() || collapsed.size() > kLongestLanguageTag) return {};
  std::string tag;
  bool private_use = false;
  size_t start = 0;
  while (start <= collapsed.size()) {
    size_t end = collapsed.find_first_of(u"-_", start);
    if (end == std::u16string::npos) end = collapsed.size();
    std::u16string_view subtag = std::u16string_view(collapsed).substr(start, end - start);
    bool first = start == 0;
    if (subtag.empty() || subtag.size() > 8) return {};
    for (char16_t c : subtag) {
      if (!IsAsciiAlnum(c) || (first && !IsAsciiLetter(static_cast<char>(c)))) return {};
    }
    if (!first) tag.push_back('-');
    tag += SubtagCase(ToUtf8(subtag), first, private_use);
    private_use = private_use || (!first && subtag.size() == 1);
    start = end + 1;
  }
  return tag;
}

std::string HtmlLanguage(std::u16string_view html) {
  std::vector<std::u16string> values = AttributeValues(html, u"html", u"lang");
  return values.empty() ? std::string() : NormalizeLanguageTag(values.front());
}

PageFields HtmlConverter::Convert(const FetchedDocument& document) {
  if (LooksBinary(document.bytes)) {
    throw Error(ErrorNumber::kTypeMismatch, "binary content served as text");
  }
  std::u16string html = DecodePage(spider_, document.bytes, document.content_type);
  PageFields fields;
  fields.links = HrefValues(html, u"a");
  if (std::vector<std::u16string> bases = HrefValues(html, u"base"); !bases.empty()) {
    fields.base_href = std::move(bases.front());
  }
  // GetTitle drops character references; a title that holds any is read from its element (text
  // only, as a browser reads it) and decoded once: it is escaped again wherever it is shown.
  std::u16string_view title_element = TitleElement(html);
  fields.title = Collapse(title_element.find(u'&') != std::u16string_view::npos
                              ? DecodeCharacterReferences(title_element)
                              : spider_.GetTitle(html));
  fields.description = Collapse(DecodeCharacterReferences(spider_.GetDescription(html)));
  fields.main = Collapse(extraction_.Extract(html));
  fields.body = VisibleText(BodyOf(html));
  fields.language = HtmlLanguage(html);
  fields.keyword_text = std::move(html);
  return fields;
}

}  // namespace trovano::host
