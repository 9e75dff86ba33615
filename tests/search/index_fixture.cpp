/*
 * Turns page numbers into the comma-ended texts the search tests use, and gives each test a
 * directory of its own to write word index files into. WriteWord codes its pages with PostingText
 * and hands them to the shared writer with the first and last page as bounds. SetUp has to run
 * before WriteWord, which needs the path it builds.
 */
#include "index_fixture.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano::testing {

std::u16string PageList(const std::vector<int64_t>& pages) {
  std::u16string list;
  for (int64_t page : pages) list += IntegerText(page) + u",";
  return list;
}

std::u16string PostingText(const std::vector<int32_t>& pages) {
  std::u16string text;
  for (size_t i = 0; i < pages.size(); ++i) {
    // Pages 2045, 2028, 1630 give "2045,17,398,". The gap is taken in 64 bits, so distant pages
    // cannot overflow.
    const int64_t entry = i == 0 ? pages[0] : int64_t{pages[i - 1]} - pages[i];
    text += IntegerText(entry) + u",";
  }
  return text;
}

std::vector<int64_t> Values(std::u16string_view list) {
  std::vector<int64_t> values;
  for (std::u16string_view entry : SplitView(list, u',')) {
    // The split leaves an empty piece after the last comma, which is no value.
    if (!entry.empty()) values.push_back(std::stoll(ToUtf8(entry)));
  }
  return values;
}

// `step` must be above zero, or the loop does not count down to `low`.
std::vector<int32_t> Descending(int32_t high, int32_t low, int32_t step) {
  std::vector<int32_t> pages;
  for (int32_t page = high; page >= low; page -= step) pages.push_back(page);
  return pages;
}

void IndexDirectory::SetUp() {
  // Process id and serial number keep parallel test processes and successive tests apart.
  static std::atomic<int> serial{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::temp_directory_path() / ("quillon-" + std::to_string(::getpid()) + "-" +
                                                   std::to_string(serial++) + "-" + info->name());
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  index_path_ = FromUtf8(dir_.string());
}

void IndexDirectory::TearDown() {
  std::filesystem::remove_all(dir_);
}

void IndexDirectory::WriteWord(int32_t read_mode, int32_t block, int32_t word_id,
                               const std::vector<int32_t>& pages, std::optional<int32_t> total) {
  // front() and back() below need at least one page.
  ASSERT_FALSE(pages.empty());
  const auto outcome = word_index::WriteWord(
      index_path_, read_mode, block, word_id, PostingText(pages),
      total.value_or(static_cast<int32_t>(pages.size())), pages.front(), pages.back());
  ASSERT_EQ(outcome, word_index::AppendOutcome::kWritten);
}

std::filesystem::path IndexDirectory::FileOf(int32_t block, const char* extension) const {
  return dir_ / (std::to_string(block) + extension);
}

}  // namespace trovano::testing
