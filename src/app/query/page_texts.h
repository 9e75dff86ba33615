#pragma once
// The stored texts of the pages one answer reads (the re-ranking steps and the snippets), each
// read from the page cache once, and folded (HanLexicon::Folded) once for all who compare it;
// and their display texts, what a visitor is shown of them.
//
// The page cache writes its text in code page 936, so a character outside it (©, an emoji, a
// rare Han character) is stored as one "?" per UTF-16 unit. What it lost of a page is kept
// beside it (DisplayTexts, store/display_texts.h) and put back in Display(), which therefore has
// the stored text's length unit for unit: a place found in Stored() or Folded() is the same
// place in Display(). Ranking reads the stored text (it answers as it always did); whatever is
// shown comes from Display().
//
// Where a page's main text stands in its text is read once too (MainTexts, store/main_texts.h),
// for the snippets; and whether a page may hold a phrase is first asked of its filter of word
// pairs (WordPairs, store/word_pairs.h), which passes over most pages lacking the phrase
// without reading their texts.
//
// Threads: belongs to one query, as do the DataCacheReader and HostStore it reads through.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/query/corpus_statistics.h"
#include "app/query/phrase_match.h"
#include "app/store/host_store.h"
#include "app/text/han_lexicon.h"
#include "indexstore/index_web_manage.h"

namespace trovano::host {

class PageTexts {
 public:
  PageTexts(DataCacheReader& reader, HostStore& store, const CorpusStatistics& statistics,
            const HanLexicon& lexicon)
      : reader_(reader), store_(store), statistics_(statistics), lexicon_(lexicon) {}

  // The page's stored text.
  const std::u16string& Stored(int64_t page_id);
  // The same, folded.
  const std::u16string& Folded(int64_t page_id);
  // The folded text when it was folded already, else null.
  const std::u16string* FoldedIfDone(int64_t page_id) const;

  // The page's visible text as the page has it: the stored text with what the cache lost put
  // back, else (a page the cache holds whole, a data folder from before the mends were kept)
  // the stored text.
  const std::u16string& Display(int64_t page_id);
  // Display(page_id) folded when that was done already (it is the stored text, folded by
  // Folded), else null.
  const std::u16string* DisplayFoldedIfDone(int64_t page_id);

  // The spans of the page's main text in its stored (and display) text; empty when unknown.
  const std::vector<TextSpan>& MainSpans(int64_t page_id);

  // False when the page's text certainly does not hold the phrase (a pair of its neighbouring
  // words is missing from the page's filter); true when it may, and Folded must be read. The
  // filters are made from the stored text, unfolded: folding only lower-cases ASCII letters and
  // maps Han characters to Han characters, so the words of ASCII letters and digits of the
  // folded text are those of the stored text, lower-cased.
  bool MayHold(int64_t page_id, const PhraseMatcher& phrase);

 private:
  // The page's mended text, read once; null when nothing is mended.
  const std::u16string* Kept(int64_t page_id);

  DataCacheReader& reader_;
  HostStore& store_;
  const CorpusStatistics& statistics_;
  const HanLexicon& lexicon_;
  std::unordered_map<int64_t, std::u16string> stored_;
  std::unordered_map<int64_t, std::u16string> folded_;
  std::unordered_map<int64_t, std::optional<std::u16string>> kept_;
  std::unordered_map<int64_t, std::vector<TextSpan>> main_spans_;
};

}  // namespace trovano::host
