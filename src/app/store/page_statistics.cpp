/*
 * Reads the ranking columns of the pages table into memory, one entry per row whatever its status.
 */
#include "app/store/page_statistics.h"

namespace trovano::host {

std::vector<PageStatistics> PageStatisticsReader::AllPages() {
  std::vector<PageStatistics> pages;
  auto s = statements_.Prepared(
      "SELECT page_id, status = 'indexed', pinned, title_length, description_length, "
      "text_length, body_length, script, block, language FROM pages ORDER BY page_id");
  while (s->Step()) {
    PageStatistics page;
    page.page_id = s->Int(0);
    page.indexed = s->Int(1) != 0;
    page.pinned = s->Int(2) != 0;
    // Fills lengths by column position, so the SELECT's length columns must follow the field
    // numbering and number kFieldCount; script, block and language are read right after them.
    for (int f = 0; f < kFieldCount; ++f) page.lengths[f] = static_cast<float>(s->Int(3 + f));
    page.script = static_cast<int>(s->Int(3 + kFieldCount));
    page.block = s->Int(4 + kFieldCount);
    page.declared_language = s->Text(5 + kFieldCount);
    pages.push_back(page);
  }
  return pages;
}

}  // namespace trovano::host
