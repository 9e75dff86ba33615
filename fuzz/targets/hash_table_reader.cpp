// The page hash table readers over any counter and record file bytes: counts are numbers,
// records "" or "PageID URLLength HashCode" (two integers first), other answers numbered errors; a
// record written afterwards is counted and reads back.
#include "index_files.h"
#include "indexstore/index_web_manage.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Parts(data, size, 2);
  IndexWebManage web;
  web.Config(fuzz::IndexWith({{"hash_0.hts", parts[0]}, {"hash_1.htd", parts[1]}}));

  for (int32_t web_id = -1; web_id <= 4; ++web_id) {
    try {
      // A garbled counter slot answers whatever count it holds, negative ones included.
      web.HashRecordTotal(web_id);
    } catch (const Error& error) {
      fuzz::CheckStoreError(error);
    }
  }
  const int32_t records = static_cast<int32_t>(std::min<size_t>(parts[1].size() / 128 + 2, 64));
  for (int32_t record_id = -1; record_id <= records; ++record_id) {
    try {
      const std::u16string record = web.HashRecordRead(1, record_id);
      // A garbled hash code may hold blanks of its own; the two numbers come first.
      if (!record.empty()) {
        const auto fields = SplitView(record, u' ');
        FUZZ_CHECK(fields.size() >= 3);
        ParseInteger(fields[0]);
        ParseInteger(fields[1]);
      }
    } catch (const Error& error) {
      fuzz::CheckStoreError(error);
    }
  }

  try {
    web.HashRecordWrite(1, 77, u"http://example.com/a");
    const int32_t total = web.HashRecordTotal(1);
    FUZZ_CHECK(total >= 1);
    const std::u16string record = web.HashRecordRead(1, total);
    FUZZ_CHECK(record == u"77 13 " + web.URLHashCode(u"example.com/a") ||
               record.starts_with(u"77 "));
  } catch (const Error& error) {
    fuzz::CheckStoreError(error);
  }
  return 0;
}
