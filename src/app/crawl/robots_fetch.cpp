#include "app/crawl/robots_fetch.h"

#include "app/crawl/redirects.h"

namespace trovano::host {

SiteRobots RobotsFromAnswer(const FetchResult& answer, std::string_view product_token) {
  SiteRobots robots;
  if (!answer.ok) {
    robots.rules = RobotsRules::DisallowAll();
    robots.refusal = "robots.txt could not be fetched (" + answer.error + ")";
  } else if (answer.status >= 500) {
    robots.rules = RobotsRules::DisallowAll();
    robots.refusal = "robots.txt answered HTTP " + std::to_string(answer.status);
  } else if (answer.status >= 200 && answer.status < 300) {
    std::string_view text = answer.body;
    // A cut file ends at its last whole line: half a rule could say more or less than the rule.
    if (answer.truncated) text = text.substr(0, text.find_last_of("\r\n") + 1);
    robots.rules = RobotsRules(text, product_token);
    robots.text = text;
  }
  return robots;  // any other status: no robots.txt, everything allowed
}

SiteRobots FetchSiteRobots(const std::string& origin, FetchOptions fetch,
                           std::string_view product_token) {
  fetch.max_bytes = static_cast<int64_t>(kRobotsBytes);
  fetch.keep_first_bytes = true;
  std::string url = origin + "/robots.txt";
  for (int hops = 0;; ++hops) {
    FetchResult answer = Fetch(url, fetch);
    std::string location = FollowedLocation(answer);
    if (location.empty()) return RobotsFromAnswer(answer, product_token);
    if (hops == kRobotsRedirects) return {};  // a chain with no end: as no robots.txt
    url = location;
  }
}

}  // namespace trovano::host
