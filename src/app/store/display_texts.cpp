/*
 * Records where the cached form of a page's text differs from the text itself, and puts the lost
 * characters back on reading. Keep round-trips the text through the code page and stores the
 * differing runs with a fingerprint of the cached form; Mended applies them only to a cached text
 * with that same fingerprint.
 */
#include "app/store/display_texts.h"

#include "app/base/text_util.h"
#include "app/store/term_postings.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

std::string CachedFingerprint(std::u16string_view cached) {
  return Fnv1aHex(ToUtf8(cached));
}

// The mends' byte form: for each run of units the cache lost, a varint of the units between
// it and the run before, a varint of its UTF-8 length, then its UTF-8 bytes.
std::string MendsOf(std::u16string_view text, std::u16string_view cached) {
  // Both texts must have the same length, which Keep checks first. For "a©b" cached as "a?b" the
  // run starts at unit 1, so the mends are gap 1, length 2, then the two UTF-8 bytes of ©. A "?"
  // of the page's own matches the cache and makes no run.
  std::string mends;
  size_t end_of_last = 0;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == cached[at]) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && text[end] != cached[end]) ++end;
    const std::string run = ToUtf8(text.substr(at, end - at));
    PutVarint(&mends, at - end_of_last);
    PutVarint(&mends, run.size());
    mends += run;
    end_of_last = at = end;
  }
  return mends;
}

// `cached` with the mends put back; none when they do not fit it.
std::optional<std::u16string> Mend(std::u16string_view cached, std::string_view mends) {
  std::u16string text(cached);
  size_t at = 0, place = 0;
  try {
    while (at < mends.size()) {
      place += GetVarint(mends, &at);
      const uint64_t bytes = GetVarint(mends, &at);
      if (bytes > mends.size() - at) return std::nullopt;
      const std::u16string run = FromUtf8(mends.substr(at, bytes));
      at += bytes;
      // Places and run sizes count UTF-16 units, not bytes. Testing place first keeps the
      // subtraction from wrapping below zero.
      if (place > text.size() || run.size() > text.size() - place) return std::nullopt;
      text.replace(place, run.size(), run);
      place += run.size();
    }
  } catch (const Error&) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::u16string DisplayTexts::AsCached(std::u16string_view text) {
  return FromCodePage(ToCodePage(text));
}

bool DisplayTexts::Present() {
  // Only a found table is remembered; while it is absent each call looks again, so a table created
  // later is noticed.
  present_ = present_ || HasTable(statements_.database(), "page_texts");
  return present_;
}

std::u16string DisplayTexts::Keep(int64_t page_id, std::u16string_view text) {
  const std::u16string cached = AsCached(text);
  // Mends are placed unit by unit, so texts of unequal length cannot be mended. Either way a row
  // from an earlier text must go.
  if (cached == text || cached.size() != text.size()) {
    Remove(page_id);
    return cached;
  }
  auto put = statements_.Prepared(
      "INSERT OR REPLACE INTO page_texts(page_id, cached, mends) VALUES(?, ?, ?)");
  put->Bind(1, page_id).Bind(2, CachedFingerprint(cached)).BindBlob(3, MendsOf(text, cached)).Run();
  return cached;
}

std::optional<std::u16string> DisplayTexts::Mended(int64_t page_id, std::u16string_view cached) {
  if (!Present()) return std::nullopt;
  auto get = statements_.Prepared("SELECT cached, mends FROM page_texts WHERE page_id = ?");
  get->Bind(1, page_id);
  if (!get->Step() || get->Text(0) != CachedFingerprint(cached)) return std::nullopt;
  return Mend(cached, get->Blob(1));
}

void DisplayTexts::Remove(int64_t page_id) {
  if (!Present()) return;
  auto drop = statements_.Prepared("DELETE FROM page_texts WHERE page_id = ?");
  drop->Bind(1, page_id).Run();
}

}  // namespace trovano::host
