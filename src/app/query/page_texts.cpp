/*
 * Fills one query's caches on demand: each accessor looks in its own map and on a miss derives the
 * value, mostly from the stored text, which is therefore read first. Nothing is erased, and an
 * unordered_map does not move its elements when it grows, so returned references last as long as
 * the object.
 */
#include "app/query/page_texts.h"

#include <algorithm>

namespace trovano::host {

const std::u16string& PageTexts::Stored(int64_t page_id) {
  auto known = stored_.find(page_id);
  if (known != stored_.end()) return known->second;
  const PageStatistics* page = statistics_.Find(page_id);
  // A page without statistics is read with block 0.
  std::u16string text =
      reader_.Read(static_cast<int32_t>(page_id), static_cast<int32_t>(page ? page->block : 0));
  return stored_.emplace(page_id, std::move(text)).first->second;
}

const std::u16string& PageTexts::Folded(int64_t page_id) {
  auto known = folded_.find(page_id);
  if (known != folded_.end()) return known->second;
  return folded_.emplace(page_id, lexicon_.Folded(Stored(page_id))).first->second;
}

const std::u16string* PageTexts::FoldedIfDone(int64_t page_id) const {
  auto known = folded_.find(page_id);
  return known == folded_.end() ? nullptr : &known->second;
}

}  // namespace trovano::host

namespace trovano::host {

const std::u16string* PageTexts::Kept(int64_t page_id) {
  auto known = kept_.find(page_id);
  if (known == kept_.end()) {
    // A page with nothing mended is remembered as an empty optional, so it is not asked for again.
    known = kept_.emplace(page_id, store_.display_texts().Mended(page_id, Stored(page_id))).first;
  }
  return known->second ? &*known->second : nullptr;
}

const std::u16string& PageTexts::Display(int64_t page_id) {
  const std::u16string* kept = Kept(page_id);
  return kept ? *kept : Stored(page_id);
}

const std::u16string* PageTexts::DisplayFoldedIfDone(int64_t page_id) {
  // A mended text differs from the stored one, so the folded stored text cannot stand for it. The
  // first call for a page may read its text.
  return Kept(page_id) ? nullptr : FoldedIfDone(page_id);
}

const std::vector<TextSpan>& PageTexts::MainSpans(int64_t page_id) {
  auto known = main_spans_.find(page_id);
  if (known != main_spans_.end()) return known->second;
  std::optional<std::vector<TextSpan>> spans =
      store_.main_texts().Spans(page_id, Stored(page_id).size());
  return main_spans_.emplace(page_id, spans ? std::move(*spans) : std::vector<TextSpan>())
      .first->second;
}

bool PageTexts::MayHold(int64_t page_id, const PhraseMatcher& phrase) {
  if (phrase.word_pair_keys().empty()) return true;
  const std::optional<std::string> filter = store_.word_pairs().Filter(page_id);
  // Without a filter nothing can be ruled out; with one, a single missing pair is enough.
  if (!filter) return true;
  return std::all_of(phrase.word_pair_keys().begin(), phrase.word_pair_keys().end(),
                     [&](uint64_t key) { return MayHoldWordPair(*filter, key); });
}

}  // namespace trovano::host
