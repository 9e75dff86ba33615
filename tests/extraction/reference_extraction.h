#pragma once
// The content extraction written step by step with the literal patterns through RegExp: the
// oracle that the library's scanners must match byte for byte. Quadratic on hostile input, so
// it only runs on real pages and small random ones.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano::testing {

struct ReferenceExtraction {
  std::vector<int32_t> BlockSN;
  std::vector<std::u16string> BlockText;
  std::vector<int32_t> BlockLength;
  std::vector<double> BlockLinkRate;
  int32_t BlockCount = 0;
  int32_t TotalLength = 0;

  std::u16string Extract(std::u16string_view html);
  void TableExtraction(std::u16string& html);
  void PExtraction(std::u16string& html);
  void DivExtraction(std::u16string& html);
  void QuickSort(std::vector<int32_t>& input, std::vector<int32_t>& sn, int32_t low, int32_t high);

 private:
  void RecordBlock(std::u16string_view match_text);
};

// The reading of the page bytes a host would do: these pages are all UTF-8.
std::u16string ReadGzipPage(const std::string& path);
// Paths of the benchmark pages, sorted.
std::vector<std::string> ArticlePagePaths();

}  // namespace trovano::testing
