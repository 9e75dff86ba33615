/*
 * Serves the static site behind a pre-routing check that answers 400 itself when the path holds a
 * control character and otherwise lets routing go on. The check is installed before
 * BackgroundServer starts listening.
 */
#include "app/sample_site_server.h"

#include <httplib.h>

#include <algorithm>

namespace trovano::host {

bool HasControlCharacter(std::string_view path) {
  return std::any_of(path.begin(), path.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xE8 is negative and would pass as below 0x20;
    // the cast prevents that.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

void RefuseControlCharacterPaths(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!HasControlCharacter(request.path)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 400;
    response.set_content("bad request: control character in the path", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

std::unique_ptr<BackgroundServer> ServeSampleSite(const std::filesystem::path& root, int port) {
  auto server = std::make_unique<httplib::Server>();
  RefuseControlCharacterPaths(*server);
  MountStaticSite(*server, root);
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", port);
}

}  // namespace trovano::host
