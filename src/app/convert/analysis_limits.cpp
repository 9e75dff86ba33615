/*
 * Ends a page's analysis by exception when the crawl stops or the page's time runs out.
 */
#include "app/convert/analysis_limits.h"

#include <string>

#include "app/base/clock.h"
#include "shared/error.h"

namespace trovano::host {

AnalysisLimits::AnalysisLimits(const std::atomic<bool>* stop, double seconds)
    : stop_(stop), seconds_(seconds) {}

void AnalysisLimits::Check() const {
  if (stop_ != nullptr && stop_->load()) throw AnalysisStopped{};
  // A set stop flag has already thrown, so a late page in a stopping crawl is not counted as
  // failed.
  if (seconds_ > 0 && SecondsSince(started_) > seconds_) {
    throw Error(ErrorNumber::kOverflow, "page analysis took longer than " +
                                            std::to_string(static_cast<int>(seconds_)) + " s");
  }
}

}  // namespace trovano::host
