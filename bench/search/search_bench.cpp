// Query speed over a test index written with the index's own append: 100 blocks in each file
// family, every word's posting text holding 5,000 pages per block.
//
// Block b (1 .. 100) covers the pages (b - 1) * 25,000 + 1 .. b * 25,000. Words 1, 2, 5, 6 and
// 7 occur on the same pages (every fifth one); words 3, 4, 8, 9 and 10 occur on the pages of
// residue 0, 1, 2, 3 and 4 modulo 5, so no two of them share a page.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/page_list.h"
#include "search/search_engine.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano {
namespace {

constexpr int32_t kBlocks = 100;
constexpr int32_t kPagesPerWord = 5'000;
constexpr int32_t kBlockSpan = 5 * kPagesPerWord;

struct WordPlan {
  int32_t word_id;
  int32_t residue;  // pages of the block with (page % 5) == residue
};
const WordPlan kWords[] = {{1, 0}, {2, 0}, {5, 0}, {6, 0}, {7, 0},
                           {3, 0}, {4, 1}, {8, 2}, {9, 3}, {10, 4}};

// Descending pages of one word in one block, coded as a posting text.
std::string PostingBytes(int32_t block, int32_t residue, int32_t& high, int32_t& low) {
  const int32_t first = (block - 1) * kBlockSpan + 1;
  std::vector<int32_t> pages;
  for (int32_t page = first + kBlockSpan - 1; page >= first; --page) {
    if (page % 5 == residue) pages.push_back(page);
  }
  high = pages.front();
  low = pages.back();
  std::string text = std::to_string(pages[0]) + ",";
  for (size_t i = 1; i < pages.size(); ++i) text += std::to_string(pages[i - 1] - pages[i]) + ",";
  return text;
}

void WriteBlock(std::u16string_view index_path, int32_t read_mode, int32_t block) {
  auto statistic =
      record_file::OpenForWriting(word_index::StatisticFilePath(index_path, read_mode, block));
  auto data = record_file::OpenForWriting(word_index::DataFilePath(index_path, read_mode, block));
  word_index::OpenBlock open{statistic.get(), record_file::FileLength(statistic.get()), data.get(),
                             record_file::FileLength(data.get())};
  for (const WordPlan& word : kWords) {
    int32_t high = 0, low = 0;
    const std::string bytes = PostingBytes(block, word.residue, high, low);
    word_index::AppendWord(open, word.word_id, bytes, kPagesPerWord, high, low);
  }
}

class TestIndex {
 public:
  TestIndex() {
    dir_ = std::filesystem::temp_directory_path() / ("quillon-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = FromUtf8(dir_.string());
    for (int32_t block = 1; block <= kBlocks; ++block) {
      WriteBlock(path_, 0, block);
      WriteBlock(path_, 1, block);
    }
  }
  ~TestIndex() { std::filesystem::remove_all(dir_); }
  const std::u16string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::u16string path_;
};

const TestIndex& Index() {
  static const TestIndex index;
  return index;
}

void RunQuery(benchmark::State& state, std::u16string_view word_list) {
  SearchEngine engine;
  engine.Config(Index().path());
  const int32_t mode = static_cast<int32_t>(state.range(0));
  size_t pages = 0;
  for (auto _ : state) {
    const std::u16string answer = engine.Search(word_list, mode);
    pages = static_cast<size_t>(std::count(answer.begin(), answer.end(), u','));
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetItemsProcessed(state.iterations());  // items = queries
}

void BM_OneWord(benchmark::State& state) {
  RunQuery(state, u"1,100");
}
void BM_TwoWordsTogether(benchmark::State& state) {
  RunQuery(state, u"1,100 2,100");
}
void BM_TwoWordsApart(benchmark::State& state) {
  RunQuery(state, u"3,100 4,100");
}
void BM_FiveWordsTogether(benchmark::State& state) {
  RunQuery(state, u"1,100 2,100 5,100 6,100 7,100");
}
void BM_FiveWordsApart(benchmark::State& state) {
  RunQuery(state, u"3,100 4,100 8,100 9,100 10,100");
}

BENCHMARK(BM_OneWord)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoWordsTogether)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoWordsApart)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveWordsTogether)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiveWordsApart)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The list operations alone, on two 5,000-page posting texts of one block.
void BM_ListIntersectApart(benchmark::State& state) {
  int32_t high_x = 0, low_x = 0, high_y = 0, low_y = 0;
  const std::u16string x = FromUtf8(PostingBytes(1, 0, high_x, low_x));
  const std::u16string y = FromUtf8(PostingBytes(1, 1, high_y, low_y));
  for (auto _ : state) {
    benchmark::DoNotOptimize(page_list::ListIntersect(page_list::Coded(x, high_x, low_x),
                                                      page_list::Coded(y, high_y, low_y), 500));
  }
}
BENCHMARK(BM_ListIntersectApart)->Unit(benchmark::kMicrosecond);

void BM_PostingDecode(benchmark::State& state) {
  int32_t high = 0, low = 0;
  const std::u16string text = FromUtf8(PostingBytes(1, 0, high, low));
  for (auto _ : state) benchmark::DoNotOptimize(page_list::PostingDecode(text, true, 100'000));
}
BENCHMARK(BM_PostingDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovano

namespace trovano {
namespace {
// One block's reads for one word: the statistic record and the posting text.
void BM_ReadOneWord(benchmark::State& state) {
  SearchIndex reader;
  reader.Config(Index().path());
  for (auto _ : state) {
    const std::u16string statistic = reader.StatisticBlockRead(3, 1, 50);
    benchmark::DoNotOptimize(reader.DataBlockRead(1, 50, 10000, 1, 10001));
  }
}
BENCHMARK(BM_ReadOneWord)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace trovano
