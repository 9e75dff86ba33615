#pragma once
// The search a request asks for, read from its arguments as the search page and the JSON API
// read them: `q` the query, `mode` (0 all words, 1 any word, 2 neighbouring pairs), `page`,
// `limit` (the API's results a page), `lang` the language filter, `typing=1` a visitor still
// typing, and the visitor's language from Accept-Language. Bad values never fail a request: a
// number outside its range is the nearest bound (however many digits it has), anything else
// the default.
//
// Threads: pure functions. Errors: none thrown; arguments that are not UTF-8 are reported by
// NotUtf8Message for the caller to answer 400.

#include <cstdint>
#include <string_view>

#include "app/query/search_service.h"
#include "app/serve/http_request.h"

namespace trovano::host {

// The integer argument `name` within [low, high]: a number outside is taken as the nearest
// bound, anything that is not a whole number as `fallback`.
int64_t IntParam(const HttpRequest& request, std::string_view name, int64_t fallback, int64_t low,
                 int64_t high);

// Null when every argument name and value is UTF-8 text, else the message that says not.
const char* NotUtf8Message(const HttpRequest& request);

// Where the request came: the search page shows 10 results a page; the API reads `limit`
// (1 to kMaxPerPage, 10 by default).
enum class SearchSurface { kPage, kApi };

SearchRequest ReadSearchRequest(const HttpRequest& request, SearchSurface surface);

}  // namespace trovano::host
