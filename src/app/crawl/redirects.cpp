/*
 * Picks the address to follow out of a redirect answer and records the hops of a chain, testing
 * for a loop before the length.
 */
#include "app/crawl/redirects.h"

#include <algorithm>

namespace trovano::host {

std::string FollowedLocation(const FetchResult& answer) {
  if (!answer.ok) return {};
  switch (answer.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
      return answer.location;
    default:
      return {};
  }
}

std::string RedirectChain::Follow(const std::string& target) {
  if (std::find(visited_.begin(), visited_.end(), target) != visited_.end()) {
    return "redirect loop back to " + target;
  }
  // visited_ includes the start, so the tenth hop passes at size 10 and the eleventh is refused at
  // 11.
  if (static_cast<int>(visited_.size()) > kMaxRedirectHops) {
    return "more than " + std::to_string(kMaxRedirectHops) + " redirects";
  }
  visited_.push_back(target);
  return {};
}

}  // namespace trovano::host
