// Static file server for the site benchmark: serves directory trees on 127.0.0.1 with HEAD and
// GET, plus a generated page at "/" that links every page so a crawler reaches them all.
// Usage: serve PORT ROOT LISTING_FILE [PREFIX=DIR ...]
//
// Files go out as they are on disk, never compressed: a web server would send the pages of a
// static site precompressed or plain, not spend milliseconds per request compressing them, so
// the server's own work stays out of the crawl's figures.
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ContentTypeOf(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".css", "text/css"},          {".js", "application/javascript"},
      {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".wasm", "application/wasm"},
      {".txt", "text/plain"}};
  auto found = types.find(path.extension().string());
  return found != types.end() ? found->second : "application/octet-stream";
}

// Answers with a body of known length through a content provider, which the server library
// sends as it is (it compresses only bodies set directly).
void SendUncompressed(httplib::Response& response, std::string body, const std::string& type) {
  auto shared = std::make_shared<std::string>(std::move(body));
  if (shared->empty()) {
    response.set_content("", type);
    return;
  }
  response.set_content_provider(shared->size(), type,
                                [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                  sink.write(shared->data() + offset, length);
                                  return true;
                                });
}

struct Mount {
  std::string prefix;  // begins and ends with "/"
  fs::path directory;
};

// The file that a request path names under the mounts, or empty. Paths with ".." are refused.
fs::path FileFor(const std::vector<Mount>& mounts, const std::string& request_path) {
  if (request_path.find("..") != std::string::npos) return {};
  for (const Mount& mount : mounts) {
    if (request_path.rfind(mount.prefix, 0) == 0) {
      fs::path file = mount.directory / request_path.substr(mount.prefix.size());
      std::error_code error;
      if (fs::is_regular_file(file, error)) return file;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: serve PORT ROOT LISTING_FILE [PREFIX=DIR ...]\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  std::vector<Mount> mounts;
  for (int i = 4; i < argc; ++i) {
    std::string mount = argv[i];
    auto equals = mount.find('=');
    if (equals == std::string::npos || !fs::is_directory(mount.substr(equals + 1))) {
      std::fprintf(stderr, "serve: bad mount %s\n", argv[i]);
      return 2;
    }
    std::string prefix = mount.substr(0, equals);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    mounts.push_back({prefix, mount.substr(equals + 1)});
  }
  if (!fs::is_directory(argv[2])) {
    std::fprintf(stderr, "serve: no such directory %s\n", argv[2]);
    return 2;
  }
  mounts.push_back({"/", argv[2]});  // the site last: longer prefixes win

  const std::string listing = ReadWholeFile(argv[3]);
  httplib::Server server;
  // Clients here (a crawler, Node's fetch) keep connections open for many requests.
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(60);
  // Headers and body go out in separate writes; without this a kept-alive connection waits
  // for the client's delayed acknowledgement on every response, as web servers avoid.
  server.set_tcp_nodelay(true);
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/") {
      SendUncompressed(response, listing, "text/html; charset=utf-8");
      return;
    }
    fs::path file = FileFor(mounts, request.path);
    if (file.empty()) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    SendUncompressed(response, ReadWholeFile(file), ContentTypeOf(file));
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "serve: cannot bind 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("serving on http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
