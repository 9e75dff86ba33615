#pragma once
// A small static site server over cpp-httplib, on its own thread: what serves the bundled sample
// site for the demo and the tests (sample_site_server.h adds entity tags and 304 answers).
//
// Threads: the server answers on its own thread until BackgroundServer is destroyed.
// Errors: a port that cannot be bound throws trovano::Error (kPathFileAccess).

#include <filesystem>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace trovano::host {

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
