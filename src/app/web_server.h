#pragma once
// The search page and the JSON API (answered by the event-driven HttpServer), and the small
// static server over cpp-httplib that serves the bundled sample site for the demo and the tests.
//
// Threads: SearchHandler's handler may be called from several threads at once (SearchService
// is thread-safe). Errors: bad arguments never fail a request; they get an answer that says why.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/http_server.h"
#include "app/search_service.h"

namespace httplib {
class Server;
}

namespace trovano::host {

// True when `text` is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

// The JSON text of `value`; bytes that are not UTF-8 (a crawled page may hold them) become
// U+FFFD instead of failing.
std::string JsonText(const nlohmann::json& value, int indent = -1);

// The answer as JSON: query, words, unknown_words, total, page, pages, seconds, message and
// results [{url, title, snippet, snippet_html, score, pinned}].
nlohmann::json AnswerJson(const SearchAnswer& answer);

// The whole search page for an answer (or the empty form when `answer` is null). Every text
// that comes from a query or a crawled page is escaped.
std::string SearchPageHtml(const SearchAnswer* answer, int mode);

// The Content-Security-Policy of the search page: its own stylesheet and form only.
inline constexpr const char* kSearchPagePolicy =
    "default-src 'none'; style-src 'self'; form-action 'self'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Answers GET / (search page), GET /search.css (its stylesheet) and GET /api/search from
// `service`, which must outlive the handler; 404 for any other path. Arguments: q, mode (0 to
// 2), page (1 to 1000), limit (1 to 500, JSON only); a number outside its range is taken as
// the nearest bound, anything that is not a whole number as the default. Arguments that are
// not UTF-8 text get a 400 answer of the usual form whose message says so.
HttpHandler SearchHandler(SearchService& service);

// Serves `root` as a static site: files by extension type, "_redirects" lines "PATH STATUS
// TARGET" as redirects, 404 for everything else. Never serves outside `root`.
void MountStaticSite(httplib::Server& server, const std::filesystem::path& root);

// A server running on its own thread until destroyed; port 0 picks a free port.
class BackgroundServer {
 public:
  BackgroundServer(std::unique_ptr<httplib::Server> server, const std::string& host, int port);
  ~BackgroundServer();
  int port() const { return port_; }
  std::string base_url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string host_;
  int port_;
};

// Starts the sample site server on 127.0.0.1 (port 0 = any free port).
std::unique_ptr<BackgroundServer> ServeStaticSite(const std::filesystem::path& root, int port = 0);

}  // namespace trovano::host
