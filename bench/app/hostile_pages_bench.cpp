// hostile_pages_bench [MEGABYTES]: the analysis of pages made of one run of markup repeated to
// MEGABYTES (default 5) MB: "&", "<", "<a ", "&#" and others. Prints the seconds each step of
// the HTML converter takes (charset, links, title, description, main text, visible text) and
// the whole conversion, per page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/convert/decode.h"
#include "app/convert/html_converter.h"
#include "app/convert/html_markup.h"
#include "app/convert/page_text.h"
#include "extraction/content_extraction.h"
#include "pageanalysis/spider.h"

namespace {

using namespace trovano;
using namespace trovano::host;

// Wall-clock time of one call, on a clock that never steps backwards. Results leave the step
// through what its lambda captures.
double Seconds(const std::function<void()>& step) {
  auto started = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Appends whole units, so the page may run past the requested size by less than one unit and a
// multi-byte character is never cut: 5 MB of the 3-byte Han unit is 5,242,881 bytes. The extra
// reserve keeps the last append from reallocating.
std::string Repeat(const std::string& unit, size_t bytes) {
  std::string page;
  page.reserve(bytes + unit.size());
  while (page.size() < bytes) page += unit;
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 5;
  auto bytes = static_cast<size_t>(megabytes * 1024 * 1024);
  // Each markup unit lacks its end, such as ">", ";" or a closing tag, so code that looks for the
  // end from every start may read far ahead each time. The last two are plain text.
  const std::vector<std::string> units = {
      "&",
      "<",
      "<a ",
      "&#",
      "&#x",
      "&amp",
      "<a href=",
      "<!--",
      "<title>",
      "<script>",
      "</",
      "<meta ",
      "<a x='",
      "a ",
      "\xe4\xb8\xad",  // one Han character
  };
  printf("%-12s %8s %8s %8s %8s %8s %8s %8s %8s\n", "page of", "charset", "links", "title", "descr",
         "main", "visible", "refresh", "convert");
  Spider spider;
  ContentExtraction extraction;
  HtmlConverter converter;
  for (const std::string& unit : units) {
    std::string page = Repeat(unit, bytes);
    std::u16string html;
    // Must run first: it fills html, which the steps up to refresh read.
    double charset = Seconds([&] { html = DecodePage(spider, page, "text/html; charset=utf-8"); });
    double links = Seconds([&] { HrefValues(html, u"a"); });
    double title = Seconds([&] {
      TitleElement(html);
      spider.GetTitle(html);
    });
    double description = Seconds([&] { DecodeCharacterReferences(spider.GetDescription(html)); });
    double main = Seconds([&] { extraction.Extract(html); });
    double visible = Seconds([&] { VisibleText(BodyOf(html)); });
    double refresh = Seconds([&] { RefreshTarget(html); });
    // Starts again from the raw bytes, so this is a separate measurement and not the sum of the
    // other columns.
    double convert = Seconds([&] {
      converter.Convert({page, "text/html; charset=utf-8", "http://x.y/page.html"});
    });
    // Printf pads by bytes, so an ASCII label keeps the columns aligned.
    std::string shown = unit == "\xe4\xb8\xad" ? "(Han)" : "\"" + unit + "\"";
    printf("%-12s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", shown.c_str(), charset, links,
           title, description, main, visible, refresh, convert);
    // Shows each finished row at once, even when output is redirected and the next unit is slow.
    fflush(stdout);
  }
}
