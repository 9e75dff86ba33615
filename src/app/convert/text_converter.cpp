/*
 * Turns a plain-text answer into page fields: it refuses binary bytes, decodes the rest, and
 * derives body, main text and title from the decoded text, in that order because the later ones
 * read the body.
 */
#include "app/convert/text_converter.h"

#include "app/base/text_util.h"
#include "app/base/web_address.h"
#include "app/convert/decode.h"
#include "shared/error.h"

namespace trovano::host {

PageFields PlainTextConverter::Convert(const FetchedDocument& document) {
  if (LooksBinary(document.bytes)) {
    throw Error(ErrorNumber::kTypeMismatch, "binary content served as text");
  }
  std::u16string text = DecodePage(spider_, document.bytes, document.content_type);
  PageFields fields;
  fields.body = TextLines(text);
  fields.main = Collapse(fields.body);
  fields.title = std::u16string(FirstLine(fields.body));
  if (fields.title.empty()) fields.title = FileNameOf(document.url);
  // Keywords get the decoded text with its original spacing, not the body. The move comes last
  // because `text` is empty or unspecified afterwards.
  fields.keyword_text = std::move(text);
  return fields;
}

}  // namespace trovano::host
