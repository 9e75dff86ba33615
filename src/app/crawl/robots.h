#pragma once
// robots.txt as the crawler reads it: the rules of one product token.
//
// The file is read in lines ended by CR, LF or CRLF (a leading byte-order mark ignored, "#"
// starting a comment). A group is one or more User-agent lines and the Allow and Disallow rules
// after them, up to the next User-agent line that follows a rule; other lines neither end nor
// join a group. A User-agent value names the product token its first letters, "-" and "_" spell
// (compared without case); "*" names every crawler; an empty value names none. The crawler obeys
// every group that names its token, merged; else every "*" group, merged; else nothing.
//
// A rule's path may hold "*" (any run of characters) and end in "$" (the end of the address). The
// rule matching the most octets decides, Allow on a tie; an empty rule is none. Paths and rules
// are compared with every percent-encoded printable ASCII character decoded but "%", "*" and
// "$", which like every other byte are percent-encoded (hexadecimal in capitals) unless they are
// a rule's wildcard or final anchor: so "/%7Ea" and "/~a" are one path, and so are "/ツ" and
// "/%E3%83%84", and "/a*b" and "/a%2Ab".
//
// Work is bounded: each line is read once, and matching an address against a rule finds each
// part between "*"s once, left to right.

#include <string>
#include <string_view>
#include <vector>

namespace trovano::host {

// The bytes of a robots.txt a crawler reads; what lies past them is ignored.
inline constexpr size_t kRobotsBytes = 500 * 1024;

class RobotsRules {
 public:
  RobotsRules() = default;  // allows everything
  RobotsRules(std::string_view robots_txt, std::string_view product_token);
  // Rules that refuse every address: a site whose robots.txt cannot be read now.
  static RobotsRules DisallowAll();

  // `path` is the path and query of an address ("/news/1.html?x=1").
  bool Allowed(std::string_view path) const;

 private:
  struct Rule {
    std::string pattern;  // normalised; "*" a wildcard, a final "$" the end
    bool allow;
  };
  std::vector<Rule> rules_;
};

// The path and query of an absolute address ("http://x.y/a?b" -> "/a?b", "http://x.y" -> "/").
std::string PathOf(std::string_view url);
// Scheme and host of an absolute address ("http://x.y:8080/a" -> "http://x.y:8080").
std::string OriginOf(std::string_view url);

}  // namespace trovano::host
