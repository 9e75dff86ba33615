/*
 * Turns one HTTP request into one response. AnswerSearchRequest settles OPTIONS itself, hands
 * other requests to Route, which picks a page, API or asset function by exact path, and adds the
 * CORS and Server headers on the way out. The search page and the API both read the request into a
 * SearchRequest, run it on the SearchService, pass the answer to the owner's record and then
 * render it, as HTML or as JSON. The HTML writers append in page order to one shared string
 * stream. Only the filled-in widget script is built at run time and kept between requests.
 */
#include "app/serve/web_server.h"

#include <cstdio>
#include <sstream>

#include "app/base/text_util.h"
#include "app/query/answer_json.h"
#include "app/serve/interface_text.h"
#include "app/serve/search_arguments.h"
#include "app/serve/web_assets.h"
#include "app/text/language.h"
#include "shared/error.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// Sent as its own resource because the page's policy has style-src 'self', under which a browser
// ignores inline style elements. The class names are those the writers below emit, so the two
// change together.
constexpr const char* kStyle = R"css(
body{font-family:system-ui,"Noto Sans CJK SC","Microsoft YaHei",sans-serif;margin:0;color:#222;background:#fafafa}
header{background:#1f4e79;color:#fff;padding:18px 24px}header h1{margin:0;font-size:22px}
form{margin:14px 0 0}input[type=search]{width:min(520px,70vw);padding:8px;font-size:16px;border:0;border-radius:4px}
button{padding:8px 16px;font-size:16px;border:0;border-radius:4px;background:#f0b429;cursor:pointer}
.modes{margin-top:8px;font-size:14px}.modes label{margin-right:14px}
main{padding:8px 24px;max-width:860px}.meta{color:#666;font-size:14px;margin:10px 0}
.hit{margin:18px 0}.hit a.title{font-size:18px;color:#1a0dab;text-decoration:none}.hit a.title:hover{text-decoration:underline}
.url{color:#006621;font-size:13px;word-break:break-all}.snippet{font-size:14px;line-height:1.5}
mark{background:#ffe58f;padding:0 1px}.pin{font-size:12px;background:#1f4e79;color:#fff;border-radius:3px;padding:1px 5px;margin-left:6px}
.pager a,.pager span{margin-right:8px}.examples a{margin-left:10px}.message{color:#a33}.suggestion{font-size:16px}
.languages{font-size:14px;margin:6px 0}.languages a,.languages b{margin-right:10px}.languages .label{color:#666;margin-right:8px}.count{color:#666;font-size:12px}
)css";

}  // namespace

namespace {

// The address of one page of an answer on the search page.
std::string PageAddress(const SearchAnswer& answer, int mode, std::string_view language,
                        int64_t page) {
  // Two layers of escaping: each value is percent-encoded for the query string, then the whole
  // address is HTML-escaped because it lands in an href. For "fox", mode 1, page 3 the result is
  // /?q=fox&amp;mode=1&amp;page=3, so callers must not escape it again.
  std::string address = "/?q=" + PercentEncode(answer.query) + "&mode=" + std::to_string(mode);
  if (!language.empty()) address += "&lang=" + PercentEncode(language);
  if (page > 1) address += "&page=" + std::to_string(page);
  if (answer.typing) address += "&typing=1";
  return HtmlEscape(address);
}

// "11–20 of 38", the time taken, the words searched and those the index lacks.
void WriteSummary(std::ostringstream& html, const SearchAnswer& answer, const InterfaceText& t) {
  html << "<p class=\"meta\" id=\"summary\">";
  // When first is 0 but total is not, neither text is written and the paragraph starts with the
  // time.
  if (answer.first > 0) {
    html << HtmlEscape(Fill(t.range, {{"first", std::to_string(answer.first)},
                                      {"last", std::to_string(answer.last)},
                                      {"total", std::to_string(answer.total)}}))
         << " &middot; ";
  } else if (answer.total == 0) {
    html << HtmlEscape(t.no_results) << " &middot; ";
  }
  // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0126 s gives 13.1 and shows
  // 13, 0.0004 s gives 0.9 and shows 0.
  html << HtmlEscape(
      Fill(t.milliseconds,
           {{"ms", std::to_string(static_cast<int64_t>(answer.seconds * 1000.0 + 0.5))}}));
  if (!answer.words.empty()) {
    html << " &middot; " << HtmlEscape(t.words);
    for (const auto& w : answer.words) html << " <b>" << HtmlEscape(w) << "</b>";
  }
  if (!answer.unknown_words.empty()) {
    html << " &middot; " << HtmlEscape(t.not_indexed);
    for (const auto& w : answer.unknown_words) html << " <s>" << HtmlEscape(w) << "</s>";
  }
  html << "</p>\n";
}

// The languages of the matches, each a link that keeps only its pages, when there is a choice.
void WriteLanguageFilter(std::ostringstream& html, const SearchAnswer& answer, int mode,
                         UiLanguage ui) {
  // With a filter on, the bar stays even when fewer than two languages are listed; without it the
  // visitor would have no link back to all languages.
  if (answer.languages.size() < 2 && answer.language.empty()) return;
  const InterfaceText& t = TextFor(ui);
  // The figure beside "all languages" is the sum of the per-language counts, not answer.total: 12
  // pages in one language and 5 in another show 17.
  int64_t all = 0;
  for (const LanguageCount& count : answer.languages) all += count.pages;
  html << "<nav class=\"languages\" id=\"languages\" aria-label=\"" << HtmlEscape(t.language)
       << "\"><span class=\"label\">" << HtmlEscape(t.language) << "</span> ";
  // Writes one choice. The empty language stands for "all": it equals answer.language when no
  // filter is set, and PageAddress then leaves lang out of the link.
  auto choice = [&](std::string_view language, const std::string& name, int64_t pages) {
    std::string label =
        HtmlEscape(name) + " <span class=\"count\">" + std::to_string(pages) + "</span>";
    if (language == answer.language) {
      html << "<b aria-current=\"true\">" << label << "</b> ";
    } else {
      // Links to page 1, since the current page number may not exist in the set of another
      // language.
      html << "<a href=\"" << PageAddress(answer, mode, language, 1) << "\"";
      if (!language.empty()) html << " hreflang=\"" << HtmlEscape(language) << "\"";
      html << ">" << label << "</a> ";
    }
  };
  choice("", t.all_languages, all);
  for (const LanguageCount& count : answer.languages) {
    choice(count.language, LanguageName(count.language, ui), count.pages);
  }
  html << "</nav>\n";
}

// Previous / next and the numbers of up to ten pages around the current one; past the end, a
// message with a link back to the last page.
void WritePager(std::ostringstream& html, const SearchAnswer& answer, int mode,
                const InterfaceText& t) {
  // Handled before the page count is looked at, so the message appears even when the answer has a
  // single page.
  if (answer.past_end) {
    html << "<p class=\"message\" id=\"past-end\">"
         << HtmlEscape(Fill(t.past_end, {{"page", std::to_string(answer.page)},
                                         {"pages", std::to_string(answer.pages)}}))
         << " <a href=\"" << PageAddress(answer, mode, answer.language, answer.pages) << "\">"
         << HtmlEscape(t.last_page) << "</a></p>\n";
    return;
  }
  if (answer.pages <= 1) return;
  html << "<nav class=\"pager\" id=\"pager\">";
  if (answer.page > 1) {
    html << "<a rel=\"prev\" href=\"" << PageAddress(answer, mode, answer.language, answer.page - 1)
         << "\">" << HtmlEscape(t.previous) << "</a>";
  }
  // The window starts four pages before the current one and holds at most ten: page 7 of 20 shows
  // 3 to 12, page 2 shows 1 to 10, and page 19 shows 15 to 20, because the start is not moved back
  // near the end.
  int64_t from = std::max<int64_t>(1, answer.page - 4);
  int64_t to = std::min(answer.pages, from + 9);
  for (int64_t p = from; p <= to; ++p) {
    if (p == answer.page) {
      html << "<span aria-current=\"page\">" << p << "</span>";
    } else {
      html << "<a href=\"" << PageAddress(answer, mode, answer.language, p) << "\">" << p << "</a>";
    }
  }
  if (answer.page < answer.pages) {
    html << "<a rel=\"next\" href=\"" << PageAddress(answer, mode, answer.language, answer.page + 1)
         << "\">" << HtmlEscape(t.next) << "</a>";
  }
  html << "</nav>\n";
}

}  // namespace

// Writes the head and the form in every case, then either the answer's parts or the examples. A
// refused request also comes here as an answer, one that holds only a message, so null means
// solely that nothing was searched.
std::string SearchPageHtml(const SearchAnswer* answer, int mode, UiLanguage ui,
                           const std::vector<std::string>& examples) {
  const InterfaceText& t = TextFor(ui);
  std::string query = answer != nullptr ? answer->query : "";
  std::ostringstream html;
  // The query goes into the title and into an attribute value, escaped in both places.
  // kSearchPageScript is written as it stands because it is markup itself.
  html << "<!DOCTYPE html>\n<html lang=\"" << UiLanguageTag(ui)
       << "\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
       << "<title>" << (query.empty() ? "" : HtmlEscape(query) + " - ") << HtmlEscape(t.heading)
       << "</title><link rel=\"stylesheet\" href=\"/search.css\">" << kSearchPageScript
       << "</head><body>\n<header><h1>" << HtmlEscape(t.heading) << "</h1>"
       << "<form action=\"/\" method=\"get\" id=\"search\">"
       << "<input type=\"search\" name=\"q\" id=\"q\" autofocus value=\"" << HtmlEscape(query)
       << "\" placeholder=\"" << HtmlEscape(t.placeholder) << "\" aria-label=\""
       << HtmlEscape(t.placeholder) << "\"> <button type=\"submit\">" << HtmlEscape(t.button)
       << "</button><div class=\"modes\"><label><input type=\"radio\" name=\"mode\" value=\"0\""
       << (mode == 0 ? " checked" : "") << "> " << HtmlEscape(t.all_words) << "</label>"
       << "<label><input type=\"radio\" name=\"mode\" value=\"1\"" << (mode == 1 ? " checked" : "")
       << "> " << HtmlEscape(t.any_word) << "</label></div></form></header>\n<main>\n";
  if (answer != nullptr) {
    WriteSummary(html, *answer, t);
    WriteLanguageFilter(html, *answer, mode, ui);
    if (!answer->suggestion.empty()) {
      // PageAddress takes only the query and the typing flag from the answer it is given, so a
      // fresh one with the suggested query is enough. The link keeps the mode and the language but
      // starts at page 1.
      SearchAnswer suggested;
      suggested.query = answer->suggestion;
      html << "<p class=\"suggestion\" id=\"suggestion\">" << HtmlEscape(t.did_you_mean)
           << " <a href=\"" << PageAddress(suggested, mode, answer->language, 1) << "\">"
           << HtmlEscape(answer->suggestion) << "</a></p>\n";
    }
    // Past the end, WritePager writes its own message in the interface's language, so this one is
    // held back to avoid saying it twice.
    if (!answer->message.empty() && !answer->past_end) {
      html << "<p class=\"message\">" << HtmlEscape(answer->message) << "</p>\n";
    }
    html << "<div id=\"results\" data-query=\"" << HtmlEscape(answer->query) << "\">\n";
    // Ranks count through the whole answer, not within the page: when first is 11, the hits carry
    // 11, 12, 13 and so on.
    int64_t rank = answer->first;
    // Title and address are escaped here, while SnippetHtml returns markup that is inserted as it
    // is, so the escaping of snippet text rests with that function.
    for (const SearchHit& hit : answer->hits) {
      html << "<div class=\"hit\"><a class=\"title\" data-rank=\"" << rank++ << "\" href=\""
           << HtmlEscape(hit.url) << "\">" << HtmlEscape(hit.title) << "</a>"
           << (hit.pinned ? "<span class=\"pin\">" + HtmlEscape(t.pinned) + "</span>" : "")
           << "<div class=\"url\">" << HtmlEscape(hit.url) << "</div><div class=\"snippet\">"
           << SnippetHtml(hit.snippet) << "</div></div>\n";
    }
    html << "</div>\n";
    WritePager(html, *answer, mode, t);
  } else if (!examples.empty()) {
    // These links carry no mode, so SearchPage falls back to mode 0 for them.
    html << "<p class=\"examples\" id=\"examples\">" << HtmlEscape(t.examples);
    for (const std::string& example : examples) {
      html << " <a href=\"/?q=" << PercentEncode(example) << "\">" << HtmlEscape(example) << "</a>";
    }
    html << "</p>\n";
  }
  html << "</main></body></html>\n";
  return html.str();
}

namespace {

// Without an Accept-Language header an empty tag is passed on, which leaves the choice of the
// fallback language to UiLanguageOf.
UiLanguage InterfaceLanguage(const HttpRequest& request) {
  const std::string* accepted = request.Header("Accept-Language");
  return UiLanguageOf(accepted != nullptr ? PreferredLanguage(*accepted) : "");
}

// The headers are set before the first return, so the 400 page and the empty form carry the same
// policy and language headers as a page of results.
HttpResponse SearchPage(SearchService& service, const OwnerTools& owner,
                        const HttpRequest& request) {
  // Read apart from ReadSearchRequest because the form needs the mode even when no search runs.
  // Out of range goes to the nearest bound (7 becomes 2), and text that is no number becomes 0.
  int mode = static_cast<int>(IntParam(request, "mode", 0, 0, 2));
  UiLanguage ui = InterfaceLanguage(request);
  HttpResponse response{200, "text/html; charset=utf-8", "", {}};
  response.headers.emplace_back("Content-Security-Policy", kSearchPagePolicy);
  response.headers.emplace_back("Content-Language", UiLanguageTag(ui));
  // The same address gives different text per language, so a cache must keep a copy for each
  // Accept-Language.
  response.headers.emplace_back("Vary", "Accept-Language");
  // Null means the arguments are valid text. The check comes before q is used, so a badly encoded
  // query reaches neither the searcher nor the page.
  if (const char* message = NotUtf8Message(request)) {
    SearchAnswer refused;
    refused.message = message;
    response.status = 400;
    response.body = SearchPageHtml(&refused, mode, ui);
    return response;
  }
  const std::string* query = request.Param("q");
  // A missing q and an empty one are treated alike: no search runs and nothing is recorded.
  if (query == nullptr || query->empty()) {
    response.body = SearchPageHtml(nullptr, mode, ui, service.Examples());
    return response;
  }
  SearchRequest search = ReadSearchRequest(request, SearchSurface::kPage);
  SearchAnswer answer = service.Search(search);
  RecordSearch(owner, search, answer);
  response.body = SearchPageHtml(&answer, mode, ui);
  return response;
}

// Unlike the page, an empty q gets no special case here and goes to the searcher. A refusal has
// the same JSON shape as an answer, so a client reads its message in the usual place.
HttpResponse SearchApi(SearchService& service, const OwnerTools& owner,
                       const HttpRequest& request) {
  HttpResponse response{200, "application/json; charset=utf-8", "", {}};
  response.headers.emplace_back("Vary", "Accept-Language");
  if (const char* message = NotUtf8Message(request)) {
    SearchAnswer refused;
    refused.message = message;
    response.status = 400;
    response.body = JsonText(AnswerJson(refused));
    return response;
  }
  SearchRequest search = ReadSearchRequest(request, SearchSurface::kApi);
  SearchAnswer answer = service.Search(search);
  // Requests sent while a visitor types hold unfinished words, such as "fo" on the way to "fox",
  // and would swamp the record of real searches.
  if (!search.typing) RecordSearch(owner, search, answer);
  response.body = JsonText(AnswerJson(answer));
  return response;
}

// widget.js with the interface's words put in, made once.
const std::string& WidgetScript() {
  // A function-local static is initialised once even when several threads arrive together;
  // afterwards the string is only read, so it needs no lock.
  static const std::string script = [] {
    std::string text(WebAsset("widget.js"));
    // The slot is a marker comment followed by an empty object, so the script stays valid
    // JavaScript when it is not filled in. The replacement covers both parts; if the slot is
    // absent, the script is served unchanged.
    constexpr std::string_view kSlot = "/*@interface-text*/{}";
    size_t at = text.find(kSlot);
    if (at != std::string::npos) text.replace(at, kSlot.size(), JsonText(InterfaceTextJson()));
    return text;
  }();
  return script;
}

HttpResponse NotFound() {
  return {404,
          "text/html; charset=utf-8",
          "<html><head><title>404 Not Found</title></head><body>Not found</body></html>\n",
          {}};
}

// The routes other sites' pages may read when their origin is allowed.
bool IsCrossOriginRoute(std::string_view path) {
  // A path added to Route stays without CORS headers until it is listed here too.
  return path == "/api/search" || path == "/api/opened" || path == "/widget.js" ||
         path == "/widget.css";
}

// Paths must match in full, so "/api/search/" with a final slash gets the 404. OPTIONS does not
// arrive here, as the caller has already answered it.
HttpResponse Route(SearchService& service, const OwnerTools& owner, const HttpRequest& request) {
  if (request.path == "/") return SearchPage(service, owner, request);
  if (request.path == "/api/search") return SearchApi(service, owner, request);
  if (request.path == "/api/opened") return OpenedResult(owner, request);
  if (request.path == "/stats") return StatsPage(owner, request);
  // A browser may reuse the file for an hour, so an updated script can take that long to reach a
  // visitor. The nosniff header makes the browser keep to the declared type.
  if (request.path == "/search.js") {
    return {200,
            "text/javascript; charset=utf-8",
            std::string(WebAsset("search.js")),
            {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}}};
  }
  if (request.path == "/search.css") {
    return {200, "text/css; charset=utf-8", kStyle, {{"Cache-Control", "max-age=3600"}}};
  }
  if (request.path == "/widget.js") {
    return {200,
            "text/javascript; charset=utf-8",
            WidgetScript(),
            {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}}};
  }
  if (request.path == "/widget.css") {
    return {200,
            "text/css; charset=utf-8",
            std::string(WebAsset("widget.css")),
            {{"Cache-Control", "max-age=3600"}, {"X-Content-Type-Options", "nosniff"}}};
  }
  return NotFound();
}

}  // namespace

// OPTIONS is answered before Route, so a preflight neither searches nor records anything.
HttpResponse AnswerSearchRequest(SearchService& service, const CorsPolicy& cors,
                                 const OwnerTools& owner, const HttpRequest& request) {
  bool cross_origin = IsCrossOriginRoute(request.path);
  if (request.method == "OPTIONS") {
    if (cross_origin) return cors.Preflight(request);
    return {204, "", "", {{"Allow", "GET, HEAD, OPTIONS"}}};
  }
  HttpResponse response = Route(service, owner, request);
  // Runs after Route because it works on the finished response, a 400 from the API included.
  if (cross_origin) cors.Decorate(request, &response);
  // The two literals are joined at compile time, so TROVANO_VERSION must be defined as a quoted
  // string.
  response.headers.emplace_back("Server", "trovano/" TROVANO_VERSION);
  return response;
}

// The closure owns its policy and owner's tools but holds the service by reference. The lambda is
// not mutable, so calls on several threads see the same constant policy and tools.
HttpHandler SearchHandler(SearchService& service, CorsPolicy cors, OwnerTools owner) {
  return [&service, cors = std::move(cors), owner = std::move(owner)](const HttpRequest& request) {
    return AnswerSearchRequest(service, cors, owner, request);
  };
}

}  // namespace trovano::host
