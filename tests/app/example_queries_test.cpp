// The empty search page's example queries: the words most titles hold, the site's name (in
// more than half of them), function words, single characters and numbers left out.
#include <gtest/gtest.h>

#include "app/query/example_queries.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

// Cuts at blanks, as a query cutter would cut these titles; "the" and "of" are function words.
std::vector<QueryGroup> Words(std::u16string_view title) {
  std::vector<QueryGroup> groups;
  for (const std::u16string& word : Split(title, u' ')) {
    if (word.empty()) continue;
    QueryGroup group;
    group.shown = word;
    group.optional = word == u"the" || word == u"of";
    groups.push_back(group);
  }
  return groups;
}

TEST(ExampleQueriesTest, WordsOfManyTitlesButNotTheSitesName) {
  const std::vector<std::string> titles = {
      "the harbour tides - port",    "the harbour ferries - port",
      "ferries of 2024 - port",      "harbour cranes - port",
      "a tides table - port",        "cranes - port",
      "harbour 2024 ferries - port", "dock - port"};
  EXPECT_EQ(ExampleQueries(titles, Words, 3),
            (std::vector<std::string>{"harbour", "ferries", "tides"}));
  EXPECT_EQ(ExampleQueries(titles, Words, 10),
            (std::vector<std::string>{"harbour", "ferries", "tides", "cranes"}));
  EXPECT_TRUE(ExampleQueries({"one title - port"}, Words, 5).empty());
}

}  // namespace
}  // namespace trovano::host
