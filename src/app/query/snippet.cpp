#include "app/query/snippet.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "shared/text.h"

namespace trovano::host {
namespace {

constexpr size_t kOccurrencesPerTerm = 256;
constexpr size_t kContextBefore = 24;
// A line this long that ends a sentence is taken as the lead of a page's text.
constexpr size_t kLeadLineCharacters = 24;

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool EndsSentence(std::u16string_view line) {
  while (!line.empty() && (line.back() == u' ' || line.back() == u'\u3000')) line.remove_suffix(1);
  if (line.empty()) return false;
  return std::u16string_view(u"。！？.!?…」』”\"").find(line.back()) != std::u16string_view::npos;
}

// Where the lead sentence of a text starts: the first line of kLeadLineCharacters or more that
// ends a sentence, else the start of the longest line.
size_t LeadStart(std::u16string_view text) {
  size_t longest_start = 0, longest = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (line.size() >= kLeadLineCharacters && EndsSentence(line)) return start;
    if (line.size() > longest) {
      longest = line.size();
      longest_start = start;
    }
    start = end + 1;
  }
  return longest_start;
}

// True when an occurrence of `term` at `at` is marked. An English term (the index's words are
// whole runs of ASCII letters and digits) only where a word starts: "merge" marks "Merge" and
// "merged", not the "merge" of "Unmerge", another word; a one-character term only as a word of
// its own: the 1 of "第 1 頁", not the 1 of 2021.
bool MarksAt(std::u16string_view text, size_t at, std::u16string_view term) {
  if (term.empty() || !IsAsciiAlnum(term[0])) return true;
  if (at > 0 && IsAsciiAlnum(text[at - 1])) return false;
  return term.size() > 1 || at + 1 >= text.size() || !IsAsciiAlnum(text[at + 1]);
}

}  // namespace

// One pass over the text: a character that starts no term (by a 64-bit filter of their first
// characters) is passed over at once, so the cost hardly grows with the number of terms.
std::vector<std::pair<size_t, size_t>> TermOccurrences(std::u16string_view folded,
                                                       const std::vector<std::u16string>& terms) {
  std::vector<std::pair<size_t, size_t>> hits;
  uint64_t first_characters = 0;
  for (const std::u16string& term : terms) {
    if (!term.empty()) first_characters |= uint64_t{1} << (term[0] & 63);
  }
  std::vector<size_t> next_allowed(terms.size(), 0);
  std::vector<size_t> found(terms.size(), 0);
  for (size_t i = 0; i < folded.size(); ++i) {
    if ((first_characters >> (folded[i] & 63) & 1) == 0) continue;
    for (size_t t = 0; t < terms.size(); ++t) {
      const std::u16string& term = terms[t];
      if (term.empty() || term[0] != folded[i] || i < next_allowed[t] ||
          found[t] == kOccurrencesPerTerm || folded.compare(i, term.size(), term) != 0) {
        continue;
      }
      hits.emplace_back(i, t);
      next_allowed[t] = i + term.size();
      ++found[t];
    }
  }
  return hits;
}

namespace {

using Hits = std::vector<std::pair<size_t, size_t>>;

// The marked occurrences of the terms: not the 1 inside 2021.
Hits MarkedOccurrences(std::u16string_view folded, const std::vector<std::u16string>& terms) {
  Hits hits = TermOccurrences(folded, terms);
  std::erase_if(hits, [&](const std::pair<size_t, size_t>& hit) {
    return !MarksAt(folded, hit.first, terms[hit.second]);
  });
  return hits;
}

// The hits that stand in one of the spans.
Hits HitsWithin(const Hits& hits, std::span<const TextSpan> spans) {
  Hits within;
  auto span = spans.begin();
  for (const auto& hit : hits) {
    while (span != spans.end() && span->end <= hit.first) ++span;
    if (span == spans.end()) break;
    if (span->start <= hit.first) within.push_back(hit);
  }
  return within;
}

// Where the run of hits with the most distinct terms within a window's span starts (the
// earliest on a tie).
size_t BestRunStart(const Hits& hits, size_t term_count, size_t width) {
  size_t best = hits.front().first, best_count = 0;
  std::vector<int> in_window(term_count, 0);
  size_t distinct = 0, left = 0;
  size_t span = width > kContextBefore * 2 ? width - kContextBefore * 2 : width / 2;
  for (size_t right = 0; right < hits.size(); ++right) {
    if (in_window[hits[right].second]++ == 0) ++distinct;
    while (hits[right].first - hits[left].first > span) {
      if (--in_window[hits[left].second] == 0) --distinct;
      ++left;
    }
    if (distinct > best_count) {
      best_count = distinct;
      best = hits[left].first;
    }
  }
  return best;
}

// The window's start for a run starting at `best`: a little context before it, moved to the
// start of its line when one begins shortly before.
size_t WindowStartAt(std::u16string_view folded, size_t best) {
  size_t start = best > kContextBefore ? best - kContextBefore : 0;
  // Never start inside an English word.
  while (start > 0 && start < best && IsAsciiAlnum(folded[start - 1])) ++start;
  size_t line = folded.rfind(u'\n', best);
  if (line != std::u16string_view::npos && line + 1 >= start) start = line + 1;
  return start;
}

// The spans as far as they lie within a text of `length` units (a text searched in part).
std::vector<TextSpan> ClippedTo(std::span<const TextSpan> spans, size_t length) {
  std::vector<TextSpan> clipped;
  for (const TextSpan& span : spans) {
    if (span.start >= length) break;
    clipped.push_back({span.start, std::min(span.end, length)});
  }
  return clipped;
}

// Where the window starts: the best run of occurrences in the main text, else in the whole
// text; with none, the lead sentence of the main text, else of the whole text.
size_t WindowStart(std::u16string_view folded, const std::vector<std::u16string>& terms,
                   size_t width, std::span<const TextSpan> spans) {
  const Hits hits = MarkedOccurrences(folded, terms);
  const std::vector<TextSpan> main = ClippedTo(spans, folded.size());
  if (!main.empty()) {
    const Hits in_main = HitsWithin(hits, main);
    if (!in_main.empty()) return WindowStartAt(folded, BestRunStart(in_main, terms.size(), width));
    if (hits.empty()) {
      const size_t from = main.front().start;
      return from + LeadStart(folded.substr(from, main.back().end - from));
    }
  }
  if (hits.empty()) return LeadStart(folded);
  return WindowStartAt(folded, BestRunStart(hits, terms.size(), width));
}

}  // namespace

std::vector<SnippetPart> MakeSnippet(std::u16string_view text, std::u16string_view folded,
                                     const std::vector<std::u16string>& terms, size_t width,
                                     std::span<const TextSpan> main) {
  std::vector<SnippetPart> parts;
  if (text.empty() || folded.size() != text.size()) return parts;
  size_t start = WindowStart(folded, terms, width, main);
  size_t end = std::min(text.size(), start + width);
  // Never cut a character written as two UTF-16 units (an emoji, a rare Han character).
  if (start > 0 && IsLowSurrogate(text[start])) --start;
  if (end < text.size() && IsLowSurrogate(text[end])) ++end;
  std::u16string plain;
  if (start > 0) plain = u"…";
  auto flush_plain = [&] {
    if (!plain.empty()) parts.push_back({ToUtf8(plain), false});
    plain.clear();
  };
  size_t i = start;
  while (i < end) {
    size_t best = 0;
    for (const auto& term : terms) {
      if (term.size() > best && folded.compare(i, term.size(), term) == 0 &&
          MarksAt(folded, i, term)) {
        best = term.size();
      }
    }
    if (best == 0) {
      plain.push_back(text[i] == u'\n' ? u' ' : text[i]);
      ++i;
      continue;
    }
    bool word_start = i == 0 || !IsAsciiAlnum(text[i - 1]);
    if (word_start && IsAsciiAlnum(text[i])) {
      while (i + best < text.size() && IsAsciiAlnum(text[i + best])) ++best;
    }
    flush_plain();
    parts.push_back({ToUtf8(text.substr(i, best)), true});
    i += best;
  }
  if (i < text.size()) plain += u"…";
  flush_plain();
  return parts;
}

std::vector<SnippetPart> MakeSnippet(std::u16string_view text,
                                     const std::vector<std::u16string>& terms, size_t width) {
  std::u16string folded = AsciiLower(text);
  std::vector<std::u16string> folded_terms;
  for (const auto& term : terms) folded_terms.push_back(AsciiLower(term));
  return MakeSnippet(text, folded, folded_terms, width);
}

}  // namespace trovano::host
