#include "app/store/main_texts.h"

#include "app/store/term_postings.h"
#include "shared/error.h"

namespace trovano::host {
namespace {

// The spans' byte form: for each span, a varint of the units between it and the end of the
// span before, then a varint of its length.
std::string Encoded(const std::vector<TextSpan>& spans) {
  std::string bytes;
  size_t end_of_last = 0;
  for (const TextSpan& span : spans) {
    PutVarint(&bytes, span.start - end_of_last);
    PutVarint(&bytes, span.end - span.start);
    end_of_last = span.end;
  }
  return bytes;
}

// The spans, none when they do not decode or do not fit a text of `text_length` units.
std::optional<std::vector<TextSpan>> Decoded(std::string_view bytes, size_t text_length) {
  std::vector<TextSpan> spans;
  size_t at = 0, end_of_last = 0;
  try {
    while (at < bytes.size()) {
      const uint64_t gap = GetVarint(bytes, &at);
      const uint64_t length = GetVarint(bytes, &at);
      if (gap > text_length - end_of_last || length > text_length - end_of_last - gap) {
        return std::nullopt;
      }
      const size_t start = end_of_last + gap;
      spans.push_back({start, start + length});
      end_of_last = start + length;
    }
  } catch (const Error&) {
    return std::nullopt;
  }
  return spans;
}

}  // namespace

bool MainTexts::Present() {
  present_ = present_ || HasTable(statements_.database(), "page_main_texts");
  return present_;
}

void MainTexts::Keep(int64_t page_id, size_t text_length, const std::vector<TextSpan>& spans) {
  if (spans.empty()) {
    Remove(page_id);
    return;
  }
  auto put = statements_.Prepared(
      "INSERT OR REPLACE INTO page_main_texts(page_id, text_length, spans) VALUES(?, ?, ?)");
  put->Bind(1, page_id).Bind(2, static_cast<int64_t>(text_length)).BindBlob(3, Encoded(spans));
  put->Run();
}

std::optional<std::vector<TextSpan>> MainTexts::Spans(int64_t page_id, size_t text_length) {
  if (!Present()) return std::nullopt;
  auto get =
      statements_.Prepared("SELECT text_length, spans FROM page_main_texts WHERE page_id = ?");
  get->Bind(1, page_id);
  if (!get->Step() || get->Int(0) != static_cast<int64_t>(text_length)) return std::nullopt;
  return Decoded(get->Blob(1), text_length);
}

void MainTexts::Remove(int64_t page_id) {
  if (!Present()) return;
  auto drop = statements_.Prepared("DELETE FROM page_main_texts WHERE page_id = ?");
  drop->Bind(1, page_id).Run();
}

}  // namespace trovano::host
