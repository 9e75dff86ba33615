#pragma once
// ContentExtraction: the main text of an HTML page, without navigation bars, link lists and
// copyright footers.
//
// The page is cleaned (block form of the cleaning chain, tags kept, line breaks gone), cut into
// blocks (table cells, then paragraphs, then divisions), and each block's plain text, length and
// link rate are recorded. The blocks are ranked by length and the long, link-poor ones are kept,
// in the order they were collected.
//
// Thread safety: one object serves one caller at a time (the block lists are members and every
// extraction call rewrites them). Separate objects share nothing.
//
// Failures: a call never reports a failure of its own; arguments outside the arrays of
// QuickSort fail with trovano::Error 9, and a block total beyond the 32-bit range with Error 6.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovano {

class __attribute__((visibility("default"))) ContentExtraction {
 public:
  ContentExtraction();
  ~ContentExtraction();

  // Lifecycle hooks of the automation object; both do nothing.
  void Class_Initialize();
  void Class_Terminate();

  // Sets BlockCount and TotalLength to 0. The lists keep their contents until blocks are
  // recorded again (recording index k truncates or grows them to k + 1 elements).
  void Initialize();

  // Shows the copyright notice through the host's message box and, once it has been closed,
  // returns "Ollwen ContentExtraction V2.0".
  std::u16string ProductVersion();

  // The main text of `html`: the kept blocks in order of collection, joined by one blank with
  // one more blank for each block in between that was not kept, trimmed of blanks at both ends.
  // Empty when the page holds no block or no block qualifies.
  // (The automation method of the same name as the class.)
  std::u16string Extract(std::u16string_view html);

  // 1 when `text` contains one of "copyright", "all right", "reserved", "版权所有", "icp"
  // (case-sensitive: the caller lower-cases), else 0.
  int32_t FiltrationCopyright(std::u16string_view text);

  // Block extractors. Each records its blocks (appending to the lists) and removes what it
  // consumed from `html`, so that the next extractor does not see it.
  //   TableExtraction: the cells (<td>) of every table; removes the tables.
  //   PExtraction:     every paragraph (any start tag beginning "<p"); removes them.
  //   DivExtraction:   every division; removes them.
  void TableExtraction(std::u16string& html);
  void PExtraction(std::u16string& html);
  void DivExtraction(std::u16string& html);

  // Sorts input_data[low..high] (inclusive) into descending order with the classic two-index
  // partition around the middle element, applying every exchange to array_sn too. Elements of
  // equal value end in the order this exact partition gives (it is not stable). Does nothing
  // when low >= high. Arrays of different lengths, or low/high outside them: Error 9.
  // Always returns the empty string.
  std::u16string QuickSort(std::vector<int32_t>& input_data, std::vector<int32_t>& array_sn,
                           int32_t low, int32_t high);

  // The blocks of the last extraction. BlockSN and BlockLength are permuted together by the
  // ranking; BlockText and BlockLinkRate stay in order of collection (indexed by serial number).
  const std::vector<int32_t>& BlockSN() const { return block_sn_; }
  const std::vector<std::u16string>& BlockText() const { return block_text_; }
  const std::vector<int32_t>& BlockLength() const { return block_length_; }
  const std::vector<double>& BlockLinkRate() const { return block_link_rate_; }
  int32_t BlockCount() const { return block_count_; }
  int32_t TotalLength() const { return total_length_; }

 private:
  void RecordBlock(std::u16string_view match_text);
  std::u16string JoinResult(const std::vector<std::u16string_view>& result) const;

  std::vector<int32_t> block_sn_;
  std::vector<std::u16string> block_text_;
  std::vector<int32_t> block_length_;
  std::vector<double> block_link_rate_;
  int32_t block_count_ = 0;
  int32_t total_length_ = 0;
};

}  // namespace trovano
