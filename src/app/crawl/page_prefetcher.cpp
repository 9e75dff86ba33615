/*
 * Fetches addresses over the network, on the caller's thread or ahead of it on a worker thread. An
 * address queued by Want moves from waiting_ to in_flight_ to ready_, each step under mutex_, and
 * is forgotten when Take hands its result over. The requests themselves run outside the lock, so
 * Want can queue more during a slow answer. Both threads sleep on changed_ and test their own
 * condition again after each wake.
 */
#include "app/crawl/page_prefetcher.h"

#include <algorithm>
#include <chrono>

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
                               const FetchOptions& options, DocumentTypeTest may_be_document) {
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
  // A quarter of a second either side of a limit counts: with limits of 10 s and 30 s, an empty
  // answer after 10.1 s is taken for a time-out, one after 2 s for a refusal.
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
      may_be_document(result.page.content_type)) {
    // Replaces the headers-only answer, whose status and type had to be known before the whole
    // body was worth asking for.
    result.page = client.Get(url, options);
    result.document = true;
  }
  return result;
}

PagePrefetcher::PagePrefetcher(FetchOptions options, size_t depth, DocumentTypeTest may_be_document)
    : options_(std::move(options)),
      depth_(std::max<size_t>(1, depth)),
      may_be_document_(may_be_document) {
  worker_ = std::thread([this] { Work(); });
}

// The lock is released before the join, because the worker needs mutex_ to file its last result
// and to see stopping_.
PagePrefetcher::~PagePrefetcher() {
  {
    absl::MutexLock lock(&mutex_);
    stopping_ = true;
    changed_.SignalAll();
  }
  worker_.join();
}

void PagePrefetcher::Want(const std::vector<std::string>& urls,
                          const std::function<PageRequest(const std::string&)>& request_for) {
  // Which addresses are new, then their requests without the lock (they may read the tables).
  std::vector<std::string> fresh;
  {
    absl::MutexLock lock(&mutex_);
    // With depth_ 3, one result not taken and one address in flight, a single new address is taken
    // up; the rest of the list is dropped and has to be asked for again.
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
  absl::MutexLock lock(&mutex_);
  for (PageRequest& request : requests) {
    // Checked again because the lock was given up while request_for ran, and by the url in the
    // request it returned.
    if (!Holds(request.url)) waiting_.push_back(std::move(request));
  }
  changed_.SignalAll();
}

bool PagePrefetcher::Holds(const std::string& url) const {
  return url == in_flight_ || ready_.count(url) ||
         std::any_of(waiting_.begin(), waiting_.end(),
                     [&](const PageRequest& waiting) { return waiting.url == url; });
}

// On a hit the validators in `request` go unused: the result was fetched with those request_for
// supplied to Want.
NetworkResult PagePrefetcher::Take(const PageRequest& request, HttpClient& on_demand) {
  if (std::optional<NetworkResult> fetched = TakeFetched(request.url)) return std::move(*fetched);
  return FetchOverNetwork(on_demand, request, options_, may_be_document_);
}

std::optional<NetworkResult> PagePrefetcher::TakeFetched(const std::string& url) {
  absl::MutexLock lock(&mutex_);
  auto queued = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const PageRequest& waiting) { return waiting.url == url; });
  if (queued != waiting_.end()) {
    waiting_.erase(queued);  // not started: fetched by the caller, the worker goes on
    return std::nullopt;
  }
  while (in_flight_ == url) changed_.Wait(&mutex_);
  auto fetched = ready_.find(url);
  if (fetched == ready_.end()) return std::nullopt;
  NetworkResult result = std::move(fetched->second);
  ready_.erase(fetched);
  return result;
}

// stopping_ is tested before the queue, so requests still waiting at shutdown are not started. The
// pop and the in-flight mark share one lock, so Holds cannot miss an address between the two.
std::optional<PageRequest> PagePrefetcher::NextRequest() {
  absl::MutexLock lock(&mutex_);
  while (!stopping_ && waiting_.empty()) changed_.Wait(&mutex_);
  if (stopping_) return std::nullopt;
  PageRequest request = std::move(waiting_.front());
  waiting_.pop_front();
  in_flight_ = request.url;
  return request;
}

void PagePrefetcher::Work() {
  HttpClient client;
  while (std::optional<PageRequest> request = NextRequest()) {
    NetworkResult result = FetchOverNetwork(client, *request, options_, may_be_document_);
    absl::MutexLock lock(&mutex_);
    // Filed and cleared from in_flight_ under one lock, so a TakeFetched that was waiting finds
    // the result when it wakes. The lock ends with each pass, before NextRequest takes it again.
    ready_[request->url] = std::move(result);
    in_flight_.clear();
    changed_.SignalAll();
  }
}

}  // namespace trovano::host
