/*
 * Turns a request's arguments and Accept-Language header into a SearchRequest. ReadSearchRequest
 * reads its numbers through IntParam, which replaces bad values instead of failing; NotUtf8Message
 * is a separate check that the caller makes itself.
 */
#include "app/serve/search_arguments.h"

#include <algorithm>
#include <charconv>

#include "app/base/text_util.h"
#include "app/text/language.h"

namespace trovano::host {

int64_t IntParam(const HttpRequest& request, std::string_view name, int64_t fallback, int64_t low,
                 int64_t high) {
  const std::string* text = request.Param(name);
  if (text == nullptr || text->empty()) return fallback;
  const char* end = text->data() + text->size();
  int64_t value = 0;
  auto [stop, error] = std::from_chars(text->data(), end, value);
  if (stop != end) return fallback;
  // from_chars consumes all the digits even on overflow, so the test above has already sent "5x"
  // to the fallback. For page (1 to 1000), a number of thirty digits becomes 1000, and the same
  // with a minus sign becomes 1.
  if (error == std::errc::result_out_of_range) return (*text)[0] == '-' ? low : high;
  if (error != std::errc()) return fallback;
  return std::clamp(value, low, high);
}

const char* NotUtf8Message(const HttpRequest& request) {
  for (const auto& [name, value] : request.params) {
    if (!IsUtf8(name) || !IsUtf8(value)) {
      return "The address holds bytes that are not UTF-8 text: send the query percent-encoded "
             "from UTF-8.";
    }
  }
  return nullptr;
}

SearchRequest ReadSearchRequest(const HttpRequest& request, SearchSurface surface) {
  const std::string* query = request.Param("q");
  SearchRequest search{
      query != nullptr ? *query : "", static_cast<int>(IntParam(request, "mode", 0, 0, 2)),
      IntParam(request, "page", 1, 1, 1000),
      surface == SearchSurface::kApi ? IntParam(request, "limit", 10, 1, kMaxPerPage) : 10};
  if (const std::string* language = request.Param("lang")) {
    search.language = CanonicalLanguage(*language);
  }
  if (const std::string* accepted = request.Header("Accept-Language")) {
    search.visitor_language = PreferredLanguage(*accepted);
  }
  // Clamping makes typing=5 count as 1, while typing=true is no number and counts as 0.
  search.typing = IntParam(request, "typing", 0, 0, 1) == 1;
  return search;
}

}  // namespace trovano::host
