#pragma once
// The search page and the JSON API over cpp-httplib, and the small static server that serves
// the bundled sample site for the demo and the tests.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/search_service.h"

namespace httplib {
class Server;
}

namespace trovano::host {

// The answer as JSON: query, words, unknown_words, total, page, pages, seconds, message and
// results [{url, title, snippet, snippet_html, score, pinned}].
nlohmann::json AnswerJson(const SearchAnswer& answer);

// The whole search page for an answer (or the empty form when `answer` is null). Every text
// that comes from a query or a crawled page is escaped.
std::string SearchPageHtml(const SearchAnswer* answer, int mode);

// Registers GET / (search page) and GET /api/search on `server`.
void MountSearch(httplib::Server& server, SearchService& service);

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
