#pragma once
// What the site's owner learns from the server: each answered search recorded in the search
// log, the result a visitor opened (reported by the search page's and the widget's script),
// and the stats page.
//
// GET /api/opened?q=QUERY&url=ADDRESS&rank=N[&results=N] records that a result was opened; the
// widget, whose searches as the visitor types are not recorded, adds `results` so that the
// search is recorded with it. The answer is 204 whether or not it was recorded (a query or
// address that is empty, too long or not UTF-8 text, an address that is not http(s), a rank
// outside 1 to 1000 are dropped). A GET rather than a POST so that the server keeps refusing
// every request body; the scripts send it with keepalive and without credentials.
//
// GET /stats[?days=N][&format=json] shows the last N days (1 to 3650, by default 30) when the
// request carries the stats token, as the password of Basic authentication (any user name) or
// as "Authorization: Bearer TOKEN"; else 401 asking for it. The token never travels in the
// address, so neither the request log nor a browser's history holds it; it is compared in
// constant time. Without a token set, or without a search log, the page does not exist (404).
//
// Threads: every function may be called from several threads at once.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/analytics/search_log.h"
#include "app/query/search_service.h"
#include "app/serve/http_server.h"

namespace trovano::host {

struct OwnerTools {
  SearchLog* search_log = nullptr;        // null: nothing recorded
  std::filesystem::path search_log_file;  // what the stats page reads
  std::string stats_token;                // empty: no stats page
};

// Records an answered search (not one refused, nor an empty query).
void RecordSearch(const OwnerTools& tools, const SearchRequest& request,
                  const SearchAnswer& answer);

HttpResponse OpenedResult(const OwnerTools& tools, const HttpRequest& request);
HttpResponse StatsPage(const OwnerTools& tools, const HttpRequest& request);

// Whether `given` equals `token`, in a time that depends on neither.
bool TokenMatches(std::string_view given, std::string_view token);

// The token an Authorization header carries (Basic: the password; Bearer: the token), or "".
std::string AuthorizationToken(std::string_view header);

}  // namespace trovano::host
