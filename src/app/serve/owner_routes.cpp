/*
 * Records what visitors search for and open, and shows the owner the resulting statistics.
 * RecordSearch and OpenedResult check their input and pass it to the search log; StatsPage checks
 * the token, flushes that log, reads its file back for the chosen days and answers in HTML or
 * JSON. All three depend on OwnerTools: with a null log nothing is recorded, and with an empty
 * token or file path the stats page answers 404.
 */
#include "app/serve/owner_routes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <strings.h>

#include <array>
#include <charconv>
#include <ctime>

#include "app/analytics/search_stats.h"
#include "app/base/text_util.h"
#include "app/query/answer_json.h"

namespace trovano::host {
namespace {

constexpr size_t kLongestQuery = 1024;
constexpr size_t kLongestUrl = 4096;

using Digest = std::array<unsigned char, 32>;

Digest Sha256(std::string_view text) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// The number `text` holds when it is a whole number within [low, high], else -1.
int64_t NumberWithin(const std::string* text, int64_t low, int64_t high) {
  if (text == nullptr) return -1;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, value);
  // from_chars takes no leading space or '+' and stops at the first character that is no digit, so
  // "12x" fails on `stop != end`. Returning -1 for failure is unambiguous only while `low` is 0 or
  // more.
  if (error != std::errc() || stop != end || value < low || value > high) return -1;
  return value;
}

bool IsWebAddress(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

// A missing argument (null) is refused like an empty one. `longest` counts bytes, not characters:
// 1024 bytes hold 341 Chinese characters of three bytes each.
bool Acceptable(const std::string* text, size_t longest) {
  return text != nullptr && !text->empty() && text->size() <= longest && IsUtf8(*text) &&
         !HasControlCharacter(*text);
}

HttpResponse NoContent() {
  // The report arrives as a GET, which a browser may cache; no-store makes a second opening of the
  // same result reach the server too.
  return {204, "", "", {{"Cache-Control", "no-store"}}};
}

HttpResponse AskForToken() {
  // The WWW-Authenticate header is what makes a browser prompt for a user name and password and
  // repeat the request with them.
  return {401,
          "text/plain; charset=utf-8",
          "the stats page needs the stats token\n",
          {{"WWW-Authenticate", "Basic realm=\"trovano stats\", charset=\"UTF-8\""},
           {"Cache-Control", "no-store"}}};
}

std::string StatsListHtml(const char* heading, const std::vector<QueryStats>& list) {
  // `heading` goes into the page unescaped, so pass fixed text only; queries are visitors' text
  // and pass through HtmlEscape.
  std::string html = std::string("<h2>") + heading + "</h2>\n";
  if (list.empty()) return html + "<p class=\"meta\">none</p>\n";
  html += "<table><tr><th>query</th><th>searches</th><th>results</th><th>opened</th></tr>\n";
  for (const QueryStats& row : list) {
    html += "<tr><td>" + HtmlEscape(row.query) + "</td><td>" + std::to_string(row.searches) +
            "</td><td>" + std::to_string(row.results) + "</td><td>" + std::to_string(row.opened) +
            "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string StatsHtml(const SearchStats& stats) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<title>Search stats</title><link rel=\"stylesheet\" href=\"/search.css\"></head>"
         "<body>\n<header><h1>Search stats</h1></header>\n<main>\n<p class=\"meta\">" +
         StatsSummary(stats) + "</p>\n" + StatsListHtml("Top queries", stats.top) +
         StatsListHtml("Queries with no result", stats.no_result) +
         StatsListHtml("Queries whose results were never opened", stats.never_opened) +
         "</main></body></html>\n";
}

}  // namespace

bool TokenMatches(std::string_view given, std::string_view token) {
  // Digests of equal length, so that neither the comparison nor its length tells anything.
  Digest a = Sha256(given);
  Digest b = Sha256(token);
  // An empty token matches nothing, not even an empty `given`.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0 && !token.empty();
}

std::string AuthorizationToken(std::string_view header) {
  auto scheme = [&](std::string_view name) {
    // Scheme names are compared without regard to case. The header must be longer than the name,
    // so one with nothing after "Bearer " yields no token.
    return header.size() > name.size() && strncasecmp(header.data(), name.data(), name.size()) == 0;
  };
  if (scheme("Bearer ")) return std::string(header.substr(7));
  if (!scheme("Basic ")) return "";
  std::string_view encoded = header.substr(6);
  if (encoded.size() % 4 != 0 || encoded.size() > 4096) return "";
  // Base64 turns each 4 characters into 3 bytes, so this is the exact room EVP_DecodeBlock writes
  // to.
  std::string decoded(encoded.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                               reinterpret_cast<const unsigned char*>(encoded.data()),
                               static_cast<int>(encoded.size()));
  if (length < 0) return "";
  size_t padding = encoded.ends_with("==") ? 2 : encoded.ends_with("=") ? 1 : 0;
  // EVP_DecodeBlock counts the padding as zero bytes, which would end up in the password.
  // "dTpwdw==" decodes to 6 bytes; less 2 for the padding, that leaves "u:pw", and the token is
  // "pw".
  decoded.resize(static_cast<size_t>(length) - padding);
  size_t colon = decoded.find(':');
  // Split at the first colon, so a password may hold colons itself: "u:a:b" gives "a:b".
  return colon == std::string::npos ? "" : decoded.substr(colon + 1);
}

void RecordSearch(const OwnerTools& tools, const SearchRequest& request,
                  const SearchAnswer& answer) {
  if (tools.search_log == nullptr || request.query.empty() ||
      request.query.size() > kLongestQuery) {
    return;
  }
  tools.search_log->Searched(request.query, answer.total, request.page);
}

HttpResponse OpenedResult(const OwnerTools& tools, const HttpRequest& request) {
  if (tools.search_log == nullptr) return NoContent();
  const std::string* query = request.Param("q");
  const std::string* url = request.Param("url");
  int64_t rank = NumberWithin(request.Param("rank"), 1, 1000);
  // Acceptable(url) must come before IsWebAddress, which dereferences the pointer.
  if (!Acceptable(query, kLongestQuery) || !Acceptable(url, kLongestUrl) || !IsWebAddress(*url) ||
      rank < 0) {
    return NoContent();
  }
  if (const std::string* results = request.Param("results")) {
    int64_t total = NumberWithin(results, 0, int64_t{1} << 40);
    // The search is logged ahead of its opening, as page 1. A malformed `results` drops only the
    // search; the opening is still recorded.
    if (total >= 0) tools.search_log->Searched(*query, total, 1);
  }
  tools.search_log->Opened(*query, *url, rank);
  return NoContent();
}

HttpResponse StatsPage(const OwnerTools& tools, const HttpRequest& request) {
  // Checked ahead of the token, so a server without a stats page answers 404 and never asks for a
  // password.
  if (tools.stats_token.empty() || tools.search_log_file.empty()) {
    return {404, "text/plain; charset=utf-8", "not found\n", {}};
  }
  const std::string* header = request.Header("Authorization");
  if (header == nullptr || !TokenMatches(AuthorizationToken(*header), tools.stats_token)) {
    return AskForToken();
  }
  int64_t days = NumberWithin(request.Param("days"), 1, 3650);
  // A number out of range also becomes 30, not the nearest bound: days=5000 shows 30 days.
  if (days < 0) days = 30;
  // The statistics are read from the file, so the log is flushed first to bring in the latest
  // entries.
  if (tools.search_log != nullptr) tools.search_log->Flush();
  SearchStats stats = ReadSearchStats(tools.search_log_file, days, std::time(nullptr));
  const std::string* format = request.Param("format");
  HttpResponse response{200, "", "", {{"Cache-Control", "no-store"}}};
  if (format != nullptr && *format == "json") {
    response.content_type = "application/json; charset=utf-8";
    response.body = JsonText(StatsJson(stats)) + "\n";
  } else {
    response.content_type = "text/html; charset=utf-8";
    // Blocks scripts and inline styles, and allows the page's one outside resource, /search.css,
    // because it comes from the same origin.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; style-src 'self'; frame-ancestors 'none'");
    response.body = StatsHtml(stats);
  }
  return response;
}

}  // namespace trovano::host
