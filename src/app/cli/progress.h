#pragma once
// Crawl progress on standard error: a bar redrawn in place on a terminal, plain lines
// otherwise (one every `plain_every` pages and at the end).

#include <chrono>
#include <cstdint>

#include "app/crawl/crawler.h"

namespace trovano::host {

class ProgressReporter {
 public:
  explicit ProgressReporter(bool terminal, int64_t plain_every = 20);
  void Update(const CrawlStats& stats);
  void Finish(const CrawlStats& stats);

 private:
  bool terminal_;
  int64_t plain_every_;
  int64_t last_plain_ = 0;
  std::chrono::steady_clock::time_point last_draw_{};
};

// "fetched 12, indexed 10, unchanged 0, skipped 3, errors 1, queued 40, 25.3 pages/s"
std::string ProgressLine(const CrawlStats& stats);

}  // namespace trovano::host
