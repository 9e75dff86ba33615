// robots.txt over any file and any address: the first line of the input is the address's path,
// the rest the file. Reading never fails and gives the same answer twice; a path that is its own
// Disallow rule (for every crawler, in a file of its own) is refused, and allowed again by an
// Allow rule of the same path.
#include "app/crawl/robots.h"
#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsChars(data, size);
  const size_t end = input.find('\n');
  const std::string path(input.substr(0, end));
  const std::string_view text = end == std::string_view::npos ? "" : input.substr(end + 1);
  const host::RobotsRules rules(text, "TrovanoBot/0.1");
  const bool allowed = rules.Allowed(path);
  FUZZ_CHECK(host::RobotsRules(text, "TrovanoBot/0.1").Allowed(path) == allowed);
  // A plain path (no wildcard, anchor, comment, line end or edge blank) as its own rule.
  const bool plain = !path.empty() && path.find_first_of("*$#\r\n") == std::string::npos &&
                     path.front() != ' ' && path.front() != '\t' && path.back() != ' ' &&
                     path.back() != '\t';
  if (plain) {
    const std::string own = "User-agent: *\nDisallow: " + path + "\n";
    FUZZ_CHECK(!host::RobotsRules(own, "TrovanoBot/0.1").Allowed(path));
    FUZZ_CHECK(host::RobotsRules(own + "Allow: " + path + "\n", "TrovanoBot/0.1").Allowed(path));
  }
  return 0;
}
