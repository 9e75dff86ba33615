#include "app/crawl/robots.h"

#include <sstream>

#include "shared/text.h"

namespace trovano::host {
namespace {

std::string TrimCopy(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

RobotsRules::RobotsRules(std::string_view robots_txt, std::string_view agent_token) {
  std::string agent = AsciiLower(agent_token);
  std::vector<Rule> star_rules, agent_rules;
  bool in_star = false, in_agent = false, last_was_agent_line = false;
  bool agent_group_seen = false;
  std::istringstream lines{std::string(robots_txt)};
  std::string line;
  while (std::getline(lines, line)) {
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = AsciiLower(TrimCopy(std::string_view(line).substr(0, colon)));
    std::string value = TrimCopy(std::string_view(line).substr(colon + 1));
    if (key == "user-agent") {
      if (!last_was_agent_line) in_star = in_agent = false;
      std::string lower = AsciiLower(value);
      if (lower == "*") in_star = true;
      if (!agent.empty() && lower != "*" && agent.find(lower) != std::string::npos) {
        in_agent = true;
        agent_group_seen = true;
      }
      last_was_agent_line = true;
      continue;
    }
    last_was_agent_line = false;
    if (key != "allow" && key != "disallow") continue;
    if (value.empty()) continue;  // "Disallow:" with nothing allows everything
    Rule rule{value, key == "allow"};
    if (in_agent) agent_rules.push_back(rule);
    if (in_star) star_rules.push_back(rule);
  }
  rules_ = agent_group_seen ? agent_rules : star_rules;
}

bool RobotsRules::Allowed(std::string_view path) const {
  size_t best = 0;
  bool allowed = true;
  for (const Rule& rule : rules_) {
    std::string_view prefix = rule.prefix;
    bool anchored = !prefix.empty() && prefix.back() == '$';
    if (anchored) prefix.remove_suffix(1);
    bool match = anchored ? path == prefix : path.substr(0, prefix.size()) == prefix;
    if (!match) continue;
    if (prefix.size() > best || (prefix.size() == best && rule.allow)) {
      best = prefix.size();
      allowed = rule.allow;
    }
  }
  return allowed;
}

std::string PathOf(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t slash = url.find_first_of("/?", start);
  if (slash == std::string_view::npos) return "/";
  std::string path(url.substr(slash));
  if (path[0] == '?') path.insert(path.begin(), '/');
  return path;
}

std::string OriginOf(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t slash = url.find_first_of("/?#", start);
  return std::string(url.substr(0, slash));
}

}  // namespace trovano::host
