/*
 * Looks up request fields by linear search, estimates whether an address's arguments fit in
 * memory, and decodes form text in place.
 */
#include "app/serve/http_request.h"

#include <microhttpd.h>
#include <strings.h>

#include <algorithm>

namespace trovano::host {
namespace {

// A query argument costs the library a record of about this many bytes of the connection's
// memory, besides its text.
constexpr size_t kArgumentRecordBytes = 64;

}  // namespace

const std::string* HttpRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Sizes are compared first, so strncasecmp stays within both texts and a mere prefix never
    // matches.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return &value;
    }
  }
  return nullptr;
}

bool ArgumentsFit(std::string_view uri, size_t header_bytes) {
  const size_t query = uri.find('?');
  if (query == std::string_view::npos) return true;
  // "/s?a=1&b=2" counts two arguments, so 128 bytes are added to the address's 10.
  const size_t arguments = 1 + static_cast<size_t>(std::count(uri.begin() + query, uri.end(), '&'));
  return arguments <= kMaxArguments &&
         uri.size() + arguments * kArgumentRecordBytes <= header_bytes / 4 * 3;
}

size_t DecodeFormText(char* text) {
  // Blanks go in before unescaping, so an escaped plus survives: "a+b%2Bc" becomes "a b+c".
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '+') *c = ' ';
  }
  return MHD_http_unescape(text);
}

}  // namespace trovano::host
