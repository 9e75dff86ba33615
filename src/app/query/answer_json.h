#pragma once
// The JSON form of a search answer, shared by `trovano search --json` and the web API, and the
// two forms of a snippet (plain text, and HTML with the matches in <mark>).
//
// Threads: pure functions. Errors: none; bytes that are not UTF-8 (a crawled page may hold
// them) become U+FFFD in the JSON text instead of failing.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/query/search_service.h"
#include "app/query/snippet.h"

namespace trovano::host {

// The JSON text of `value`, indented by `indent` spaces (-1: on one line).
std::string JsonText(const nlohmann::json& value, int indent = -1);

// The answer as JSON: query, words, unknown_words, searched, read {phrases, excluded,
// alternatives}, query_cut, total, page, pages, first, last,
// past_end, language, languages [{language, pages}], seconds, match_seconds, message and
// results [{url, title, snippet, snippet_html, snippet_parts [{text, mark}], language, score,
// pinned, page_id}].
nlohmann::json AnswerJson(const SearchAnswer& answer);

// The snippet as HTML: every part escaped, the highlighted ones inside <mark>.
std::string SnippetHtml(const std::vector<SnippetPart>& parts);
// The snippet's plain text.
std::string SnippetText(const std::vector<SnippetPart>& parts);

}  // namespace trovano::host
