// A search request's address and Accept-Language field, read as the server reads them (the
// input up to its first 0xFF byte is the address, the rest the field): the arguments must fit
// or the request is refused, each is decoded as a form sends it, then the search page and the
// API read the search from them and the query's marks are read. Every number lies within its
// range, a language is canonical or "", the query is the first `q`, and the marks give words
// without blanks at either end, non-empty phrases and exclusions, and OR sets of two or more.
#include "app/query/query_syntax.h"
#include "app/serve/search_arguments.h"
#include "app/text/language.h"
#include "fuzz_common.h"

using namespace trovano;

namespace {

// The address's query string split into arguments and decoded, as the HTTP library splits it
// before the server sees them: at "&", each name from its value at the first "=".
void SplitArguments(std::string_view address, host::HttpRequest* request) {
  const size_t query = address.find('?');
  if (query == std::string_view::npos) return;
  std::string_view rest = address.substr(query + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('&');
    const std::string_view piece = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    std::string name(piece.substr(0, equals));
    std::string value(equals == std::string_view::npos ? "" : piece.substr(equals + 1));
    name.resize(host::DecodeFormText(name.data()));
    value.resize(host::DecodeFormText(value.data()));
    request->params.emplace_back(std::move(name), std::move(value));
  }
}

void CheckLanguage(const std::string& language) {
  FUZZ_CHECK(language.empty() || host::CanonicalLanguage(language) == language);
}

void CheckSearch(const host::HttpRequest& request, const host::SearchRequest& search) {
  FUZZ_CHECK(search.mode >= 0 && search.mode <= 2);
  FUZZ_CHECK(search.page >= 1 && search.page <= 1000);
  const std::string* query = request.Param("q");
  FUZZ_CHECK(search.query == (query != nullptr ? *query : ""));
  CheckLanguage(search.language);
  CheckLanguage(search.visitor_language);
}

void CheckSyntax(const std::string& query) {
  const host::QuerySyntax syntax = host::ReadQuerySyntax(U16(query));
  FUZZ_CHECK(syntax.words.empty() || (syntax.words.front() != u' ' && syntax.words.back() != u' '));
  for (const std::u16string& phrase : syntax.phrases) FUZZ_CHECK(!phrase.empty());
  for (const std::u16string& word : syntax.excluded) {
    FUZZ_CHECK(!word.empty() && word.front() != u'-');
  }
  for (const auto& either : syntax.alternatives) {
    FUZZ_CHECK(either.size() >= 2);
    for (const std::u16string& word : either) FUZZ_CHECK(!word.empty() && word != u"OR");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::AsChars(data, size);
  const size_t split = input.find('\xFF');
  const std::string_view address = input.substr(0, split);
  if (!host::ArgumentsFit(address, 32 * 1024)) return 0;  // answered 414
  host::HttpRequest request;
  SplitArguments(address, &request);
  if (split != std::string_view::npos) {
    request.headers.emplace_back("Accept-Language", std::string(input.substr(split + 1)));
  }
  FUZZ_CHECK(request.params.size() <= host::kMaxArguments);
  const host::SearchRequest page = host::ReadSearchRequest(request, host::SearchSurface::kPage);
  CheckSearch(request, page);
  FUZZ_CHECK(page.per_page == 10);
  const host::SearchRequest api = host::ReadSearchRequest(request, host::SearchSurface::kApi);
  CheckSearch(request, api);
  FUZZ_CHECK(api.per_page >= 1 && api.per_page <= host::kMaxPerPage);
  if (host::NotUtf8Message(request) == nullptr) CheckSyntax(page.query);
  return 0;
}
