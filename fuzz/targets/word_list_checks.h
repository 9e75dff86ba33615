#pragma once
// What every word list the segmenter answers must satisfy: words separated by exactly one blank
// with none at either end, every word at least two characters long and free of upper-case
// ASCII letters, and no word inside a word kept before it.
#include <vector>

#include "fuzz_common.h"

namespace trovano::fuzz {

inline void CheckWordList(std::u16string_view list) {
  if (list.empty()) return;
  FUZZ_CHECK(list.front() != u' ' && list.back() != u' ');
  std::vector<std::u16string_view> kept;
  for (std::u16string_view word : SplitView(list, u' ')) {
    FUZZ_CHECK(word.size() >= 2);
    for (char16_t c : word) FUZZ_CHECK(!(c >= u'A' && c <= u'Z'));
    for (std::u16string_view earlier : kept)
      FUZZ_CHECK(earlier.find(word) == std::u16string_view::npos);
    kept.push_back(word);
  }
}

}  // namespace trovano::fuzz
