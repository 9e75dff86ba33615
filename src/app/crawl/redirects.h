#pragma once
// How the crawler follows redirects, as a browser does: the statuses it follows (301, 302, 303,
// 307, 308, whatever the Content-Type of the answer), and a chain of hops that stops at a
// bounded length and never visits an address twice. The Location is resolved against the
// address that was asked for by the HTTP client (FetchResult::location); staying on the site is
// the crawler's own link check.
//
// Plain values, no I/O; a RedirectChain belongs to the one fetch that follows it.

#include <string>
#include <vector>

#include "app/crawl/http_fetch.h"

namespace trovano::host {

// Hops one address may take before the crawl gives up on it.
inline constexpr int kMaxRedirectHops = 10;

// The address a complete answer redirects to (absolute, as the HTTP client resolved it), or ""
// when the answer is no redirect to follow.
std::string FollowedLocation(const FetchResult& answer);

class RedirectChain {
 public:
  explicit RedirectChain(std::string start) : visited_{std::move(start)} {}
  // The address to fetch now: the start, or the last hop taken.
  const std::string& current() const { return visited_.back(); }
  // Takes one hop to `target`. Returns "" when taken, else why the chain ends ("redirect loop
  // back to X", "more than 10 redirects"); the current address is then unchanged.
  std::string Follow(const std::string& target);

 private:
  std::vector<std::string> visited_;
};

}  // namespace trovano::host
