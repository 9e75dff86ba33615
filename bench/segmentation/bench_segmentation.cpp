// Throughput of WordSegmentation on a 1 MB mixed text (mostly Chinese, some English, digits and
// traditional characters) with the real dictionary, and the cost of Config, cold and warm.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/application_store.h"
#include "segmentation/word_segmentation.h"
#include "segmentation/word_segmentation_web.h"
#include "shared/text.h"

namespace {

// The macro has to be a string literal, because the benchmarks below also join it to
// "/corpus/mixed.txt" at compile time.
const std::u16string kSystemPath = trovano::FromUtf8(ARBEL_SYSTEM_PATH);

// Binary mode keeps the bytes unchanged, so the size of the result is the file's size. A file that
// can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reading, conversion and Config come before the loop, so only Segment and the release of its
// result are timed.
void BM_WordSegmentation(benchmark::State& state) {
  const std::string utf8 = ReadFile(ARBEL_SYSTEM_PATH "/corpus/mixed.txt");
  const std::u16string text = trovano::FromUtf8(utf8);
  trovano::WordSegmentation segmenter;
  segmenter.Config(kSystemPath);
  size_t words = 0;
  for (auto _ : state) {
    std::u16string result = segmenter.Segment(text);
    // Length of the result in UTF-16 units, not a number of words.
    words = result.size();
    benchmark::DoNotOptimize(result);
  }
  // Counts UTF-8 bytes although Segment takes UTF-16: a common Chinese character adds 3 bytes here
  // but is one unit in the text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
  state.counters["result_chars"] = static_cast<double>(words);
}
BENCHMARK(BM_WordSegmentation)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page's worth of text per call, as the indexer cuts a page at a time.
void BM_WordSegmentationPerLine(benchmark::State& state) {
  const std::string utf8 = ReadFile(ARBEL_SYSTEM_PATH "/corpus/mixed.txt");
  const auto lines = trovano::Split(trovano::FromUtf8(utf8), u'\n');
  trovano::WordSegmentation segmenter;
  segmenter.Config(kSystemPath);
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(segmenter.Segment(line));
  }
  // The size of the whole file, newlines included, keeps this rate comparable with that of
  // BM_WordSegmentation.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_WordSegmentationPerLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass builds, configures and destroys its own segmenter, so all three are in the time.
void BM_Config(benchmark::State& state) {
  for (auto _ : state) {
    trovano::WordSegmentation segmenter;
    segmenter.Config(kSystemPath);
    benchmark::DoNotOptimize(segmenter);
  }
}
BENCHMARK(BM_Config)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WebConfigWarmStore(benchmark::State& state) {
  auto store = std::make_shared<trovano::ApplicationStore>();
  trovano::ScriptingContext context(store);
  {
    // Runs Config once against the store before timing starts; the inner scope destroys this
    // object, while the store lives on for the loop.
    trovano::WordSegmentationWeb first;
    first.OnStartPage(context);
    first.Config(kSystemPath);
  }
  for (auto _ : state) {
    trovano::WordSegmentationWeb segmenter;
    // The context, and through it the store, must be handed over before Config.
    segmenter.OnStartPage(context);
    segmenter.Config(kSystemPath);
    benchmark::DoNotOptimize(segmenter);
    segmenter.OnEndPage();
  }
}
BENCHMARK(BM_WebConfigWarmStore)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WebQuery(benchmark::State& state) {
  auto store = std::make_shared<trovano::ApplicationStore>();
  trovano::ScriptingContext context(store);
  trovano::WordSegmentationWeb segmenter;
  segmenter.OnStartPage(context);
  segmenter.Config(kSystemPath);
  // One configured object serves every pass, leaving Config out of the time.
  for (auto _ : state)
    benchmark::DoNotOptimize(segmenter.Segment(u"上海世博会的中国国家馆 expo 2010年"));
}
BENCHMARK(BM_WebQuery)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
