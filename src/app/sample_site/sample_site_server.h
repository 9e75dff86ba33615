#pragma once
// The server of the demo's sample site: the static site of MountStaticSite on 127.0.0.1, behind
// a check that answers 400 to any request whose decoded path holds a control character (NUL,
// CR, LF, DEL ...). Such a path names no file, and the file system would read it cut short at a
// NUL ("/news/tea.html%00.txt" as "/news/tea.html").
//
// Every 200 answer carries an ETag made from its body; a GET whose If-None-Match names it
// (or "*") is answered 304 with no body, so a crawl of an unchanged site costs no page.
//
// Errors: Error 75 when the port cannot be bound. The server runs on its own thread until the
// returned object is destroyed.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/sample_site/static_site_server.h"

namespace httplib {
class Server;
}

namespace trovano::host {

// Answers 400 before routing to every request whose path has a control character.
void RefuseControlCharacterPaths(httplib::Server& server);

// The ETag of a body: its FNV-1a hash in quotes.
std::string EntityTag(std::string_view body);

// Gives every 200 answer its ETag and answers 304 to a request whose If-None-Match names it.
void AnswerConditionalRequests(httplib::Server& server);

// Serves `root` as the sample site (port 0 = any free port).
std::unique_ptr<BackgroundServer> ServeSampleSite(const std::filesystem::path& root, int port = 0);

}  // namespace trovano::host
