/*
 * Normalises http and https addresses for comparison and takes file names from their paths, by
 * plain string searches without a full URL parse or any percent-decoding.
 */
#include "app/base/web_address.h"

#include "shared/text.h"

namespace trovano::host {

std::string CanonicalUrl(std::string_view url) {
  std::string lower = AsciiLower(url.substr(0, 8));
  size_t scheme_end;
  if (lower.rfind("http://", 0) == 0) {
    scheme_end = 7;
  } else if (lower.rfind("https://", 0) == 0) {
    scheme_end = 8;
  } else {
    return {};
  }
  std::string result(url.substr(0, url.find('#')));
  for (size_t i = 0; i < scheme_end; ++i) result[i] = static_cast<char>(std::tolower(result[i]));
  size_t query = result.find('?', scheme_end);
  size_t path_end = query == std::string::npos ? result.size() : query;
  std::string out = result.substr(0, scheme_end);
  for (size_t i = scheme_end; i < path_end; ++i) {
    if (result[i] == '/' && !out.empty() && out.back() == '/' && out.size() > scheme_end) continue;
    out.push_back(result[i]);
  }
  out += result.substr(path_end);
  return out;
}

std::u16string FileNameOf(std::string_view url) {
  size_t scheme = url.find("://");
  // The search starts after "://" so that the scheme's slashes are not taken for the path. A path
  // ending in "/" gives an empty name.
  size_t path_start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (path_start == std::string_view::npos) return {};
  std::string_view path = url.substr(path_start, url.find_first_of("?#", path_start) - path_start);
  return U16(path.substr(path.rfind('/') + 1));
}

}  // namespace trovano::host
