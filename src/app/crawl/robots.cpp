#include "app/crawl/robots.h"

#include "shared/text.h"

namespace trovano::host {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEncoded(unsigned char byte, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *out += {'%', kHex[byte >> 4], kHex[byte & 15]};
}

// The comparable form of a path or a rule (see the header): "%", "*" and "$" as characters
// are always encoded, so that in a rule the "*" wildcard and the final "$" anchor, which stay as
// written, mean nothing else.
std::string Normalise(std::string_view text, bool rule) {
  std::string out;
  out.reserve(text.size());
  auto append = [&out](unsigned char byte) {
    bool encoded = byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '*' || byte == '$';
    if (encoded) {
      AppendEncoded(byte, &out);
    } else {
      out.push_back(static_cast<char>(byte));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      append(static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (rule && (byte == '*' || (byte == '$' && i + 1 == text.size()))) {
      out.push_back(static_cast<char>(byte));
    } else {
      append(byte);
    }
  }
  return out;
}

// True when `pattern` (normalised, "*" any run, a final "$" the end) matches the start of `path`.
// Each part between "*"s is found at its leftmost place after the previous one, which is where
// any match can put it.
bool Matches(std::string_view pattern, std::string_view path) {
  bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  size_t star = pattern.find('*');
  std::string_view head = pattern.substr(0, star);
  if (!path.starts_with(head)) return false;
  if (star == std::string_view::npos) return !anchored || path.size() == head.size();
  size_t at = head.size();
  std::string_view rest = pattern.substr(star + 1);
  while (true) {
    size_t next = rest.find('*');
    std::string_view part = rest.substr(0, next);
    if (next == std::string_view::npos) {
      // The last part: anywhere after `at`, or at the very end when anchored.
      if (!anchored) return path.find(part, at) != std::string_view::npos;
      return path.size() >= at + part.size() && path.ends_with(part);
    }
    size_t found = path.find(part, at);
    if (found == std::string_view::npos) return false;
    at = found + part.size();
    rest = rest.substr(next + 1);
  }
}

// The product token a User-agent value names: its first letters, "-" and "_".
std::string_view NamedToken(std::string_view value) {
  size_t end = 0;
  while (end < value.size()) {
    char c = value[end];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '-' && c != '_') break;
    ++end;
  }
  return value.substr(0, end);
}

// One line of the file: its key in lower case and its value, comments and blanks removed; false
// for a line with no key.
bool SplitLine(std::string_view line, std::string* key, std::string_view* value) {
  line = line.substr(0, line.find('#'));
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  *key = AsciiLower(TrimBlanks(line.substr(0, colon)));
  *value = TrimBlanks(line.substr(colon + 1));
  return !key->empty();
}

}  // namespace

RobotsRules::RobotsRules(std::string_view text, std::string_view product_token) {
  text = text.substr(0, kRobotsBytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string token = AsciiLower(NamedToken(product_token));
  std::vector<Rule> star_rules, token_rules;
  bool group_names_star = false, group_names_token = false, group_has_rules = false;
  bool token_named = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    std::string key;
    std::string_view value;
    if (!SplitLine(line, &key, &value)) continue;
    if (key == "user-agent") {
      if (group_has_rules) group_names_star = group_names_token = group_has_rules = false;
      std::string named = AsciiLower(NamedToken(value));
      if (value == "*") group_names_star = true;
      if (!named.empty() && named == token) group_names_token = token_named = true;
      continue;
    }
    if (key != "allow" && key != "disallow") continue;
    group_has_rules = true;
    if (value.empty()) continue;  // "Disallow:" with nothing is no rule
    Rule rule{Normalise(value, true), key == "allow"};
    if (group_names_token) token_rules.push_back(rule);
    if (group_names_star) star_rules.push_back(std::move(rule));
  }
  rules_ = token_named ? std::move(token_rules) : std::move(star_rules);
}

RobotsRules RobotsRules::DisallowAll() {
  RobotsRules rules;
  rules.rules_.push_back({"/", false});
  return rules;
}

bool RobotsRules::Allowed(std::string_view path) const {
  std::string normal = Normalise(path, false);
  size_t best = 0;
  bool allowed = true;
  for (const Rule& rule : rules_) {
    if (!Matches(rule.pattern, normal)) continue;
    if (rule.pattern.size() > best || (rule.pattern.size() == best && rule.allow)) {
      best = rule.pattern.size();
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
