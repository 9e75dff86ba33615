/*
 * Reduces configured origins to one canonical spelling and writes the cross-origin headers that
 * follow from them. The constructor runs each entry other than "*" through CanonicalOrigin and
 * keeps the result, so Allows can test a request's Origin by plain string equality. Decorate adds
 * the headers for an answer; Preflight starts from Decorate, then either takes the allowing header
 * back or adds the method and header lists.
 */
#include "app/serve/cors.h"

#include <algorithm>
#include <charconv>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::host {
namespace {

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Adds `field` to the answer's Vary header, making one when it has none.
void AddVary(HttpResponse* response, const char* field) {
  // An existing field is extended instead of doubled: "Accept-Encoding" becomes "Accept-Encoding,
  // Origin".
  for (auto& [name, value] : response->headers) {
    if (name == "Vary") {
      value += std::string(", ") + field;
      return;
    }
  }
  response->headers.emplace_back("Vary", field);
}

}  // namespace

std::optional<std::string> CanonicalOrigin(std::string_view text) {
  std::string origin = AsciiLower(text);
  std::string_view rest = origin;
  std::string scheme;
  for (const char* known : {"http", "https"}) {
    std::string prefix = std::string(known) + "://";
    if (rest.starts_with(prefix)) {
      scheme = known;
      rest.remove_prefix(prefix.size());
    }
  }
  if (scheme.empty() || rest.empty()) return std::nullopt;
  std::string_view host = rest, port;
  if (rest.front() == '[') {  // an IPv6 address
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port "8080". Only
    // the characters inside are checked, not the address's structure.
    host = rest.substr(0, close + 1);
    std::string_view inside = host.substr(1, host.size() - 2);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
          return c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
      return std::nullopt;
    }
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    port = rest.empty() ? rest : rest.substr(1);
    if (!rest.empty() && port.empty()) return std::nullopt;
  } else {
    size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // Since '/', '@' and '?' are not host characters, this also refuses a path, user or query that
    // follows the host directly.
    if (host.empty() || host.front() == '.' || host.back() == '.' ||
        !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
      return std::nullopt;
    }
  }
  std::string result = scheme + "://" + std::string(host);
  if (!port.empty()) {
    int number = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The number must use up the whole port text, so "80/x" fails here, as do "0", "080", "65536"
    // and a value too big for int.
    if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535 ||
        port.front() == '0') {
      return std::nullopt;
    }
    bool default_port = (scheme == "http" && number == 80) || (scheme == "https" && number == 443);
    if (!default_port) result += ":" + std::to_string(number);
  }
  return result;
}

CorsPolicy::CorsPolicy(const std::vector<std::string>& origins) {
  for (const std::string& entry : origins) {
    // Entries after "*" are still parsed, so a malformed one throws even though every origin is
    // already allowed.
    if (entry == "*") {
      any_ = true;
      continue;
    }
    std::optional<std::string> origin = CanonicalOrigin(entry);
    if (!origin) {
      throw Error(ErrorNumber::kInvalidArgument,
                  "--allow-origin takes scheme://host[:port] (or *), not \"" + entry + "\"");
    }
    origins_.push_back(*origin);
  }
}

bool CorsPolicy::Allows(std::string_view origin) const {
  if (any_) return true;
  // Browsers send the origin in its canonical form, so it is compared as it came.
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

void CorsPolicy::Decorate(const HttpRequest& request, HttpResponse* response) const {
  if (!enabled()) return;
  // Set before the Origin is looked at, so answers to refused or absent origins carry it too. With
  // "*" the answer is the same for every origin and needs no Vary.
  if (!any_) AddVary(response, "Origin");
  const std::string* origin = request.Header("Origin");
  if (origin == nullptr || !Allows(*origin)) return;
  response->headers.emplace_back("Access-Control-Allow-Origin", any_ ? "*" : *origin);
}

HttpResponse CorsPolicy::Preflight(const HttpRequest& request) const {
  HttpResponse response{204, "", "", {{"Allow", "GET, HEAD, OPTIONS"}}};
  Decorate(request, &response);
  const std::string* origin = request.Header("Origin");
  const std::string* method = request.Header("Access-Control-Request-Method");
  bool readable = method != nullptr && (*method == "GET" || *method == "HEAD");
  // Decorate may already have allowed the origin: an allowed page asking for DELETE gets that
  // header removed again, while Vary and Allow stay.
  if (origin == nullptr || !Allows(*origin) || !readable) {
    // Without the allowing headers the browser refuses the request it asked about.
    std::erase_if(response.headers,
                  [](const auto& h) { return h.first == "Access-Control-Allow-Origin"; });
    return response;
  }
  response.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
  // Only the headers a browser may send on a simple request anyway; nothing else is read.
  response.headers.emplace_back("Access-Control-Allow-Headers",
                                "Accept, Accept-Language, Content-Language");
  // In seconds: a browser may reuse this answer for up to ten minutes before asking again.
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  return response;
}

}  // namespace trovano::host
