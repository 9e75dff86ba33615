// Throughput of the index store: word index write batches and reads, hash records, page cache.
// Files go to a fresh directory under the system temporary directory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"
#include "shared/identifier_codes.h"
#include "shared/text.h"

namespace trovano {
namespace {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("indexstore-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::u16string IndexPath() const { return FromUtf8(path_.string()); }
  void Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      std::filesystem::remove(entry.path());
    }
  }

 private:
  std::filesystem::path path_;
};

// Comma-terminated base-62 page codes in the order the writer's caller produces them: the
// gaps first, the largest page last (Inverted reverses them).
std::vector<std::u16string> PostingLists(size_t count, int entries) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> gap(1, 4000);
  std::vector<std::u16string> lists;
  for (size_t i = 0; i < count; ++i) {
    std::u16string list;
    for (int e = 0; e < entries; ++e) list += Base10To62(gap(random)) + u",";
    list += Base10To62(10'000'000 + gap(random)) + u",";
    lists.push_back(std::move(list));
  }
  return lists;
}

constexpr int32_t kBatchWords = 100'000;

// One write batch of 100,000 words into a fresh block, posting texts of 50 entries.
void BM_IndexBlockWriteBatch(benchmark::State& state) {
  const ScratchDirectory dir;
  const std::vector<std::u16string> lists = PostingLists(1024, 49);
  IndexWordManage manager;
  manager.Config(dir.IndexPath());
  for (auto _ : state) {
    state.PauseTiming();
    dir.Clear();
    state.ResumeTiming();
    manager.StatisticFileOpen(1, 1);
    manager.DataFileOpen(1, 1);
    for (int32_t word = 1; word <= kBatchWords; ++word) {
      manager.IndexBlockWrite(word, lists[static_cast<size_t>(word) % lists.size()], 50, 10'000'000,
                              1, 1, 1);
    }
    manager.StatisticFileClose();
    manager.DataFileClose();
  }
  state.SetItemsProcessed(state.iterations() * kBatchWords);
}
BENCHMARK(BM_IndexBlockWriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// StatisticBlockRead and then DataBlockRead with the numbers it gave, on a warm block.
void BM_StatisticThenDataRead(benchmark::State& state) {
  const ScratchDirectory dir;
  const std::vector<std::u16string> lists = PostingLists(1024, 49);
  IndexWordManage manager;
  manager.Config(dir.IndexPath());
  constexpr int32_t kWords = 20'000;
  manager.StatisticFileOpen(0, 1);
  manager.DataFileOpen(0, 1);
  for (int32_t word = 1; word <= kWords; ++word) {
    manager.IndexBlockWrite(word, lists[static_cast<size_t>(word) % lists.size()], 50, 10'000'000,
                            1, 0, 1);
  }
  manager.StatisticFileClose();
  manager.DataFileClose();

  int32_t word = 0;
  for (auto _ : state) {
    word = word % kWords + 1;
    const std::u16string record = manager.StatisticBlockRead(word, 0, 1);
    const std::vector<std::u16string_view> fields = SplitView(record, u' ');
    const std::u16string posting = manager.DataBlockRead(
        0, 1, ParseInteger(fields[3]), ParseInteger(fields[4]), ParseInteger(fields[5]));
    benchmark::DoNotOptimize(posting.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatisticThenDataRead)->UseRealTime();

void BM_HashRecordWrite(benchmark::State& state) {
  const ScratchDirectory dir;
  IndexWebManage manager;
  manager.Config(dir.IndexPath());
  std::vector<std::u16string> urls;
  for (int i = 0; i < 1000; ++i) {
    urls.push_back(u"http://www.example.org/news/2026/12/article-" + IntegerText(i) + u".html");
  }
  int32_t page = 0;
  for (auto _ : state) {
    ++page;
    manager.HashRecordWrite(page % 50 + 1, page, urls[static_cast<size_t>(page) % urls.size()]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashRecordWrite)->UseRealTime();

// Texts of 10 KB in code page 936: Chinese and ASCII mixed.
void BM_DataCacheBlockWrite10K(benchmark::State& state) {
  const ScratchDirectory dir;
  IndexWebManage manager;
  manager.Config(dir.IndexPath());
  std::u16string text;
  while (ByteLength(text) < 10'240 - 8) text += u"\u641C\u7D22 search \u5F15\u64CE ";
  const int64_t bytes = ByteLength(text);
  int32_t page = 0;
  for (auto _ : state) {
    page = page % 100'000 + 1;
    manager.DataCacheBlockWrite(page, text, page % 4);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DataCacheBlockWrite10K)->UseRealTime();

// The machine's cost of one system call of the kind the writers make: a 128-byte positioned
// write into an open file. Every figure above is a small number of these.
void BM_SystemCallBaseline(benchmark::State& state) {
  const ScratchDirectory dir;
  const std::string path = ToUtf8(dir.IndexPath()) + "/baseline";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  char slot[128] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(::pwrite(fd, slot, sizeof slot, 0));
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SystemCallBaseline)->UseRealTime();

// Inverted alone: the CPU part of IndexBlockWrite for a list of 50 codes.
void BM_Inverted50(benchmark::State& state) {
  const std::vector<std::u16string> lists = PostingLists(1024, 49);
  const IndexWordManage manager;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager.Inverted(lists[i++ % lists.size()]).data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Inverted50);

}  // namespace
}  // namespace trovano

BENCHMARK_MAIN();
