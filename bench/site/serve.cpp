// Static file server for the site benchmark: serves a directory tree on 127.0.0.1 with HEAD and
// GET, plus a generated page at "/" that links every page so a crawler reaches them all.
// Usage: serve PORT ROOT LISTING_FILE [PREFIX=DIR ...]
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: serve PORT ROOT LISTING_FILE [PREFIX=DIR ...]\n");
    return 2;
  }
  const int port = std::stoi(argv[1]);
  httplib::Server server;
  // Clients here (a crawler, Node's fetch) keep connections open for many requests.
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(60);
  for (int i = 4; i < argc; ++i) {
    std::string mount = argv[i];
    auto equals = mount.find('=');
    if (equals == std::string::npos ||
        !server.set_mount_point(mount.substr(0, equals), mount.substr(equals + 1))) {
      std::fprintf(stderr, "serve: bad mount %s\n", argv[i]);
      return 2;
    }
  }
  if (!server.set_mount_point("/", argv[2])) {
    std::fprintf(stderr, "serve: no such directory %s\n", argv[2]);
    return 2;
  }
  const std::string listing = ReadWholeFile(argv[3]);
  server.Get("/", [&listing](const httplib::Request&, httplib::Response& response) {
    response.set_content(listing, "text/html; charset=utf-8");
  });
  if (!server.bind_to_port("127.0.0.1", port)) {
    std::fprintf(stderr, "serve: cannot bind 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("serving on http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
