#pragma once
// The words of the search interface in English, simplified and traditional Chinese: one table
// for the server-rendered search page and the widget (which receives it as JSON inside
// widget.js), so both speak alike. Patterns hold named slots such as {first}.
//
// Thread safety: constant data and pure functions.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/text/language.h"

namespace trovano::host {

struct InterfaceText {
  const char* heading;        // page heading
  const char* placeholder;    // search box
  const char* button;         // submit button
  const char* all_words;      // mode 0
  const char* any_word;       // mode 1
  const char* range;          // {first} {last} {total}: the results shown
  const char* milliseconds;   // {ms}
  const char* words;          // before the words searched
  const char* not_indexed;    // before the words dropped
  const char* previous;       // pager
  const char* next;           // pager
  const char* past_end;       // {page} {pages}: a page past the last
  const char* last_page;      // the link back to the last page
  const char* language;       // the language filter's label
  const char* all_languages;  // no filter
  const char* no_results;     // nothing found
  const char* unavailable;    // the widget could not reach the API
  const char* pinned;         // a pinned page's mark
  const char* all_results;    // {total}: the widget's link to the whole answer
  const char* results;        // the result list's accessible name
  const char* did_you_mean;   // before the query with misspelt words mended
  const char* examples;       // before the empty page's example queries
};

// The table of one interface language.
const InterfaceText& TextFor(UiLanguage language);

// `pattern` with each "{name}" replaced by its value.
std::string Fill(std::string_view pattern,
                 std::initializer_list<std::pair<std::string_view, std::string>> values);

// Every language's table as JSON: {"en": {...}, "zh-CN": {...}, "zh-TW": {...}}, with the
// names of the languages as "language_names".
nlohmann::json InterfaceTextJson();

}  // namespace trovano::host
