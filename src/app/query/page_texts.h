#pragma once
// The stored texts of the pages one answer reads (the re-ranking steps and the snippets), each
// read from the page cache once, and folded (HanLexicon::Folded) once for all who compare it.
//
// Threads: belongs to one query, as does the DataCacheReader it reads through.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/query/corpus_statistics.h"
#include "app/text/han_lexicon.h"
#include "indexstore/index_web_manage.h"

namespace trovano::host {

class PageTexts {
 public:
  PageTexts(DataCacheReader& reader, const CorpusStatistics& statistics, const HanLexicon& lexicon)
      : reader_(reader), statistics_(statistics), lexicon_(lexicon) {}

  // The page's stored text.
  const std::u16string& Stored(int64_t page_id);
  // The same, folded.
  const std::u16string& Folded(int64_t page_id);
  // The folded text when it was folded already, else null.
  const std::u16string* FoldedIfDone(int64_t page_id) const;

 private:
  DataCacheReader& reader_;
  const CorpusStatistics& statistics_;
  const HanLexicon& lexicon_;
  std::unordered_map<int64_t, std::u16string> stored_;
  std::unordered_map<int64_t, std::u16string> folded_;
};

}  // namespace trovano::host
