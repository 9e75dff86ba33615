#include "app/crawl/page_prefetcher.h"

#include <algorithm>
#include <chrono>

#include "app/convert/document_converter.h"
#include "pageanalysis/url_probe.h"
#include "shared/text.h"

namespace trovano::host {

namespace {

NetworkResult ConditionalGet(HttpClient& client, const PageRequest& request,
                             const FetchOptions& options) {
  FetchOptions conditional = options;
  conditional.if_none_match = request.etag;
  conditional.if_modified_since = request.last_modified;
  NetworkResult result;
  result.conditional = true;
  result.fetched = true;
  result.page = client.Get(request.url, conditional);
  if (result.page.ok && (result.page.status == 200 || result.page.status == 304)) {
    result.probed = FromUtf8(request.url);
  }
  return result;
}

}  // namespace

NetworkResult FetchOverNetwork(HttpClient& client, const PageRequest& request,
                               const FetchOptions& options) {
  if (request.conditional()) return ConditionalGet(client, request, options);
  const std::string& url = request.url;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const milliseconds total = seconds(options.timeout_seconds);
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
    result.page = client.Get(url, options);
    result.document = true;
  }
  return result;
}

PagePrefetcher::PagePrefetcher(FetchOptions options, size_t depth)
    : options_(std::move(options)), depth_(std::max<size_t>(1, depth)) {
  worker_ = std::thread([this] { Work(); });
}

PagePrefetcher::~PagePrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void PagePrefetcher::Want(const std::vector<std::string>& urls,
                          const std::function<PageRequest(const std::string&)>& request_for) {
  // Which addresses are new, then their requests without the lock (they may read the tables).
  std::vector<std::string> fresh;
  {
    std::lock_guard lock(mutex_);
    size_t held = waiting_.size() + ready_.size() + (in_flight_.empty() ? 0 : 1);
    for (const std::string& url : urls) {
      if (held >= depth_) break;
      if (Holds(url) || std::find(fresh.begin(), fresh.end(), url) != fresh.end()) continue;
      fresh.push_back(url);
      ++held;
    }
  }
  if (fresh.empty()) return;
  std::vector<PageRequest> requests;
  requests.reserve(fresh.size());
  for (const std::string& url : fresh) requests.push_back(request_for(url));
  {
    std::lock_guard lock(mutex_);
    for (PageRequest& request : requests) {
      if (!Holds(request.url)) waiting_.push_back(std::move(request));
    }
  }
  changed_.notify_all();
}

bool PagePrefetcher::Holds(const std::string& url) const {
  return url == in_flight_ || ready_.count(url) ||
         std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const PageRequest& waiting) { return waiting.url == url; });
}

NetworkResult PagePrefetcher::Take(const PageRequest& request, HttpClient& on_demand) {
  const std::string& url = request.url;
  std::unique_lock lock(mutex_);
  auto queued = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const PageRequest& waiting) { return waiting.url == url; });
  if (queued != waiting_.end()) {
    waiting_.erase(queued);  // not started: fetched here, the worker goes on with the others
  } else {
    changed_.wait(lock, [&] { return in_flight_ != url; });
    if (auto fetched = ready_.find(url); fetched != ready_.end()) {
      NetworkResult result = std::move(fetched->second);
      ready_.erase(fetched);
      return result;
    }
  }
  lock.unlock();
  return FetchOverNetwork(on_demand, request, options_);
}

void PagePrefetcher::Work() {
  HttpClient client;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const PageRequest request = std::move(waiting_.front());
    waiting_.pop_front();
    in_flight_ = request.url;
    const std::string& url = request.url;
    lock.unlock();
    NetworkResult result = FetchOverNetwork(client, request, options_);
    lock.lock();
    ready_[url] = std::move(result);
    in_flight_.clear();
    changed_.notify_all();
  }
}

}  // namespace trovano::host
