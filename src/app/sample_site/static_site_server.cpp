/*
 * Maps request paths to files below one root and runs an httplib server on a thread of its own.
 * MountStaticSite reads the redirects once, at mounting, and the handler it registers reads files
 * afresh for each request. BackgroundServer takes ownership of a server whose handlers are already
 * set, binds it on the caller's thread and only then starts the listening thread.
 */
#include "app/sample_site/static_site_server.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;

namespace {

std::string ContentTypeOf(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"}, {".htm", "text/html"},       {".css", "text/css"},
      {".txt", "text/plain"}, {".png", "image/png"},       {".gif", "image/gif"},
      {".jpg", "image/jpeg"}, {".pdf", "application/pdf"}, {".js", "text/javascript"}};
  // The lookup is case-sensitive, so "A.HTML" is sent as application/octet-stream.
  auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

// A file that cannot be opened reads as an empty string, which is why a site without "_redirects"
// simply has no redirects.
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
  // Throws when the root does not exist. Resolving links here lets the handler compare this path
  // with equally resolved request paths.
  fs::path base = fs::canonical(root);
  auto redirects = std::make_shared<std::map<std::string, std::pair<int, std::string>>>();
  std::istringstream lines(ReadFile(base / "_redirects"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string path, target;
    int status = 0;
    // A line with fewer than three fields or a status that is not a number is skipped; when a path
    // occurs twice, the later line wins.
    if (line.empty() || line[0] == '#' || !(fields >> path >> status >> target)) continue;
    (*redirects)[path] = {status, target};
  }
  auto handler = [base, redirects](const httplib::Request& request, httplib::Response& response) {
    if (auto it = redirects->find(request.path); it != redirects->end()) {
      response.status = it->second.first;
      response.set_header("Location", it->second.second);
      response.set_content("moved", "text/html");
      return;
    }
    // A decoded NUL would cut the file name short ("/a.html%00.txt" naming "/a.html").
    if (request.path.find('\0') != std::string::npos) {
      response.status = 404;
      return;
    }
    // The route pattern guarantees the leading slash. It must go, because joining an absolute path
    // to base would replace base altogether.
    std::string relative = request.path.substr(1);
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    fs::path candidate = (base / relative).lexically_normal();
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(candidate, ec);
    // The comparison goes component by component after links are resolved: with base /srv/site,
    // /srv/site2/a.html stops at "site2" and counts as outside, as does a link leading elsewhere.
    auto [root_end, _] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    bool inside = !ec && root_end == base.end();
    // Names starting with "_" are hidden, "_redirects" among them. The regular-file test comes
    // first, so the file name has a first character to look at.
    if (!inside || !fs::is_regular_file(resolved) || resolved.filename().string()[0] == '_' ||
        resolved.extension() == ".py") {
      response.status = 404;
      response.set_content(
          "<html><head><title>404 Not Found</title></head><body>Not found</body></html>",
          "text/html");
      return;
    }
    response.set_content(ReadFile(resolved), ContentTypeOf(resolved));
  };
  server.Get(R"(/.*)", handler);
}

struct BackgroundServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
};

BackgroundServer::BackgroundServer(std::unique_ptr<httplib::Server> server, const std::string& host,
                                   int port)
    : impl_(std::make_unique<Impl>()), host_(host) {
  impl_->server = std::move(server);
  // The default options add SO_REUSEPORT, which lets a second server share a busy port.
  impl_->server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    port_ = impl_->server->bind_to_any_port(host);
  } else {
    port_ = impl_->server->bind_to_port(host, port) ? port : -1;
  }
  // Failure throws before the thread exists, so there is nothing to stop or join.
  if (port_ <= 0) {
    throw Error(ErrorNumber::kPathFileAccess,
                "cannot listen on " + host + ":" + std::to_string(port));
  }
  // The thread blocks the asynchronous signals, leaving them to the program's own handling.
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so the mask is set just before the start and
  // restored just after it.
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

BackgroundServer::~BackgroundServer() {
  // The join waits for listen_after_bind to return, so the stop must come first; impl_ has to live
  // until the thread has ended.
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string BackgroundServer::base_url() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

std::unique_ptr<BackgroundServer> ServeStaticSite(const fs::path& root, int port) {
  auto server = std::make_unique<httplib::Server>();
  MountStaticSite(*server, root);
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", port);
}

}  // namespace trovano::host
