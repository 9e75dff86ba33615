#pragma once
// The network half of fetching one address (the HEAD probe, then a GET), and a prefetcher that runs
// it for the next addresses of the frontier on a thread of its own while the crawler analyses and
// stores the current page. The crawler still takes the results one by one in frontier order, so
// what it records is the same as fetching on demand.
//
// Thread safety: a PagePrefetcher is driven by one thread (the crawler's); its worker thread
// only touches its own HTTP client and the shared queue.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/http_fetch.h"

namespace trovano::host {

struct NetworkResult {
  std::u16string probed;         // what the probe answered: "" refused, another address a redirect
  bool probe_timed_out = false;  // refused because the HEAD request ran out of time
  bool fetched = false;          // the GET ran
  // The probe refused the address for its type, and the answer, which may be a document a
  // converter reads (MayBeDocument), was then fetched whole.
  bool document = false;
  // The GET's answer when fetched: the whole page when the probe confirmed the address, only
  // status and headers otherwise (enough to tell a redirect and where it leads).
  FetchResult page;
};

// Probes `url` with the probe library's rules (Spider::GetTrueURL), bounded by the time-outs of
// `options`. When the probe answers with the address itself, GETs the page with `client`; when it
// refuses the address (other than by running out of time) or answers another address, GETs
// only the status and headers, without following a redirect, so the caller can see what the
// server really answered; when that is status 200 with the type of a document (a PDF, or bytes
// of no stated type), GETs the whole answer as well.
NetworkResult FetchOverNetwork(HttpClient& client, const std::string& url,
                               const FetchOptions& options);

class PagePrefetcher {
 public:
  // Keeps up to `depth` pages fetched or in flight ahead of the crawler.
  PagePrefetcher(FetchOptions options, size_t depth);
  // Stops the worker after the request in flight, dropping everything not taken.
  ~PagePrefetcher();
  PagePrefetcher(const PagePrefetcher&) = delete;
  PagePrefetcher& operator=(const PagePrefetcher&) = delete;

  // Asks for the addresses the crawler will take next, in the order it will take them;
  // addresses already asked for are skipped, and no more than `depth` are held at once.
  void Want(const std::vector<std::string>& urls);
  // The result for `url`: waits while it is in flight, fetches it on the calling thread with
  // `on_demand` when it was never asked for. Taking forgets it.
  NetworkResult Take(const std::string& url, HttpClient& on_demand);

 private:
  void Work();

  FetchOptions options_;
  size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> waiting_;             // asked for, not started
  std::string in_flight_;                       // being fetched by the worker, or ""
  std::map<std::string, NetworkResult> ready_;  // fetched, not taken
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace trovano::host
