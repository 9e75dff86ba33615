#pragma once
// robots.txt rules for one user agent: the group naming the agent (by substring, without
// case), else the "*" group; the longest matching Allow/Disallow prefix wins, Allow on a tie.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

class RobotsRules {
 public:
  RobotsRules() = default;  // allows everything
  RobotsRules(std::string_view robots_txt, std::string_view agent_token);

  // `path` is the path and query of an address ("/news/1.html?x=1").
  bool Allowed(std::string_view path) const;

 private:
  struct Rule {
    std::string prefix;
    bool allow;
  };
  std::vector<Rule> rules_;
};

// The path and query of an absolute address ("http://x.y/a?b" -> "/a?b", "http://x.y" -> "/").
std::string PathOf(std::string_view url);
// Scheme and host of an absolute address ("http://x.y:8080/a" -> "http://x.y:8080").
std::string OriginOf(std::string_view url);

}  // namespace trovano::host
