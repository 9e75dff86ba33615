// Every call closes the files it opened, on success and on every error path.

#include <gtest/gtest.h>

#include "index_files_fixture.h"
#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"

namespace trovano::testing {
namespace {

// Counts the entries of /proc/self/fd, so it needs Linux. The descriptor that the iterator itself
// opens is included each time and cancels out when two counts are compared.
size_t OpenDescriptorCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

class DescriptorsTest : public IndexFilesTest {};

TEST_F(DescriptorsTest, NoCallLeavesAFileOpen) {
  IndexWordManage words;
  IndexWebManage web;
  words.Config(IndexPath());
  web.Config(IndexPath());
  // Files that exist but cannot be read: directories under the names of index files.
  std::filesystem::create_directories(PathOf("9.cws"));
  // On Linux a directory can be opened for reading although reading from it fails, which reaches
  // error paths that lie after the open.
  std::filesystem::create_directories(PathOf("9.cwd"));
  std::filesystem::create_directories(PathOf("cache_9.cps"));
  std::filesystem::create_directories(PathOf("hash_9.htd"));

  // Lays down valid files under number 1, so that the calls below can meet readable data as well
  // as missing or unreadable files.
  words.StatisticFileOpen(1, 7);
  words.DataFileOpen(1, 7);
  words.IndexBlockWrite(1, u"1,", 1, 1, 1, 1, 7);
  words.StatisticFileClose();
  words.DataFileClose();
  web.HashRecordWrite(1, 1, u"a");
  web.DataCacheBlockWrite(1, u"abc", 1);

  // Taken after the setup has closed its statistic and data files, so only the calls below can
  // change the number.
  const size_t before = OpenDescriptorCount();
  // Mixes plausible arguments with zero, out-of-range and unreadable ones, since a file could be
  // left open on either way out.
  const std::function<void()> calls[] = {
      [&] { words.StatisticBlockRead(1, 1, 7); },
      [&] { words.StatisticBlockRead(0, 1, 7); },
      [&] { words.StatisticBlockRead(1, 1, 9); },
      [&] { words.DataBlockRead(1, 7, 2, 1, 3); },
      [&] { words.DataBlockRead(1, 7, 2, 0, 3); },
      [&] { words.DataBlockRead(1, 7, 0, 1, 3); },
      [&] { words.DataBlockRead(1, 7, 9, 1, 10); },
      [&] { words.DataBlockRead(1, 9, 2, 1, 3); },
      [&] { words.StatisticFileOpen(1, 9); },
      [&] { words.IndexFileDelete(9, u"cws"); },
      [&] { web.HashRecordTotal(1); },
      [&] { web.HashRecordTotal(0); },
      [&] { web.HashRecordRead(1, 1); },
      [&] { web.HashRecordRead(1, 0); },
      [&] { web.HashRecordRead(9, 1); },
      [&] { web.HashRecordWrite(9, 1, u"a"); },
      [&] { web.HashRecordWrite(0, 1, u"a"); },
      [&] { web.DataCacheBlockRead(1, 1); },
      [&] { web.DataCacheBlockRead(0, 1); },
      [&] { web.DataCacheBlockRead(1, 9); },
      [&] { web.DataCacheBlockWrite(1, u"x", 9); },
      [&] { web.DataCacheBlockWrite(0, u"x", 1); },
  };
  int errors = 0;
  // ErrorOf absorbs a trovano::Error and the loop goes on; any other exception escapes and fails
  // the test.
  for (const auto& call : calls) errors += ErrorOf(call) != 0;
  // Shows that the error paths were really taken: at least 10 of the 22 calls must fail.
  EXPECT_GE(errors, 10);
  // One comparison after all the calls reveals a leak but not which call caused it.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

}  // namespace
}  // namespace trovano::testing
