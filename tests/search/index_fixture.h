#pragma once
// A fresh index directory per test and helpers that write words into it with the shared
// writer, the same append the index store uses.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovano::testing {

// Page list of the values, each followed by a comma.
std::u16string PageList(const std::vector<int64_t>& pages);
// The coded posting text of descending pages: the first page, then each gap down.
std::u16string PostingText(const std::vector<int32_t>& pages);
// The values of a page list, in order.
std::vector<int64_t> Values(std::u16string_view list);
// Pages from `high` down to `low` in steps of `step`.
std::vector<int32_t> Descending(int32_t high, int32_t low, int32_t step = 1);

class IndexDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes one word into block `block` of the family of `read_mode`, with Total = the number of
  // pages unless given.
  void WriteWord(int32_t read_mode, int32_t block, int32_t word_id,
                 const std::vector<int32_t>& pages, std::optional<int32_t> total = std::nullopt);
  std::filesystem::path FileOf(int32_t block, const char* extension) const;

  std::filesystem::path dir_;
  std::u16string index_path_;
};

}  // namespace trovano::testing
