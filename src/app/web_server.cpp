/*
 * Turns a SearchAnswer into JSON or a search page, and sets up cpp-httplib servers for searching
 * and for static files. On the search side, query arguments are limited to integer ranges and
 * handed to SearchService, and the answer goes through SearchPageHtml for "/" or AnswerJson for
 * "/api/search"; both draw on the same snippet helpers. On the static side, a request is tried
 * against a redirect table read at mount time, then resolved to a file under the root.
 * ServeStaticSite mounts these routes first and then gives the server to a BackgroundServer, which
 * binds the port, listens on its own thread and joins that thread when destroyed.
 */
#include "app/web_server.h"

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/text_util.h"
#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// Each part is escaped on its own before the mark element goes round it, so the only markup in the
// result is what this function adds. Escaping the joined string instead would destroy the
// highlighting.
std::string SnippetHtml(const std::vector<SnippetPart>& parts) {
  std::string html;
  for (const SnippetPart& part : parts) {
    if (part.highlighted) {
      html += "<mark>" + HtmlEscape(part.text) + "</mark>";
    } else {
      html += HtmlEscape(part.text);
    }
  }
  return html;
}

// Joins the parts unescaped and without highlighting, for JSON clients that want plain text; it
// must not be put into HTML as it is.
std::string SnippetText(const std::vector<SnippetPart>& parts) {
  std::string text;
  for (const SnippetPart& part : parts) text += part.text;
  return text;
}

// Percent-encodes byte by byte, so a UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9", where C3 >> 4 is 12, the digit C, and C3 & 15 is 3. The loop variable must be
// unsigned: a negative char would be invalid for isalnum and would index outside the digit table.
std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Copied unescaped into the page's style element, since browsers do not decode entities there.
constexpr const char* kStyle = R"css(
body{font-family:system-ui,"Noto Sans CJK SC","Microsoft YaHei",sans-serif;margin:0;color:#222;background:#fafafa}
header{background:#1f4e79;color:#fff;padding:18px 24px}header h1{margin:0;font-size:22px}
form{margin:14px 0 0}input[type=search]{width:min(520px,70vw);padding:8px;font-size:16px;border:0;border-radius:4px}
button{padding:8px 16px;font-size:16px;border:0;border-radius:4px;background:#f0b429;cursor:pointer}
.modes{margin-top:8px;font-size:14px}.modes label{margin-right:14px}
main{padding:8px 24px;max-width:860px}.meta{color:#666;font-size:14px;margin:10px 0}
.hit{margin:18px 0}.hit a.title{font-size:18px;color:#1a0dab;text-decoration:none}.hit a.title:hover{text-decoration:underline}
.url{color:#006621;font-size:13px;word-break:break-all}.snippet{font-size:14px;line-height:1.5}
mark{background:#ffe58f;padding:0 1px}.pin{font-size:12px;background:#1f4e79;color:#fff;border-radius:3px;padding:1px 5px;margin-left:6px}
.pager a,.pager span{margin-right:8px}.message{color:#a33}
)css";

}  // namespace

nlohmann::json AnswerJson(const SearchAnswer& answer) {
  // Created explicitly as an array so that an answer without hits gives [] and not null.
  nlohmann::json results = nlohmann::json::array();
  for (const SearchHit& hit : answer.hits) {
    results.push_back({{"url", hit.url},
                       {"title", hit.title},
                       {"snippet", SnippetText(hit.snippet)},
                       {"snippet_html", SnippetHtml(hit.snippet)},
                       {"score", hit.score},
                       {"pinned", hit.pinned},
                       {"page_id", hit.page_id}});
  }
  return {{"query", answer.query},
          {"words", answer.words},
          {"unknown_words", answer.unknown_words},
          {"query_cut", answer.query_cut},
          {"total", answer.total},
          {"page", answer.page},
          {"pages", answer.pages},
          {"seconds", answer.seconds},
          {"match_seconds", answer.match_seconds},
          {"message", answer.message},
          {"results", results}};
}

// The query goes back into the title and the search box, and both query and mode into the pager
// links, so turning pages keeps the same search.
std::string SearchPageHtml(const SearchAnswer* answer, int mode) {
  std::string query = answer != nullptr ? answer->query : "";
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
       << "<title>" << (query.empty() ? "" : HtmlEscape(query) + " - ") << "Trovano search</title>"
       << "<style>" << kStyle << "</style></head><body>\n<header><h1>Trovano site search</h1>"
       << "<form action=\"/\" method=\"get\" id=\"search\">"
       << "<input type=\"search\" name=\"q\" id=\"q\" autofocus value=\"" << HtmlEscape(query)
       << "\" placeholder=\"搜索 / 搜尋 / search\"> <button type=\"submit\">搜索 Search</button>"
       << "<div class=\"modes\"><label><input type=\"radio\" name=\"mode\" value=\"0\""
       << (mode == 0 ? " checked" : "") << "> all words 全部词</label>"
       << "<label><input type=\"radio\" name=\"mode\" value=\"1\"" << (mode == 1 ? " checked" : "")
       << "> any word 任一词</label></div></form></header>\n<main>\n";
  if (answer != nullptr) {
    // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 =
    // 13.1, shown as 13.
    html << "<p class=\"meta\" id=\"summary\">" << answer->total << " pages, "
         << static_cast<int64_t>(answer->seconds * 1000.0 + 0.5) << " ms";
    if (!answer->words.empty()) {
      html << " &middot; words:";
      for (const auto& w : answer->words) html << " <b>" << HtmlEscape(w) << "</b>";
    }
    if (!answer->unknown_words.empty()) {
      html << " &middot; not in the index:";
      for (const auto& w : answer->unknown_words) html << " <s>" << HtmlEscape(w) << "</s>";
    }
    // The flag only says that the query was cut; the 25 is fixed in this text and must be kept in
    // step with the limit by hand.
    if (answer->query_cut) html << " &middot; only the first 25 characters were searched";
    html << "</p>\n";
    if (!answer->message.empty()) {
      html << "<p class=\"message\">" << HtmlEscape(answer->message) << "</p>\n";
    }
    html << "<div id=\"results\">\n";
    for (const SearchHit& hit : answer->hits) {
      html << "<div class=\"hit\"><a class=\"title\" href=\"" << HtmlEscape(hit.url) << "\">"
           << HtmlEscape(hit.title) << "</a>"
           << (hit.pinned ? "<span class=\"pin\">pinned</span>" : "") << "<div class=\"url\">"
           << HtmlEscape(hit.url) << "</div><div class=\"snippet\">" << SnippetHtml(hit.snippet)
           << "</div></div>\n";
    }
    html << "</div>\n";
    if (answer->pages > 1) {
      html << "<div class=\"pager\">";
      for (int64_t p = 1; p <= answer->pages; ++p) {
        if (p == answer->page) {
          html << "<span>" << p << "</span>";
        } else {
          // Two layers of encoding, in this order: UrlEncode keeps a query such as "a&b" in one
          // argument ("a%26b"), then HtmlEscape fits the result to the attribute.
          html << "<a href=\"/?q=" << HtmlEscape(UrlEncode(query)) << "&amp;mode=" << mode
               << "&amp;page=" << p << "\">" << p << "</a>";
        }
      }
      html << "</div>\n";
    }
  }
  html << "</main></body></html>\n";
  return html.str();
}

namespace {

// With the range 1 to 1000, "5000" gives 1000 and "-3" gives 1. Text without a leading number, or
// a number too large for int, makes stoi throw and gives the fallback, not the nearest bound.
int ParamInt(const httplib::Request& request, const char* name, int fallback, int low, int high) {
  if (!request.has_param(name)) return fallback;
  try {
    return std::clamp(std::stoi(request.get_param_value(name)), low, high);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// The handlers capture the service by reference and httplib runs them on its worker threads, so
// the service must outlive the server and accept concurrent calls.
void MountSearch(httplib::Server& server, SearchService& service) {
  // Headers and body go out in separate writes; without this, Nagle's algorithm holds the
  // body until the client's delayed acknowledgement, some 40 ms per answer.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  server.Get("/", [&service](const httplib::Request& request, httplib::Response& response) {
    int mode = ParamInt(request, "mode", 0, 0, 2);
    std::string query = request.has_param("q") ? request.get_param_value("q") : "";
    // Without a query the service is not called and the bare form is shown.
    if (query.empty()) {
      response.set_content(SearchPageHtml(nullptr, mode), "text/html; charset=utf-8");
      return;
    }
    SearchAnswer answer = service.Search({query, mode, ParamInt(request, "page", 1, 1, 1000), 10});
    response.set_content(SearchPageHtml(&answer, mode), "text/html; charset=utf-8");
  });
  server.Get(
      "/api/search", [&service](const httplib::Request& request, httplib::Response& response) {
        int mode = ParamInt(request, "mode", 0, 0, 2);
        std::string query = request.has_param("q") ? request.get_param_value("q") : "";
        // Unlike the page route, an empty query is passed on too, so the client gets the same JSON
        // shape in that case.
        SearchAnswer answer =
            service.Search({query, mode, ParamInt(request, "page", 1, 1, 1000),
                            ParamInt(request, "limit", 10, 1, static_cast<int>(kMaxPerPage))});
        response.set_content(AnswerJson(answer).dump(), "application/json; charset=utf-8");
      });
  server.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                  std::exception_ptr error) {
    // The detail (file paths among it) goes to the operator's log, never to the client.
    try {
      // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses
      // recover the type and message.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      fprintf(stderr, "error answering %s: %s\n", request.path.c_str(), e.what());
    } catch (...) {
      fprintf(stderr, "error answering %s: unknown exception\n", request.path.c_str());
    }
    response.status = 500;
    response.set_content(nlohmann::json{{"error", "internal error"}}.dump(), "application/json");
  });
}

namespace {

// The lookup is case-sensitive and uses the last extension with its dot, so "a.PDF" is sent as
// application/octet-stream. The table is built once and then only read, which lets concurrent
// requests share it.
std::string ContentTypeOf(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"}, {".htm", "text/html"},       {".css", "text/css"},
      {".txt", "text/plain"}, {".png", "image/png"},       {".gif", "image/gif"},
      {".jpg", "image/jpeg"}, {".pdf", "application/pdf"}, {".js", "text/javascript"}};
  auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Binary mode keeps images and PDFs byte for byte. A file that cannot be opened gives an empty
// string and no error, which is what makes "_redirects" optional.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

void MountStaticSite(httplib::Server& server, const fs::path& root) {
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  // Resolves symbolic links in the root once, so it can be compared with resolved request paths
  // below; throws when the root does not exist.
  fs::path base = fs::canonical(root);
  // Shared ownership keeps the table alive after this function returns, for every copy of the
  // handler. It is not modified after loading, so it needs no lock.
  auto redirects = std::make_shared<std::map<std::string, std::pair<int, std::string>>>();
  std::istringstream lines(ReadFile(base / "_redirects"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path, target;
    int status = 0;
    // "/old 301 /new" is stored as /old -> (301, /new). Blank lines, lines starting with "#" and
    // lines lacking one of the three fields or a numeric status are skipped; a repeated path keeps
    // its last entry.
    if (line.empty() || line[0] == '#' || !(fields >> path >> status >> target)) continue;
    (*redirects)[path] = {status, target};
  }
  auto handler = [base, redirects](const httplib::Request& request, httplib::Response& response) {
    // Redirects are tried before files, so an entry hides a file at the same path. The match is
    // exact.
    if (auto it = redirects->find(request.path); it != redirects->end()) {
      response.status = it->second.first;
      response.set_header("Location", it->second.second);
      response.set_content("moved", "text/html");
      return;
    }
    // The leading slash has to go: joining base with an absolute path would discard base. "/docs/"
    // becomes "docs/index.html".
    std::string relative = request.path.substr(1);
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    fs::path candidate = (base / relative).lexically_normal();
    std::error_code ec;
    // Follows symbolic links in the part of the path that exists, so a link is judged by where it
    // really leads; a missing file is no error here.
    fs::path resolved = fs::weakly_canonical(candidate, ec);
    // Compares whole path components, not characters: with base /srv/site, the path /srv/site2/a
    // stops at "site" against "site2" and counts as outside, though the strings share a prefix.
    auto [root_end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    bool inside = !ec && root_end == base.end();
    // Names starting with "_" and Python files get the same 404 as missing ones, which also keeps
    // "_redirects" itself from being served. A directory requested without its final slash ends
    // here too, as it is no regular file.
    if (!inside || !fs::is_regular_file(resolved) || resolved.filename().string()[0] == '_' ||
        resolved.extension() == ".py") {
      response.status = 404;
      response.set_content(
          "<html><head><title>404 Not Found</title></head><body>Not found</body></html>",
          "text/html");
      return;
    }
    // The file is read anew for each request, so edits show at once, whereas changed redirects
    // need a new mount.
    response.set_content(ReadFile(resolved), ContentTypeOf(resolved));
  };
  // Matches every path, so a Get route registered after this one would not be reached.
  server.Get(R"(/.*)", handler);
}

struct BackgroundServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
};

// Binds on the caller's thread, so that port() is already valid when the constructor returns and a
// failure is thrown to the caller before any thread exists. Both ways of binding report failure as
// a port of -1.
BackgroundServer::BackgroundServer(std::unique_ptr<httplib::Server> server, const std::string& host,
                                   int port)
    : impl_(std::make_unique<Impl>()), host_(host) {
  impl_->server = std::move(server);
  if (port == 0) {
    port_ = impl_->server->bind_to_any_port(host);
  } else {
    port_ = impl_->server->bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot listen on " + host + ":" + std::to_string(port));
  }
  // The thread keeps using this object's address, so the object must not move; the declared
  // destructor suppresses the implicit move operations.
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
}

// stop() must come first: listen_after_bind returns only once the server stops, so joining earlier
// would wait forever.
BackgroundServer::~BackgroundServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

// Uses the port actually bound, also when 0 was asked for, and ends without a slash.
std::string BackgroundServer::base_url() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

// Routes are mounted before the handover because the BackgroundServer constructor starts
// listening. A missing root or an occupied port throws from here.
std::unique_ptr<BackgroundServer> ServeStaticSite(const fs::path& root, int port) {
  auto server = std::make_unique<httplib::Server>();
  MountStaticSite(*server, root);
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", port);
}

}  // namespace trovano::host
