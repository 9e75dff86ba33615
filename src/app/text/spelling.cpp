/*
 * Builds the near misses of a typed word and puts a chosen replacement back into the query.
 * Neither function keeps state. OneEditVariants accepts only lower-case letters, while ReplaceWord
 * ignores ASCII case, so a word lower-cased for the first is still found in the query as typed.
 */
#include "app/text/spelling.h"

#include <algorithm>
#include <unordered_set>

#include "shared/text.h"

namespace trovano::host {
namespace {

bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsAlnum(char c) {
  return IsAsciiAlnum(static_cast<unsigned char>(c));
}

}  // namespace

std::vector<std::string> OneEditVariants(std::string_view word) {
  std::vector<std::string> variants;
  if (word.size() < kShortestCorrectedWord || word.size() > kLongestCorrectedWord ||
      !std::all_of(word.begin(), word.end(), IsLower)) {
    return variants;
  }
  // Starting the set with the word itself drops edits that change nothing: swapping the two t's of
  // "letter" gives "letter" again.
  std::unordered_set<std::string> seen{std::string(word)};
  auto add = [&](std::string variant) {
    if (seen.insert(variant).second) variants.push_back(std::move(variant));
  };
  const std::string typed(word);
  for (size_t i = 0; i + 1 < typed.size(); ++i) {
    std::string swapped = typed;
    std::swap(swapped[i], swapped[i + 1]);
    add(std::move(swapped));
  }
  for (size_t i = 0; i < typed.size(); ++i) add(typed.substr(0, i) + typed.substr(i + 1));
  for (size_t i = 0; i < typed.size(); ++i) {
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string changed = typed;
      changed[i] = c;
      add(std::move(changed));
    }
  }
  // Here i also reaches typed.size(), which puts the added letter after the last one.
  for (size_t i = 0; i <= typed.size(); ++i) {
    for (char c = 'a'; c <= 'z'; ++c) add(typed.substr(0, i) + c + typed.substr(i));
  }
  return variants;
}

std::string ReplaceWord(std::string_view query, std::string_view word,
                        std::string_view replacement) {
  if (word.empty()) return std::string(query);
  for (size_t at = 0; at + word.size() <= query.size(); ++at) {
    const size_t end = at + word.size();
    // Only an ASCII letter or digit beside the match makes it part of a longer word: "cat" is
    // passed over in "cats" but found in "cat-flap".
    if ((at > 0 && IsAlnum(query[at - 1])) || (end < query.size() && IsAlnum(query[end]))) {
      continue;
    }
    bool same = true;
    for (size_t i = 0; same && i < word.size(); ++i)
      same = AsciiLower(query[at + i]) == AsciiLower(word[i]);
    if (!same) continue;
    std::string fitted(replacement);
    // Only the first letter is raised: "TABEL" with "table" gives "Table".
    if (!fitted.empty() && query[at] >= 'A' && query[at] <= 'Z' && IsLower(fitted[0])) {
      fitted[0] = static_cast<char>(fitted[0] - 'a' + 'A');
    }
    return std::string(query.substr(0, at)) + fitted + std::string(query.substr(end));
  }
  return std::string(query);
}

}  // namespace trovano::host
