/*
 * Fetches pages for the crawler, either on the calling thread or ahead of time on a worker thread.
 * An address passed to Want moves from waiting_ through in_flight_ to ready_, and Take removes it
 * from the queue or from the finished results. One mutex guards these three places, and changed_
 * wakes both the worker and a waiting Take. The network calls run with the mutex released, so
 * neither thread holds up the other during a transfer.
 */
#include "app/page_prefetcher.h"

#include <algorithm>
#include <chrono>

#include "app/document_converter.h"
#include "pageanalysis/url_probe.h"
#include "shared/text.h"

namespace trovano::host {

NetworkResult FetchOverNetwork(HttpClient& client, const std::string& url,
                               const FetchOptions& options) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const milliseconds total = seconds(options.timeout_seconds);
  // Capped at the total, so a connect limit of 10 s with a total of 5 s becomes 5 s for the probe
  // and for the time-out test below.
  const milliseconds connect =
      std::min<milliseconds>(seconds(options.connect_timeout_seconds), total);
  NetworkResult result;
  const std::u16string url16 = FromUtf8(url);
  const auto started = std::chrono::steady_clock::now();
  result.probed = detail::ProbeURL(url16, FromUtf8(options.user_agent), {connect, total});
  if (result.probed == url16) {
    result.page = client.Get(url, options);
    result.fetched = true;
    return result;
  }
  // The probe answers "" for every failure; one that ended as a time-out limit ran out is one.
  const auto spent = std::chrono::steady_clock::now() - started;
  // With limits of 10 s and 30 s, an empty answer after 9.9 s counts as a time-out and one after
  // 12 s does not.
  auto near = [&](milliseconds limit) {
    return spent >= limit - milliseconds(250) && spent <= limit + milliseconds(250);
  };
  if (result.probed.empty() && (near(connect) || near(total))) {
    result.probe_timed_out = true;
    return result;
  }
  FetchOptions headers = options;
  headers.headers_only = true;
  result.page = client.Get(url, headers);
  result.fetched = true;
  // The probe confirms text pages only; a document a converter may read is fetched whole.
  if (result.probed.empty() && result.page.ok && result.page.status == 200 &&
      MayBeDocument(result.page.content_type)) {
    // The second GET replaces the headers-only answer and may itself fail, so page.ok still has to
    // be checked when document is set.
    result.page = client.Get(url, options);
    result.document = true;
  }
  return result;
}

// A depth of 0 is raised to 1, since Want would otherwise never queue anything.
PagePrefetcher::PagePrefetcher(FetchOptions options, size_t depth)
    : options_(std::move(options)), depth_(std::max<size_t>(1, depth)) {
  worker_ = std::thread([this] { Work(); });
}

PagePrefetcher::~PagePrefetcher() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex: the worker could otherwise test its condition, miss the notification
    // and sleep on while join waits.
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void PagePrefetcher::Want(const std::vector<std::string>& urls) {
  {
    std::lock_guard lock(mutex_);
    for (const std::string& url : urls) {
      // Results not yet taken count too: with a depth of 3, one page ready and one in flight leave
      // room for one more.
      const size_t held = waiting_.size() + ready_.size() + (in_flight_.empty() ? 0 : 1);
      if (held >= depth_) break;
      if (url == in_flight_ || ready_.count(url) ||
          std::find(waiting_.begin(), waiting_.end(), url) != waiting_.end()) {
        continue;
      }
      waiting_.push_back(url);
    }
  }
  changed_.notify_all();
}

NetworkResult PagePrefetcher::Take(const std::string& url, HttpClient& on_demand) {
  std::unique_lock lock(mutex_);
  if (auto queued = std::find(waiting_.begin(), waiting_.end(), url); queued != waiting_.end()) {
    waiting_.erase(queued);  // not started: fetched here, the worker goes on with the others
  } else {
    // Returns at once unless the worker is on this very address.
    changed_.wait(lock, [&] { return in_flight_ != url; });
    if (auto fetched = ready_.find(url); fetched != ready_.end()) {
      NetworkResult result = std::move(fetched->second);
      ready_.erase(fetched);
      return result;
    }
  }
  lock.unlock();
  return FetchOverNetwork(on_demand, url, options_);
}

void PagePrefetcher::Work() {
  HttpClient client;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    // Popped and marked in flight under one lock, so Take cannot find the address missing in
    // between and fetch it twice.
    in_flight_ = std::move(waiting_.front());
    waiting_.pop_front();
    const std::string url = in_flight_;
    lock.unlock();
    NetworkResult result = FetchOverNetwork(client, url, options_);
    lock.lock();
    // Stored before in_flight_ is cleared, under the same lock, so a Take that wakes finds the
    // result.
    ready_[url] = std::move(result);
    in_flight_.clear();
    changed_.notify_all();
  }
}

}  // namespace trovano::host
