// The host's readers of page markup over any text: visible text, character references, the
// title element, the body, attribute values and the refresh address. Each looks at every
// character a bounded number of times, so a quadratic path shows as a time-out; what they give
// keeps its shape: visible text in lines with no empty one, decoding that never lengthens a
// text, views and values that lie within the page.
#include "app/convert/html_markup.h"
#include "app/convert/page_text.h"
#include "fuzz_common.h"

using namespace trovano;

namespace {

bool Within(std::u16string_view part, std::u16string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::TextOf(data, size);
  const std::u16string visible = host::VisibleText(html);
  FUZZ_CHECK(visible.find(u"\n\n") == std::u16string::npos);
  FUZZ_CHECK(visible.empty() || (visible.front() != u'\n' && visible.back() != u'\n'));
  const std::u16string decoded = host::DecodeCharacterReferences(html);
  FUZZ_CHECK(decoded.size() <= html.size());
  if (html.find(u'&') == std::u16string::npos) FUZZ_CHECK(decoded == html);
  FUZZ_CHECK(Within(host::TitleElement(html), html));
  FUZZ_CHECK(host::BodyOf(html).size() <= html.size());
  size_t total = 0;
  for (const auto& [tag, attribute] :
       {std::pair<std::u16string_view, std::u16string_view>{u"a", u"href"},
        {u"html", u"lang"},
        {u"base", u"href"}}) {
    for (const std::u16string& value : host::AttributeValues(html, tag, attribute)) {
      total += value.size();
    }
  }
  FUZZ_CHECK(total <= 3 * html.size());  // values of one kind never overlap
  FUZZ_CHECK(host::RefreshTarget(html).size() <= html.size());
  return 0;
}
