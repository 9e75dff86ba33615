// The word index readers over any statistic and data file bytes: every record is "" or six
// integers, every posting text read through it is no longer than the data file, other answers
// are numbered errors; a word written afterwards reads back exactly.
#include "index_files.h"
#include "indexstore/index_word_manage.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Parts(data, size, 2);
  IndexWordManage words;
  words.Config(fuzz::IndexWith({{"1.cws", parts[0]}, {"1.cwd", parts[1]}}));

  const int32_t slots = static_cast<int32_t>(std::min<size_t>(parts[0].size() / 128 + 2, 64));
  for (int32_t word_id = -1; word_id <= slots; ++word_id) {
    try {
      const std::u16string record = words.StatisticBlockRead(word_id, 1, 1);
      if (record.empty()) continue;
      const std::vector<int32_t> fields = fuzz::Fields(record);
      FUZZ_CHECK(fields.size() == 6);
      const std::u16string postings = words.DataBlockRead(1, 1, fields[3], fields[4], fields[5]);
      FUZZ_CHECK(postings.size() <= parts[1].size());
    } catch (const Error& error) {
      fuzz::CheckStoreError(error);
    }
  }

  // A write over the damaged files: it fails with a number or its word reads back.
  const int32_t word_id = slots;
  try {
    words.StatisticFileOpen(1, 1);
    words.DataFileOpen(1, 1);
    words.IndexBlockWrite(word_id, u"1z,2,", 2, 3, 4, 1, 1);
  } catch (const Error& error) {
    fuzz::CheckStoreError(error);
  }
  words.StatisticFileClose();
  words.DataFileClose();
  try {
    const std::u16string record = words.StatisticBlockRead(word_id, 1, 1);
    const std::vector<int32_t> fields = fuzz::Fields(record);
    if (fields.size() == 6 && fields[0] == 2) {
      FUZZ_CHECK(words.DataBlockRead(1, 1, fields[3], fields[4], fields[5]) ==
                 words.Inverted(u"1z,2,"));
    }
  } catch (const Error& error) {
    fuzz::CheckStoreError(error);
  }
  return 0;
}
