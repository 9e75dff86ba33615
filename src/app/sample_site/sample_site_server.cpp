/*
 * Puts two hooks around the static site: one runs before routing and can end a request with 400,
 * the other runs on the finished response and turns it into a tagged 200 or a 304. ServeSampleSite
 * installs both before BackgroundServer is built, because that constructor starts answering.
 */
#include "app/sample_site/sample_site_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/base/text_util.h"

namespace trovano::host {

void RefuseControlCharacterPaths(httplib::Server& server) {
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (!HasControlCharacter(request.path)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 400;
    response.set_content("bad request: control character in the path", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
}

std::string EntityTag(std::string_view body) {
  return "\"" + Fnv1aHex(body) + "\"";
}

namespace {

// True when the If-None-Match list ("a", W/"b", or *) names `tag`.
bool Names(std::string_view list, std::string_view tag) {
  // A missing header arrives as an empty list, so the loop is skipped and nothing matches.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Dropping the weak mark makes W/"b" match the tag "b", the weak comparison HTTP prescribes
    // for If-None-Match.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void AnswerConditionalRequests(httplib::Server& server) {
  server.set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    // Redirects and error answers keep their status and get no tag.
    if (response.status != 200) return;
    std::string tag = EntityTag(response.body);
    response.set_header("ETag", tag);
    if (request.method == "GET" && Names(request.get_header_value("If-None-Match"), tag)) {
      response.status = 304;
      // The tag was computed from the full body above, so clearing must come after it.
      response.body.clear();
    }
  });
}

std::unique_ptr<BackgroundServer> ServeSampleSite(const std::filesystem::path& root, int port) {
  auto server = std::make_unique<httplib::Server>();
  RefuseControlCharacterPaths(*server);
  AnswerConditionalRequests(*server);
  MountStaticSite(*server, root);
  return std::make_unique<BackgroundServer>(std::move(server), "127.0.0.1", port);
}

}  // namespace trovano::host
