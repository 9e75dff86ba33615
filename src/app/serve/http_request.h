#pragma once
// A request as the HTTP server hands it to its handler, and how the server reads a request's
// address before that: whether its query arguments fit, and the decoding of each argument.
//
// Threads: pure functions; a request is read by the thread that handles it.
// Errors: none; an address that does not fit is the server's 414.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovano::host {

struct HttpRequest {
  std::string method;  // "GET", "HEAD" or "OPTIONS"
  std::string path;    // decoded as the arguments are, without the query string
  // Query string arguments, percent-decoded ("+" is a blank), in the order they came.
  std::vector<std::pair<std::string, std::string>> params;
  // Header fields as they came (names as sent).
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of the argument `name`, or null when there is none.
  const std::string* Param(std::string_view name) const;
  // The first value of the header `name` (compared without regard to case), or null.
  const std::string* Header(std::string_view name) const;
};

// Query arguments a request may carry; a request with more is answered 414.
inline constexpr size_t kMaxArguments = 256;

// True when the HTTP library can hold the arguments of `uri` with room to spare for the header
// fields and the answer: the address and one record per argument take at most three quarters
// of a connection's memory (`header_bytes`), and there are at most kMaxArguments. The library
// would otherwise run out of memory while splitting them and leave the request unanswered.
bool ArgumentsFit(std::string_view uri, size_t header_bytes);

// Decodes address text in place as HTML forms send it: "+" is a blank, then %HH escapes are
// decoded. Applied to the path and to every query argument; answers the decoded length (never
// more than the text's).
size_t DecodeFormText(char* text);

}  // namespace trovano::host
