#pragma once
// What bounds the analysis of one page: the crawl's stop flag and a time limit. Each step of a
// conversion is linear in the page's size; between steps the converter (and the crawl, between
// the fields it cuts into terms) calls Check, so a stop ends an analysis in progress and a page
// that still takes too long fails alone.
//
// Threads: an AnalysisLimits belongs to the one analysis it bounds; the stop flag may be set
// from any thread or a signal handler.
//
// Errors: Check throws AnalysisStopped when the flag is set (the page is no failure: the crawl
// leaves it queued), and trovano::Error (kOverflow, "page analysis took longer than N s") once
// the time limit has passed (that page's error).

#include <atomic>
#include <chrono>

namespace trovano::host {

// Thrown by AnalysisLimits::Check when the crawl is being stopped.
struct AnalysisStopped {};

class AnalysisLimits {
 public:
  AnalysisLimits() = default;  // no stop flag, no time limit
  // The limit counts from now; `seconds` <= 0 means no time limit.
  AnalysisLimits(const std::atomic<bool>* stop, double seconds);

  void Check() const;

 private:
  const std::atomic<bool>* stop_ = nullptr;
  double seconds_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace trovano::host
