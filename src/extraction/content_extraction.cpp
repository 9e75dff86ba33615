#include "extraction/content_extraction.h"

#include <array>
#include <limits>
#include <utility>

#include "extraction/block_scanners.h"
#include "platform/message_box.h"
#include "shared/cleaning_chain.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

using extraction::Span;

constexpr std::u16string_view kProductVersion = u"Ollwen ContentExtraction V2.0";
constexpr std::u16string_view kCopyrightNotice =
    u"Ollwen ContentExtraction V2.0\nCopyright (C) Ollwen. All rights reserved.";

// Lower-case keywords whose presence marks a copyright footer, tested in this order.
constexpr std::array<std::u16string_view, 5> kCopyrightKeywords = {
    u"copyright", u"all right", u"reserved", u"版权所有", u"icp"};

// Thresholds of the ranking, compared in doubles.
constexpr double kFirstPassMinShare = 0.1;
constexpr double kSecondPassMinShare = 0.05;
constexpr double kMaxLinkRate = 0.05;       // a block at this rate or above is a link list
constexpr double kCopyrightPosition = 0.6;  // collected later than this: test for a footer
constexpr double kLongestPlaces = 0.2;      // second pass: the longest fifth ...
constexpr double kLatestPositions = 0.8;    // ... collected in the last fifth is skipped

int32_t CheckedLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Error(ErrorNumber::kOverflow);
  }
  return static_cast<int32_t>(length);
}

}  // namespace

ContentExtraction::ContentExtraction() {
  Class_Initialize();
}
ContentExtraction::~ContentExtraction() {
  Class_Terminate();
}

void ContentExtraction::Class_Initialize() {}
void ContentExtraction::Class_Terminate() {}

void ContentExtraction::Initialize() {
  block_count_ = 0;
  total_length_ = 0;
}

std::u16string ContentExtraction::ProductVersion() {
  ShowMessageBox(kCopyrightNotice, u"ContentExtraction");
  return std::u16string(kProductVersion);
}

int32_t ContentExtraction::FiltrationCopyright(std::u16string_view text) {
  for (std::u16string_view keyword : kCopyrightKeywords) {
    if (text.find(keyword) != std::u16string_view::npos) return 1;
  }
  return 0;
}

void ContentExtraction::RecordBlock(std::u16string_view match_text) {
  const size_t links = extraction::CountOccurrences(match_text, u"href");
  std::u16string plain = extraction::DeleteTags(match_text);
  const int32_t length = CheckedLength(plain.size());
  const double link_rate = (links == 0 || length == 0) ? 0.0 : static_cast<double>(links) / length;
  const int64_t total = int64_t{total_length_} + length;
  if (block_count_ == std::numeric_limits<int32_t>::max() ||
      total > std::numeric_limits<int32_t>::max()) {
    throw Error(ErrorNumber::kOverflow);
  }
  // The lists hold exactly BlockCount elements: whatever an earlier call left beyond the new
  // block is dropped here.
  const size_t index = static_cast<size_t>(block_count_);
  block_sn_.resize(index + 1);
  block_text_.resize(index + 1);
  block_length_.resize(index + 1);
  block_link_rate_.resize(index + 1);
  block_sn_[index] = block_count_;
  block_text_[index] = std::move(plain);
  block_length_[index] = length;
  block_link_rate_[index] = link_rate;
  ++block_count_;
  total_length_ = static_cast<int32_t>(total);
}

void ContentExtraction::TableExtraction(std::u16string& html) {
  // Innermost tables (with attributes) first; they leave the page before the outer tables are
  // matched, and their cells are recorded after the outer tables' cells.
  const std::vector<Span> inner = extraction::FindInnermostTables(html);
  const std::u16string inner_text = extraction::ConcatenateSpans(html, inner);
  if (!inner.empty()) html = extraction::DeleteSpans(html, inner);
  const std::vector<Span> outer = extraction::FindElements(html, u"table");
  std::u16string cell_source = extraction::ConcatenateSpans(html, outer);
  cell_source += inner_text;
  for (const Span& cell : extraction::FindElements(cell_source, u"td")) {
    RecordBlock(std::u16string_view(cell_source).substr(cell.begin, cell.end - cell.begin));
  }
  if (!outer.empty()) html = extraction::DeleteSpans(html, outer);
}

void ContentExtraction::PExtraction(std::u16string& html) {
  const std::vector<Span> paragraphs = extraction::FindElements(html, u"p");
  for (const Span& p : paragraphs) {
    RecordBlock(std::u16string_view(html).substr(p.begin, p.end - p.begin));
  }
  if (!paragraphs.empty()) html = extraction::DeleteSpans(html, paragraphs);
}

void ContentExtraction::DivExtraction(std::u16string& html) {
  const std::vector<Span> divisions = extraction::FindElements(html, u"div");
  for (const Span& d : divisions) {
    RecordBlock(std::u16string_view(html).substr(d.begin, d.end - d.begin));
  }
  if (!divisions.empty()) html = extraction::DeleteSpans(html, divisions);
}

std::u16string ContentExtraction::QuickSort(std::vector<int32_t>& input_data,
                                            std::vector<int32_t>& array_sn, int32_t low,
                                            int32_t high) {
  if (input_data.size() != array_sn.size()) throw Error(ErrorNumber::kSubscriptOutOfRange);
  if (low >= high) return {};
  if (low < 0 || static_cast<size_t>(high) >= input_data.size()) {
    throw Error(ErrorNumber::kSubscriptOutOfRange);
  }
  // The two ranges left by a partition are disjoint, so sorting them from an explicit stack
  // instead of by recursion gives the same exchanges without a deep call stack.
  std::vector<std::pair<int32_t, int32_t>> ranges{{low, high}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    int32_t i = lo;
    int32_t j = hi;
    const int32_t pivot = input_data[static_cast<size_t>(lo + (hi - lo) / 2)];
    while (i <= j) {
      while (i < hi && input_data[i] > pivot) ++i;
      while (j > lo && pivot > input_data[j]) --j;
      if (i <= j) {
        std::swap(input_data[i], input_data[j]);
        std::swap(array_sn[i], array_sn[j]);
        ++i;
        --j;
      }
    }
    if (i < hi) ranges.emplace_back(i, hi);
    if (lo < j) ranges.emplace_back(lo, j);
  }
  return {};
}

std::u16string ContentExtraction::JoinResult(const std::vector<std::u16string_view>& result) const {
  size_t size = result.empty() ? 0 : result.size() - 1;
  for (std::u16string_view text : result) size += text.size();
  std::u16string joined;
  joined.reserve(size);
  for (size_t k = 0; k < result.size(); ++k) {
    if (k > 0) joined.push_back(u' ');
    joined.append(result[k]);
  }
  const size_t first = joined.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const size_t last = joined.find_last_not_of(u' ');
  return joined.substr(first, last - first + 1);
}

std::u16string ContentExtraction::Extract(std::u16string_view html) {
  Initialize();
  std::u16string page = HtmlToBlocks(html);
  TableExtraction(page);
  PExtraction(page);
  DivExtraction(page);
  if (block_count_ == 0 || total_length_ == 0) return {};

  const int32_t low = 0;
  const int32_t high = block_count_ - 1;
  QuickSort(block_length_, block_sn_, low, high);
  const std::vector<int32_t> places = block_sn_;

  // With a single block both ratios have a zero denominator; they are taken as 0, so that one
  // link-poor block holding all the text is the result.
  auto ratio = [high](int32_t k) {
    return high == 0 ? 0.0 : static_cast<double>(k) / static_cast<double>(high);
  };
  auto share = [this](int32_t s) {
    return static_cast<double>(block_text_[s].size()) / static_cast<double>(total_length_);
  };
  auto is_late_footer = [&](int32_t s) {
    return ratio(s) > kCopyrightPosition && FiltrationCopyright(AsciiLower(block_text_[s])) != 0;
  };

  std::vector<std::u16string_view> result(static_cast<size_t>(high) + 1);
  for (int32_t p = low; p <= high; ++p) {
    const int32_t s = places[p];
    if (share(s) < kFirstPassMinShare) break;
    if (block_link_rate_[s] >= kMaxLinkRate) continue;
    if (is_late_footer(s)) continue;
    result[s] = block_text_[s];
  }
  std::u16string text = JoinResult(result);
  if (!text.empty()) return text;

  for (int32_t p = low; p <= high; ++p) {
    const int32_t s = places[p];
    if (ratio(p) < kLongestPlaces && ratio(s) > kLatestPositions) continue;
    if (share(s) < kSecondPassMinShare) break;
    if (block_link_rate_[s] >= kMaxLinkRate) continue;
    if (is_late_footer(s)) continue;
    result[s] = block_text_[s];
  }
  return JoinResult(result);
}

}  // namespace trovano
