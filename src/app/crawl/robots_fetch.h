#pragma once
// A site's robots.txt fetched for a crawl: redirects followed (at most kRobotsRedirects hops,
// to any host), the first kRobotsBytes read (a longer file is cut after its last whole line
// within them), and the answer read by its status: 2xx gives the file's rules; 4xx, or a chain
// of redirects that does not end, means no robots.txt (everything allowed); 5xx, or no answer at
// all, means the site cannot say now, so this crawl fetches nothing from it.
//
// Threads: any; nothing is shared. Errors: none thrown; an answer that refuses the site comes
// back as such, with the reason in SiteRobots::refusal.

#include <string>
#include <string_view>

#include "app/crawl/http_fetch.h"
#include "app/crawl/robots.h"

namespace trovano::host {

inline constexpr int kRobotsRedirects = 5;

struct SiteRobots {
  RobotsRules rules;
  // Why every address of the site is refused this crawl ("robots.txt answered HTTP 503"), or "".
  std::string refusal;
  // The file's text as read (2xx only), for what else it tells a crawler (its Sitemap: lines).
  std::string text;
};

// The rules an answer to a robots.txt request gives (a redirect is no final answer: see
// FetchSiteRobots).
SiteRobots RobotsFromAnswer(const FetchResult& answer, std::string_view product_token);

// Fetches origin + "/robots.txt" with `fetch` (its size limit and cut set here) and reads it.
SiteRobots FetchSiteRobots(const std::string& origin, FetchOptions fetch,
                           std::string_view product_token);

}  // namespace trovano::host
