/*
 * Runs one HTML answer through a fixed row of steps: refuse binary bytes, decode to UTF-16, then
 * read links, title, description, texts and language from that one decoded string. The limits are
 * checked between steps, and a throw there discards the fields gathered so far.
 */
#include "app/convert/html_converter.h"

#include <vector>

#include "app/base/text_util.h"
#include "app/convert/decode.h"
#include "app/convert/html_markup.h"
#include "app/convert/page_text.h"
#include "app/text/language.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {

std::string HtmlLanguage(std::u16string_view html) {
  // Values come in page order, so an <html> element without lang is passed over and the first one
  // that has it decides.
  std::vector<std::u16string> values = AttributeValues(html, u"html", u"lang");
  return values.empty() ? std::string() : NormalizeLanguageTag(values.front());
}

PageFields HtmlConverter::Convert(const FetchedDocument& document) {
  if (LooksBinary(document.bytes)) {
    throw Error(ErrorNumber::kTypeMismatch, "binary content served as text");
  }
  // Stands in when the caller gave no limits, so the steps below call Check without testing for
  // null.
  const AnalysisLimits none;
  const AnalysisLimits& limits = document.limits != nullptr ? *document.limits : none;
  std::u16string html = DecodePage(spider_, document.bytes, document.content_type);
  limits.Check();
  PageFields fields;
  fields.links = HrefValues(html, u"a");
  if (std::vector<std::u16string> bases = HrefValues(html, u"base"); !bases.empty()) {
    fields.base_href = std::move(bases.front());
  }
  fields.canonical_href = CanonicalHref(html);
  fields.refresh = RefreshTarget(html);
  limits.Check();
  // GetTitle drops character references; a title that holds any is read from its element (text
  // only, as a browser reads it) and decoded once: it is escaped again wherever it is shown.
  std::u16string_view title_element = TitleElement(html);
  // Decoding runs once only: "&amp;lt;" becomes "&lt;" and not "<".
  fields.title = Collapse(title_element.find(u'&') != std::u16string_view::npos
                              ? DecodeCharacterReferences(title_element)
                              : spider_.GetTitle(html));
  fields.description = Collapse(DecodeCharacterReferences(spider_.GetDescription(html)));
  limits.Check();
  fields.main = Collapse(extraction_.Extract(html));
  limits.Check();
  fields.body = VisibleText(BodyOf(html));
  limits.Check();
  fields.language = HtmlLanguage(html);
  // Moved last, because the steps above read html and title_element is a view into it.
  fields.keyword_text = std::move(html);
  return fields;
}

}  // namespace trovano::host
