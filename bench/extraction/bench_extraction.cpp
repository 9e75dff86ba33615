// Throughput of ContentExtraction over the 181 article pages (one core), and the time of the
// innermost-table pattern against the table's length: the scanner is linear on a single large
// table and on ten thousand unclosed start tags; the literal pattern is shown beside it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "extraction/content_extraction.h"
#include "reference_extraction.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace {

using trovano::ContentExtraction;

struct Corpus {
  std::vector<std::u16string> pages;
  size_t utf8_bytes = 0;
};

const Corpus& ArticlePages() {
  static const Corpus corpus = [] {
    Corpus c;
    for (const std::string& path : trovano::testing::ArticlePagePaths()) {
      c.pages.push_back(trovano::testing::ReadGzipPage(path));
      c.utf8_bytes += trovano::ToUtf8(c.pages.back()).size();
    }
    return c;
  }();
  return corpus;
}

void BM_ExtractArticlePages(benchmark::State& state) {
  const Corpus& corpus = ArticlePages();
  ContentExtraction ce;
  for (auto _ : state) {
    for (const std::u16string& page : corpus.pages) benchmark::DoNotOptimize(ce.Extract(page));
  }
  const double pages = static_cast<double>(corpus.pages.size());
  state.counters["pages/s"] =
      benchmark::Counter(pages * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(corpus.utf8_bytes) * state.iterations() / 1e6,
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(corpus.utf8_bytes) * state.iterations());
}
BENCHMARK(BM_ExtractArticlePages)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One attributed table of about `mb` megabytes whose contents are dense with "<" that are not
// "<table": every character of it is tested by the pattern's lookahead.
std::u16string LargeTable(int64_t mb) {
  const std::u16string row = u"<tr><td class=c>cell < table text</td><td>< b></td></tr>";
  std::u16string page = u"<table border=1>";
  while (page.size() < static_cast<size_t>(mb) * 1024 * 1024) page += row;
  page += u"</table>";
  return page;
}

// Start tags that never close. A blank after "<" opens a table but does not stop the contents
// of another, so a backtracking engine tries every start tag to the end of the page.
std::u16string UnclosedTables(int64_t mb) {
  std::u16string page;
  while (page.size() < static_cast<size_t>(mb) * 1024 * 1024) page += u"< table a=1><td>x ";
  return page;
}

void RunTableExtraction(benchmark::State& state, const std::u16string& page) {
  ContentExtraction ce;
  for (auto _ : state) {
    std::u16string html = page;
    ce.TableExtraction(html);
    benchmark::DoNotOptimize(html);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(page.size() * 2) * state.iterations());
}

// Pages of 1, 2 and 4 MB, for benchmarks that must grow linearly with the page.
void OneTwoFourMegabytes(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(4)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

void BM_InnermostTableScanner(benchmark::State& state) {
  RunTableExtraction(state, LargeTable(state.range(0)));
}
BENCHMARK(BM_InnermostTableScanner)->Apply(OneTwoFourMegabytes);

void BM_InnermostTableLiteralPattern(benchmark::State& state) {
  const std::u16string page = LargeTable(state.range(0));
  for (auto _ : state) {
    trovano::RegExp re;
    re.Global(true);
    re.IgnoreCase(true);
    re.Pattern(
        u"<\\s*table\\s+([^<>]+)>[\\n\\r]*((<(?!table)|[^<])*?)[\\n\\r]*<\\s*/\\s*table\\s*>");
    benchmark::DoNotOptimize(re.Replace(page, u""));
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(page.size() * 2) * state.iterations());
}
BENCHMARK(BM_InnermostTableLiteralPattern)->Apply(OneTwoFourMegabytes);

void BM_UnclosedTablesScanner(benchmark::State& state) {
  RunTableExtraction(state, UnclosedTables(state.range(0)));
}
BENCHMARK(BM_UnclosedTablesScanner)->Apply(OneTwoFourMegabytes);

// The literal pattern on the same hostile page, in kilobytes: the time grows with the square
// of the length.
void BM_UnclosedTablesLiteralPattern(benchmark::State& state) {
  std::u16string page;
  while (page.size() < static_cast<size_t>(state.range(0)) * 1024) page += u"< table a=1><td>x ";
  for (auto _ : state) {
    trovano::RegExp re;
    re.Global(true);
    re.IgnoreCase(true);
    re.Pattern(
        u"<\\s*table\\s+([^<>]+)>[\\n\\r]*((<(?!table)|[^<])*?)[\\n\\r]*<\\s*/\\s*table\\s*>");
    benchmark::DoNotOptimize(re.Replace(page, u""));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UnclosedTablesLiteralPattern)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
