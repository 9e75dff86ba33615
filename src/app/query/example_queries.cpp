/*
 * Counts in how many titles each telling word stands, keeps the words of middling count, and
 * returns the commonest as UTF-8. The counting map has no order of its own, so a list of words as
 * first met carries the order through the filter and the stable sort.
 */
#include "app/query/example_queries.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "shared/text.h"

namespace trovano::host {
namespace {

bool SaysSomething(const QueryGroup& group) {
  if (group.optional || group.shown.size() < 2) return false;
  // Only ASCII digits are refused: "2024" fails, "mp3" passes.
  return std::any_of(group.shown.begin(), group.shown.end(),
                     [](char16_t c) { return !(c >= u'0' && c <= u'9'); });
}

}  // namespace

std::vector<std::string> ExampleQueries(
    const std::vector<std::string>& titles,
    const std::function<std::vector<QueryGroup>(std::u16string_view)>& groups_of, size_t count) {
  std::unordered_map<std::u16string, size_t> titles_holding;
  std::vector<std::u16string> first_seen;
  for (const std::string& title : titles) {
    // A set, so that a title repeating a word counts once for it.
    std::set<std::u16string> words;
    for (const QueryGroup& group : groups_of(FromUtf8(title))) {
      if (SaysSomething(group)) words.insert(group.shown);
    }
    for (const std::u16string& word : words) {
      if (titles_holding[word]++ == 0) first_seen.push_back(word);
    }
  }
  std::vector<std::u16string> chosen;
  for (const std::u16string& word : first_seen) {
    const size_t held = titles_holding[word];
    // Of 10 titles a word must be in 2 to 5; with fewer than 4 titles no word can pass.
    if (held >= 2 && held * 2 <= titles.size()) chosen.push_back(word);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [&](const auto& a, const auto& b) {
    return titles_holding[a] > titles_holding[b];
  });
  if (chosen.size() > count) chosen.resize(count);
  std::vector<std::string> examples;
  for (const std::u16string& word : chosen) examples.push_back(ToUtf8(word));
  return examples;
}

}  // namespace trovano::host
