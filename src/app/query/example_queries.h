#pragma once
// Example queries for an empty search page, drawn from the index: the words that the most
// pages hold in their titles. A word that more than half of the titles hold (the site's name)
// tells a visitor nothing and is left out, as are question and function words, single
// characters and numbers; a word must stand in two titles at least. Most titles first, then
// the word met first, so the examples of one index are always the same.
//
// Thread safety: a pure function.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/text/term_analyzer.h"

namespace trovano::host {

// `titles` are the pages' titles (UTF-8); `groups_of` cuts a text as a query is cut.
std::vector<std::string> ExampleQueries(
    const std::vector<std::string>& titles,
    const std::function<std::vector<QueryGroup>(std::u16string_view)>& groups_of, size_t count);

}  // namespace trovano::host
