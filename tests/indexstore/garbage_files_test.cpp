// Readers over files of random bytes: every call returns a text or a trovano::Error, and under
// the sanitizers no read goes past a buffer.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "index_files_fixture.h"
#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"
#include "shared/word_index_format.h"

namespace trovano::testing {
namespace {

class GarbageFilesTest : public IndexFilesTest {
 protected:
  void WriteGarbage(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random_() & 0xFF);
    WriteFile(name, bytes);
  }
  // Small values most of the time, so that some garbage records point inside the data file.
  int32_t SmallOrAny() {
    return random_() % 2 ? static_cast<int32_t>(random_() % 600) - 50
                         : static_cast<int32_t>(random_());
  }
  std::mt19937 random_{1216};
};

TEST_F(GarbageFilesTest, ReadersNeverFailOtherThanWithTheirErrors) {
  WriteGarbage("1.cws", 128 * 40 + 77);
  WriteGarbage("1.cwd", 512);
  WriteGarbage("hash_0.hts", 128 * 20 + 3);
  WriteGarbage("hash_1.htd", 128 * 30 + 9);
  WriteGarbage("cache_1.cps", 128 * 30 + 100);
  WriteGarbage("cache_1.cpd", 700);
  // Slots whose lengths and positions point inside the data files.
  for (int32_t slot = 1; slot <= 40; slot += 3) {
    const size_t at = static_cast<size_t>(slot - 1) * 128;
    OverwriteInt32("1.cws", at + 16, static_cast<int32_t>(random_() % 64));
    OverwriteInt32("1.cws", at + 20, static_cast<int32_t>(random_() % 520));
    if (slot <= 30) {
      OverwriteInt32("cache_1.cps", at + 4, static_cast<int32_t>(random_() % 64));
      OverwriteInt32("cache_1.cps", at + 8, static_cast<int32_t>(random_() % 720));
    }
  }

  IndexWordManage words;
  IndexWebManage web;
  words.Config(IndexPath());
  web.Config(IndexPath());
  int answered = 0;
  for (int i = 0; i < 400; ++i) {
    const int32_t id = static_cast<int32_t>(random_() % 45);
    try {
      const std::u16string record = words.StatisticBlockRead(id, 1, 1);
      const auto fields = SplitView(record, u' ');
      if (fields.size() == 6) {
        words.DataBlockRead(1, 1, ParseInteger(fields[3]), ParseInteger(fields[4]),
                            ParseInteger(fields[5]));
      }
      ++answered;
    } catch (const Error&) {
    }
    try {
      words.DataBlockRead(1, 1, SmallOrAny(), SmallOrAny(), 0);
      ++answered;
    } catch (const Error&) {
    }
    try {
      web.HashRecordTotal(id);
      web.HashRecordRead(1, id);
      web.DataCacheBlockRead(id, 1);
      ++answered;
    } catch (const Error&) {
    }
  }
  EXPECT_GT(answered, 400);
}

// The reader that keeps its files open gives, on the same garbage, what the method that opens
// them anew gives: the same text or the same error.
TEST_F(GarbageFilesTest, OpenFileReaderAnswersAsTheOneCallReader) {
  WriteGarbage("cache_1.cps", 128 * 30 + 100);
  WriteGarbage("cache_1.cpd", 700);
  WriteGarbage("cache_2.cps", 128 * 5);  // a block whose data file is missing
  for (int32_t slot = 1; slot <= 30; slot += 2) {
    const size_t at = static_cast<size_t>(slot - 1) * 128;
    OverwriteInt32("cache_1.cps", at + 4, static_cast<int32_t>(random_() % 64));
    OverwriteInt32("cache_1.cps", at + 8, static_cast<int32_t>(random_() % 720));
  }
  IndexWebManage web;
  web.Config(IndexPath());
  DataCacheReader reader(IndexPath());
  auto outcome = [](const std::function<std::u16string()>& read) {
    try {
      return "text:" + ToUtf8(read());
    } catch (const Error& error) {
      return "error:" + std::to_string(error.number());
    }
  };
  for (int i = 0; i < 400; ++i) {
    const int32_t id = SmallOrAny() % 40;
    const int32_t block = static_cast<int32_t>(random_() % 4);
    EXPECT_EQ(outcome([&] { return reader.Read(id, block); }),
              outcome([&] { return web.DataCacheBlockRead(id, block); }))
        << "page " << id << " block " << block;
  }
}

}  // namespace
}  // namespace trovano::testing
