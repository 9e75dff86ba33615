// Speed of page analysis on real pages: links made absolute and filtered, title, description
// and plain text of a page, and the UTF-8 test on page bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pageanalysis/spider.h"
#include "shared/regex.h"
#include "shared/text.h"
#include "support/gzip_file.h"

namespace trovano {
namespace {

std::string Gunzip(const std::filesystem::path& path) {
  return test_support::ReadGzipFile(path);
}

// The raw bytes (UTF-8) of every benchmark page, in name order.
const std::vector<std::string>& PageBytes() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(TROVANO_ARTICLE_PAGES))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> bytes;
    for (const auto& path : files) bytes.push_back(Gunzip(path));
    return bytes;
  }();
  return pages;
}

// Real pages cut or repeated to 100 KB (102,400 characters) each, so the figure is per
// 100 KB page while the markup stays real.
const std::vector<std::u16string>& HundredKilobytePages() {
  static const std::vector<std::u16string> pages = [] {
    std::vector<std::u16string> out;
    for (const std::string& bytes : PageBytes()) {
      std::u16string page = FromUtf8(bytes);
      if (page.empty()) continue;
      std::u16string sized;
      while (sized.size() < 102'400) sized += page;
      sized.resize(102'400);
      out.push_back(std::move(sized));
    }
    return out;
  }();
  return pages;
}

// The href values of every page, as the crawler finds them.
const std::vector<std::u16string>& RealLinks() {
  static const std::vector<std::u16string> links = [] {
    std::vector<std::u16string> out;
    RegExp re;
    re.Global(true);
    re.IgnoreCase(true);
    re.Pattern(u"href\\s*=\\s*\"[^\"]*\"");
    for (const std::string& bytes : PageBytes()) {
      std::u16string page = FromUtf8(bytes);
      for (const Match& m : re.Execute(page)) {
        std::u16string_view value = m.Value.substr(m.Value.find(u'"') + 1);
        out.emplace_back(value.substr(0, value.size() - 1));
      }
    }
    return out;
  }();
  return links;
}

void BM_FormatAndFilterLinks(benchmark::State& state) {
  const std::vector<std::u16string>& links = RealLinks();
  const std::u16string page = u"http://www.example.com/news/2010/article.html";
  Spider spider;
  for (auto _ : state) {
    int32_t kept = 0;
    for (const std::u16string& link : links) {
      std::u16string absolute = spider.FormatURL(page, link);
      kept += spider.IncludeFileType(absolute) - spider.ExcludeFileType(absolute);
    }
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(links.size()));
  state.counters["links"] = static_cast<double>(links.size());
}
BENCHMARK(BM_FormatAndFilterLinks);

template <std::u16string (Spider::*Method)(std::u16string_view) const>
void BM_PageText(benchmark::State& state) {
  const std::vector<std::u16string>& pages = HundredKilobytePages();
  Spider spider;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize((spider.*Method)(pages[i]));
    i = (i + 1) % pages.size();
  }
  state.SetItemsProcessed(state.iterations());  // items = 100 KB pages
  state.SetBytesProcessed(state.iterations() * 102'400 * 2);
}
BENCHMARK(BM_PageText<&Spider::GetTitle>)->Name("BM_GetTitle_100KB")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageText<&Spider::GetDescription>)
    ->Name("BM_GetDescription_100KB")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageText<&Spider::FiltrationHTMLCode>)
    ->Name("BM_FiltrationHTMLCode_100KB")
    ->Unit(benchmark::kMicrosecond);

// A small page: the fixed cost of a call (building the pattern objects) dominates.
void BM_GetTitle_SmallPage(benchmark::State& state) {
  const std::u16string page = u"<html><head><title>Home</title></head><body>x</body></html>";
  Spider spider;
  for (auto _ : state) benchmark::DoNotOptimize(spider.GetTitle(page));
}
BENCHMARK(BM_GetTitle_SmallPage);

// Bytes of the real pages that the detector accepts (UTF-8, mostly ASCII markup), all
// concatenated, so that every byte is walked and the answer is true.
void BM_IsUTF8_RealPages(benchmark::State& state) {
  Spider spider;
  std::string all;
  for (const std::string& bytes : PageBytes()) {
    std::span<const uint8_t> page(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (spider.IsUTF8(page) && !bytes.starts_with("\xEF\xBB\xBF")) all += bytes;
  }
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(all.data()), all.size());
  for (auto _ : state) benchmark::DoNotOptimize(spider.IsUTF8(span));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(all.size()));
  state.counters["MB"] = static_cast<double>(all.size()) / 1e6;
}
BENCHMARK(BM_IsUTF8_RealPages)->Unit(benchmark::kMillisecond);

// A page of pure ASCII: the whole buffer is walked and the answer is false.
void BM_IsUTF8_Ascii(benchmark::State& state) {
  std::string ascii;
  for (const std::string& bytes : PageBytes()) {
    for (char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    }
  }
  std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size());
  Spider spider;
  for (auto _ : state) benchmark::DoNotOptimize(spider.IsUTF8(span));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(ascii.size()));
}
BENCHMARK(BM_IsUTF8_Ascii)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovano

BENCHMARK_MAIN();
