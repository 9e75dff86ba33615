#pragma once
// The search page and the JSON API, answered by the event-driven HttpServer.
//
// Threads: SearchHandler's handler may be called from several threads at once (SearchService
// is thread-safe). Errors: bad arguments never fail a request; they get an answer that says why.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/query/search_service.h"
#include "app/serve/cors.h"
#include "app/serve/http_server.h"
#include "app/serve/owner_routes.h"
#include "app/text/language.h"

namespace trovano::host {

// The whole search page for an answer (or the empty form when `answer` is null), its interface
// in `ui`: the summary "11–20 of 38", the language filter when the matches are in more than one
// language, the results, and previous / next links (past the end: a link back to the last
// page). The empty form offers `examples`, each a link that searches for it. Every text that
// comes from a query or a crawled page is escaped.
std::string SearchPageHtml(const SearchAnswer* answer, int mode,
                           UiLanguage ui = UiLanguage::kEnglish,
                           const std::vector<std::string>& examples = {});

// The search page's one script element: its own file, which reports the result a visitor opens.
inline constexpr std::string_view kSearchPageScript = "<script src=\"/search.js\" defer></script>";

// The Content-Security-Policy of the search page: its own stylesheet, form and script (which
// reports the result a visitor opens to /api/opened) only.
inline constexpr const char* kSearchPagePolicy =
    "default-src 'none'; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// Answers GET / (search page), GET /search.css (its stylesheet), GET /api/search, and the
// widget's GET /widget.js and /widget.css (built into the program) from `service`, which must
// outlive the handler; 404 for any other path. Arguments: q, mode (0 to 2), page (1 to 1000),
// limit (1 to 500, JSON only), lang (a language tag: only pages in that language); a number
// outside its range is taken as the nearest bound, anything that is not a whole number as the
// default, a lang that is not a language tag as none. The Accept-Language header picks the
// search page's interface language and ranks the visitor's language first. Arguments that are
// not UTF-8 text get a 400 answer of the usual form whose message says so.
//
// The API and the widget's files carry the CORS headers `cors` gives; OPTIONS on them is a
// preflight, on any other path a 204 naming the methods.
//
// Every answer but a preflight's names the program and its version in the Server header.
//
// With `owner`: every answered search is recorded (the search page's, and the API's but for
// those sent while the visitor types), GET /api/opened records an opened result and GET /stats
// shows the stats page (owner_routes.h); /search.js is the search page's script.
HttpHandler SearchHandler(SearchService& service, CorsPolicy cors = {}, OwnerTools owner = {});
// What that handler answers to one request: for a server that picks the service per request.
HttpResponse AnswerSearchRequest(SearchService& service, const CorsPolicy& cors,
                                 const OwnerTools& owner, const HttpRequest& request);

}  // namespace trovano::host
