// Speed of the shared foundation: code page lookups, the cleaning chain on a realistic page,
// the innermost-table pattern on growing tables, and the URL hash code (generated addresses,
// and the real pages' links beside the form the code was first written in).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "shared/cleaning_chain.h"
#include "shared/identifier_codes.h"
#include "shared/regex.h"
#include "shared/text.h"
#include "support/article_links.h"
#include "support/gzip_file.h"
#include "url_hash_code_reference.h"

namespace trovano {
namespace {

std::string Gunzip(const std::filesystem::path& path) {
  return test_support::ReadGzipFile(path);
}

// About 1 MB of real markup (the benchmark's pages, with their scripts, styles and comments),
// with a Chinese article interleaved so both scripts are present.
const std::u16string& RealisticPage() {
  static const std::u16string page = [] {
    std::u16string html;
    const std::u16string chinese =
        u"<p class=\"article\">\u4E2D\u534E\u4EBA\u6C11\u5171\u548C\u56FD\u662F\u4E16\u754C\u4E0A"
        u"\u4EBA\u53E3\u6700\u591A\u7684\u56FD\u5BB6\u4E4B\u4E00\uFF0C\u4E0A\u6D77\u4E16\u535A"
        u"\u4F1A\u4E8E2010\u5E74\u4E3E\u884C&nbsp;\u3002</p>\r\n";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      html += FromUtf8(Gunzip(path));
      for (int i = 0; i < 40; ++i) html += chinese;
      if (html.size() >= 1'000'000) break;
    }
    html.resize(1'000'000);
    return html;
  }();
  return page;
}

void BM_ByteLength(benchmark::State& state) {
  const std::u16string& page = RealisticPage();
  for (auto _ : state) benchmark::DoNotOptimize(ByteLength(page));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ByteLength);

void BM_CleanTextForm(benchmark::State& state) {
  const std::u16string& page = RealisticPage();
  for (auto _ : state) benchmark::DoNotOptimize(CleanHtml(page, CleaningForm::kText));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CleanTextForm)->Unit(benchmark::kMillisecond);

void BM_CleanBlockForm(benchmark::State& state) {
  const std::u16string& page = RealisticPage();
  for (auto _ : state) benchmark::DoNotOptimize(CleanHtml(page, CleaningForm::kBlock));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CleanBlockForm)->Unit(benchmark::kMillisecond);

// The literal patterns through the regular-expression engine, for comparison.
void BM_CleanTextFormWithRegExp(benchmark::State& state) {
  const std::u16string& page = RealisticPage();
  for (auto _ : state) benchmark::DoNotOptimize(CleanHtmlWithRegExp(page, CleaningForm::kText));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CleanTextFormWithRegExp)->Unit(benchmark::kMillisecond);

// One table of state.range(0) megabytes, matched by the innermost-table pattern.
void BM_InnermostTablePattern(benchmark::State& state) {
  std::u16string table = u"<table width=100%>";
  const size_t size = static_cast<size_t>(state.range(0)) * 1'000'000;
  while (table.size() < size) table += u"<tr><td><a href=/x>link</a> cell \u4E2D\u6587</td></tr>";
  table += u"</table>";
  RegExp re;
  re.Global(true);
  re.IgnoreCase(true);
  re.Pattern(u"<table[^>]*>(<(?!table)|[^<])*?</table>");
  for (auto _ : state) benchmark::DoNotOptimize(re.Execute(table));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(table.size()));
}
BENCHMARK(BM_InnermostTablePattern)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_URLHashCode(benchmark::State& state) {
  std::mt19937 random(5);
  std::vector<std::u16string> urls;
  const std::u16string words[] = {u"news",  u"2024",   u"article", u"index", u"sports",
                                  u"world", u"detail", u"product", u"list",  u"help"};
  for (int i = 0; i < 1000; ++i) {
    std::u16string url = u"http://www.example-site.com.cn";
    while (url.size() < 40 + random() % 60) url += u"/" + words[random() % 10];
    url += u".html";
    urls.push_back(url);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(URLHashCode(urls[i]));
    i = (i + 1) % urls.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_URLHashCode);

// The addresses the real article pages link to (absolute, relative, with queries
// and fragments), each hashed once per pass, by the library and by the form first written.
const std::vector<std::u16string>& RealLinks() {
  static const std::vector<std::u16string> links =
      test_support::ArticleLinks(TROVANO_ARTICLE_PAGES);
  return links;
}

template <std::u16string (*Hash)(std::u16string_view)>
void HashRealLinks(benchmark::State& state) {
  const std::vector<std::u16string>& links = RealLinks();
  for (auto _ : state) {
    for (const std::u16string& link : links) benchmark::DoNotOptimize(Hash(link));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(links.size()));
}

void BM_URLHashCodeRealLinks(benchmark::State& state) {
  HashRealLinks<URLHashCode>(state);
}
BENCHMARK(BM_URLHashCodeRealLinks)->Unit(benchmark::kMillisecond);

void BM_URLHashCodeRealLinksFirstForm(benchmark::State& state) {
  HashRealLinks<testing::ReferenceURLHashCode>(state);
}
BENCHMARK(BM_URLHashCodeRealLinksFirstForm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovano

BENCHMARK_MAIN();
