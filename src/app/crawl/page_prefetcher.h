#pragma once
// The network half of fetching one address (the HEAD probe, then a GET; for a page known from an
// earlier answer with validators, one conditional GET and no probe), and a prefetcher that runs
// it for the next addresses of the frontier on a thread of its own while the crawler analyses and
// stores the current page. The crawler still takes the results one by one in frontier order, so
// what it records is the same as fetching on demand.
//
// Thread safety: a PagePrefetcher is driven by one thread (the crawler's); its worker thread
// only touches its own HTTP client and the shared queue.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "app/crawl/http_fetch.h"

namespace trovano::host {

// One address to fetch, with the validators of its last answer when the page is known (then it
// is asked for with a conditional GET).
struct PageRequest {
  std::string url;
  std::string etag;
  std::string last_modified;
  bool conditional() const { return !etag.empty() || !last_modified.empty(); }
};

struct NetworkResult {
  std::u16string probed;         // what the probe answered: "" refused, another address a redirect
  bool probe_timed_out = false;  // refused because the HEAD request ran out of time
  bool fetched = false;          // the GET ran
  // The probe refused the address for its type, and the answer, which may be a document a
  // converter reads (MayBeDocument), was then fetched whole.
  bool document = false;
  // The GET carried the page's validators (no probe ran): a 304 answer means "unchanged".
  bool conditional = false;
  // The GET's answer when fetched: the whole page when the probe confirmed the address, only
  // status and headers otherwise (enough to tell a redirect and where it leads).
  FetchResult page;
};

// A request with validators: one GET that carries them, no probe. A 200 or 304 answer confirms
// the address (`probed` is the address itself); any other answer leaves `probed` empty, and the
// caller reads the status (a redirect, a 404) from `page` as it reads a refused probe's.
// Without validators: probes `url` with the probe library's rules (Spider::GetTrueURL), bounded
// by the time-outs of `options`. When the probe answers with the address itself, GETs the page
// with `client`; when it refuses the address (other than by running out of time) or answers
// another address, GETs only the status and headers, without following a redirect, so the
// caller can see what the server really answered; when that is status 200 with the type of a
// document, by `may_be_document` of its Content-Type (what the page converters read), GETs the
// whole answer as well.
using DocumentTypeTest = bool (*)(std::string_view content_type);
NetworkResult FetchOverNetwork(HttpClient& client, const PageRequest& request,
                               const FetchOptions& options, DocumentTypeTest may_be_document);

class PagePrefetcher {
 public:
  // Keeps up to `depth` pages fetched or in flight ahead of the crawler; `may_be_document` as
  // FetchOverNetwork takes it.
  PagePrefetcher(FetchOptions options, size_t depth, DocumentTypeTest may_be_document);
  // Stops the worker after the request in flight, dropping everything not taken.
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

  // Asks for the addresses the crawler will take next, in the order it will take them;
  // addresses already asked for are skipped, and no more than `depth` are held at once.
  // `request_for` makes the request of an address (its validators), called on the calling
  // thread, outside the prefetcher's lock, and only for the addresses taken up.
  void Want(const std::vector<std::string>& urls,
            const std::function<PageRequest(const std::string&)>& request_for);
  // The result for the request's address: waits while it is in flight, fetches it on the
  // calling thread with `on_demand` when it was never asked for. Taking forgets it.
  NetworkResult Take(const PageRequest& request, HttpClient& on_demand);

 private:
  // The worker's loop: fetches what is waiting until the prefetcher stops.
  void Work();
  // The next request for the worker (marked in flight), or none once stopping.
  std::optional<PageRequest> NextRequest() ABSL_LOCKS_EXCLUDED(mutex_);
  // The fetched result for the address, waiting while it is in flight; none when it was never
  // started (then forgotten, for the caller to fetch) or never asked for.
  std::optional<NetworkResult> TakeFetched(const std::string& url) ABSL_LOCKS_EXCLUDED(mutex_);
  // True when the address is waiting, in flight or fetched.
  bool Holds(const std::string& url) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  FetchOptions options_;
  size_t depth_;
  DocumentTypeTest may_be_document_;
  absl::Mutex mutex_;
  absl::CondVar changed_;  // signalled when a fetch ends, work is added or the worker stops
  std::deque<PageRequest> waiting_ ABSL_GUARDED_BY(mutex_);  // asked for, not started
  std::string in_flight_ ABSL_GUARDED_BY(mutex_);            // being fetched by the worker, or ""
  std::map<std::string, NetworkResult> ready_ ABSL_GUARDED_BY(mutex_);  // fetched, not taken
  bool stopping_ ABSL_GUARDED_BY(mutex_) = false;
  std::thread worker_;
};

}  // namespace trovano::host
