// The page cache reader over any slot and data file bytes: every page is "" or a text no
// longer than the data file, other answers numbered errors; a page written afterwards reads
// back exactly.
#include "index_files.h"
#include "indexstore/index_web_manage.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Parts(data, size, 2);
  IndexWebManage web;
  web.Config(fuzz::IndexWith({{"cache_1.cps", parts[0]}, {"cache_1.cpd", parts[1]}}));

  const int32_t slots = static_cast<int32_t>(std::min<size_t>(parts[0].size() / 128 + 2, 64));
  for (int32_t page_id = -1; page_id <= slots; ++page_id) {
    try {
      FUZZ_CHECK(web.DataCacheBlockRead(page_id, 1).size() <= parts[1].size());
    } catch (const Error& error) {
      fuzz::CheckStoreError(error);
    }
  }

  try {
    web.DataCacheBlockWrite(slots, u"页面 text", 1);
    FUZZ_CHECK(web.DataCacheBlockRead(slots, 1) == u"页面 text");
  } catch (const Error& error) {
    fuzz::CheckStoreError(error);
  }
  return 0;
}
