/*
 * Front-codes a page's link addresses and expands them again. Both directions start from the
 * page's own address, so a list must be decoded with the same address it was encoded with.
 */
#include "app/store/link_list.h"

#include <algorithm>
#include <unordered_set>

#include "app/store/term_postings.h"
#include "shared/error.h"

namespace trovano::host {

std::string EncodeLinks(std::string_view page_url, const std::vector<std::string>& links) {
  std::string out;
  std::unordered_set<std::string_view> seen;
  std::string_view previous = page_url;
  for (const std::string& link : links) {
    if (!seen.insert(link).second) continue;
    // The four-iterator form stops at the end of the shorter address. After "a/b1", the address
    // "a/b22" is kept as 3, 2 and the bytes "22".
    auto [shared_end, _] =
        std::mismatch(previous.begin(), previous.end(), link.begin(), link.end());
    size_t shared = static_cast<size_t>(shared_end - previous.begin());
    PutVarint(&out, shared);
    PutVarint(&out, link.size() - shared);
    out.append(link, shared);
    previous = link;
  }
  return out;
}

std::vector<std::string> DecodeLinks(std::string_view page_url, std::string_view bytes) {
  std::vector<std::string> links;
  std::string previous(page_url);
  size_t at = 0;
  while (at < bytes.size()) {
    uint64_t shared = GetVarint(bytes, &at);
    uint64_t rest = GetVarint(bytes, &at);
    // Checked before use: resize with a larger count would pad the address with zero bytes instead
    // of failing.
    if (shared > previous.size() || rest > bytes.size() - at) {
      throw Error(ErrorNumber::kTypeMismatch, "bad link list");
    }
    previous.resize(shared);
    previous.append(bytes.substr(at, rest));
    at += rest;
    links.push_back(previous);
  }
  return links;
}

}  // namespace trovano::host
