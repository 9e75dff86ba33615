#pragma once
// Cross-origin access to the search API and the widget's files: the origins a site owner lists
// (`trovano serve --allow-origin`) may call them from their pages' scripts; any other origin
// gets no CORS header, so the visitor's browser refuses to hand the answer to the calling page.
//
// An origin is "scheme://host[:port]" as browsers send it (http or https, host lower-cased, the
// scheme's default port left out) and is matched exactly; "*" allows every origin, and only
// when given as such. Answers that vary by origin say so with `Vary: Origin`, so a cache
// never gives one origin's answer to another.
//
// Threads: const after construction, safe to share. Errors: the constructor throws
// trovano::Error 5 for an entry that is not an origin.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/serve/http_server.h"

namespace trovano::host {

// The origin in the form browsers send, or none when `text` is not "scheme://host[:port]"
// with scheme http or https (no path, user, query or fragment).
std::optional<std::string> CanonicalOrigin(std::string_view text);

class CorsPolicy {
 public:
  CorsPolicy() = default;  // no origin allowed: no CORS header at all
  explicit CorsPolicy(const std::vector<std::string>& origins);

  bool enabled() const { return any_ || !origins_.empty(); }
  // True when a page of `origin` (the request's Origin header) may read the answers.
  bool Allows(std::string_view origin) const;
  // Adds the CORS headers an answer to `request` carries: Vary: Origin whenever origins are
  // configured, and Access-Control-Allow-Origin for an allowed Origin.
  void Decorate(const HttpRequest& request, HttpResponse* response) const;
  // The answer to a preflight OPTIONS request: 204, with the allowed methods and headers when
  // the Origin is allowed and asks for GET or HEAD, without any CORS header otherwise.
  HttpResponse Preflight(const HttpRequest& request) const;

 private:
  bool any_ = false;
  std::vector<std::string> origins_;
};

}  // namespace trovano::host
