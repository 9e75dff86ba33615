/*
 * Crawls one site into a data folder: addresses come from a queue in the database, and each is
 * fetched, decoded, reduced to text and stored with its word counts, while its links join the
 * queue. Run holds the folder's lock, prepares the stores, then handles one address per round
 * through ProcessOne, which calls Fetch and IndexPage. Database changes gather in a batch that is
 * committed before changed blocks are flushed to the index folder. A run is closed only when its
 * queue is empty and no stop was asked for; otherwise the next crawl resumes it. PinPage changes
 * one stored page under the same lock.
 */
#include "app/crawler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/decode.h"
#include "app/host_store.h"
#include "app/http_fetch.h"
#include "app/index_block_writer.h"
#include "app/page_prefetcher.h"
#include "app/robots.h"
#include "app/text_util.h"
#include "extraction/content_extraction.h"
#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"
#include "pageanalysis/spider.h"
#include "segmentation/word_segmentation.h"
#include "shared/error.h"
#include "shared/regex.h"
#include "shared/text.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Pages fetched or in flight ahead of the one being analysed.
constexpr int64_t kPrefetchDepth = 4;
// A batch of pages is committed after this many pages or this many seconds.
constexpr int64_t kBatchPages = 64;
// Both limits are tested after a page is done, so a batch can stay open longer than this while a
// slow page is fetched.
constexpr double kBatchSeconds = 1.0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Exclusive lock on the data folder for the whole crawl; released by the kernel when the
// process ends, so a killed run never leaves a stale lock behind.
class DataDirLock {
 public:
  explicit DataDirLock(const fs::path& data_dir) {
    fs::path path = data_dir / "lock";
    // Opened without O_TRUNC, since a second process that fails to get the lock would otherwise
    // wipe the identifier written by the holder. O_CLOEXEC keeps the descriptor out of programs
    // this process starts; an inherited copy would hold the lock on.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      throw Error(ErrorNumber::kPathFileAccess, "cannot open the lock file " + path.string());
    }
    // LOCK_NB makes a taken lock fail at once instead of waiting. The descriptor is closed by hand
    // here because the destructor does not run when the constructor throws.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw Error(ErrorNumber::kPathFileAccess, "another crawl is writing to " + data_dir.string() +
                                                    " (lock file " + path.string() +
                                                    "); wait for it to finish");
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, as a shorter identifier would leave the tail of a longer one: "987" over
    // "123456" would leave "56" on a second line. The number is only information and the lock does
    // not depend on it, so a failed write is ignored.
    if (::ftruncate(fd_, 0) == 0) {
      [[maybe_unused]] ssize_t n = ::pwrite(fd_, pid.data(), pid.size(), 0);
    }
  }
  // Closing the descriptor gives up the lock; the file itself stays in the folder.
  ~DataDirLock() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;

 private:
  int fd_ = -1;
};

// FNV-1a over the UTF-8 bytes: the fingerprint that tells a changed page from an unchanged one.
std::string Fingerprint(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Sixteen hexadecimal digits and the terminator; padding with zeros gives fingerprints one fixed
  // length.
  char buffer[17];
  snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// The state of a single crawl, meant for one call of Run: the counters, the start time and the
// prefetcher belong to that call. The options are copied, but `stop` is kept as a pointer and must
// outlive the crawl.
class Crawl {
 public:
  Crawl(const CrawlOptions& options, const ProgressCallback& progress,
        const std::atomic<bool>* stop)
      : options_(options), progress_(progress), stop_(stop) {}

  CrawlStats Run();

 private:
  void Prepare();
  void LoadHashRecords();
  void LoadRobots();
  void ProcessOne(const FrontierEntry& entry);
  // Commits the pages processed since the last commit.
  void CommitBatch();
  // Returns the outcome recorded in the frontier.
  // Fetches the page; returns an outcome for the frontier, or "" with `html` filled.
  std::string Fetch(const std::string& url, std::u16string* html, std::string* redirect);
  std::string IndexPage(const std::string& url, const std::u16string& html,
                        std::vector<std::string>* links);
  void ExtractLinks(const std::string& page_url, const std::u16string& html,
                    std::vector<std::string>* links);
  std::string AcceptLink(const std::string& page_url, std::u16string_view raw);
  // The address relative links of the page resolve against: its <base href> when that is an
  // http or https address on this site, otherwise the page's own address.
  std::string LinkBase(const std::string& page_url, const std::u16string& html);
  int64_t PageIdFor(const std::string& url);
  void RecordHashes();
  std::vector<Posting> Postings(const std::u16string& words, const std::u16string& text);
  void Pause();
  // Hands the prefetcher the next addresses robots.txt allows, at most `budget` of them.
  void WantAhead(const std::vector<FrontierEntry>& upcoming, int64_t budget);
  FetchOptions PageFetchOptions() const {
    return {options_.user_agent, 10, options_.timeout_seconds, options_.max_bytes};
  }
  void Report() {
    stats_.elapsed_seconds = SecondsSince(started_);
    if (progress_) progress_(stats_);
  }
  // Counts the error and returns the text that ProcessOne records for the address: "HTTP 500"
  // becomes "error: HTTP 500".
  std::string Fail(const std::string& url, const std::string& reason) {
    ++stats_.errors;
    stats_.last_error = url + ": " + reason;
    return "error: " + reason;
  }

  CrawlOptions options_;
  ProgressCallback progress_;
  // May be null, which means the crawl cannot be stopped from outside.
  const std::atomic<bool>* stop_;
  CrawlStats stats_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point last_request_{};
  // False until the first request, which therefore goes out without a pause.
  bool requested_before_ = false;

  std::unique_ptr<HostStore> store_;
  fs::path index_dir_;
  int64_t web_id_ = 0;
  int64_t block_size_ = 10000;
  std::string scheme_;     // "http://" or "https://"
  std::u16string domain_;  // GetDomain of the start address
  RobotsRules robots_;
  Spider spider_;
  ContentExtraction extraction_;
  WordSegmentation segmentation_;
  IndexWebManage web_;
  HttpClient client_;
  std::unique_ptr<PagePrefetcher> prefetcher_;  // only when requests need no pause between them
  // Pages are committed in batches: every page's rows change the same table pages, so one
  // commit for many pages writes far less. A batch interrupted by a crash is crawled again.
  // Declared after store_, so it is rolled back before the database closes.
  std::optional<Transaction> batch_;
  int64_t batch_pages_ = 0;
  Clock::time_point batch_started_;
  // (URL hash code + " " + URL length) -> page identifier, from the site's hash records.
  std::unordered_map<std::string, int64_t> known_hashes_;
  // Counts pages with the outcome "indexed"; unchanged, skipped and failed ones do not bring a
  // flush nearer.
  int64_t indexed_since_flush_ = 0;
};

// Sets what the other methods rely on: the store, the block size, the scheme, the domain and the
// site identifier. It writes to the data folder, so Run calls it with the lock held.
void Crawl::Prepare() {
  fs::create_directories(options_.data_dir);
  index_dir_ = IndexPath(options_.data_dir);
  fs::create_directories(index_dir_);
  store_ = std::make_unique<HostStore>(DatabasePath(options_.data_dir).string());
  block_size_ = store_->Setting("block_size", options_.block_size);
  std::string start = options_.start_url;
  scheme_ = start.rfind("https://", 0) == 0 ? "https://" : "http://";
  // Expects a start address that begins with its scheme in lower case, because seven or eight
  // characters are cut off without a look at them.
  std::string without_scheme = start.substr(scheme_.size());
  domain_ = spider_.GetDomain(U16(without_scheme));
  web_id_ = store_->SiteFor(ToUtf8(domain_), start);
  web_.Config(U16(index_dir_.string()));
  segmentation_.Config(U16(options_.system_path.string()));
  // Loaded before RecordHashes, which compares against these keys to avoid writing a second record
  // for the same address.
  LoadHashRecords();
  RecordHashes();
}

void Crawl::LoadHashRecords() {
  int32_t total = web_.HashRecordTotal(static_cast<int32_t>(web_id_));
  // Records are numbered from 1. One reading "12 31 abc" holds page 12, length 31 and hash code
  // abc, and is filed under the key "abc 31".
  for (int32_t record = 1; record <= total; ++record) {
    auto fields = Split(web_.HashRecordRead(static_cast<int32_t>(web_id_), record), u' ');
    if (fields.size() < 3) continue;
    known_hashes_[ToUtf8(fields[2]) + " " + ToUtf8(fields[1])] = ParseInteger(fields[0]);
  }
}

// Pages whose hash record was not yet written (a run stopped between the two) get it now,
// unless the records already hold it.
void Crawl::RecordHashes() {
  for (const PageRow& page : store_->PagesWithoutHashRecord(web_id_)) {
    std::u16string url = U16(page.url);
    // The length is in UTF-16 units, as in PageIdFor; counting UTF-8 bytes would give another key
    // for addresses beyond ASCII.
    std::string key = ToUtf8(web_.URLHashCode(url)) + " " + std::to_string(url.size());
    if (!known_hashes_.count(key)) {
      web_.HashRecordWrite(static_cast<int32_t>(web_id_), static_cast<int32_t>(page.page_id), url);
      known_hashes_[key] = page.page_id;
    }
    // Marked even when the record was already there, otherwise the page would be looked at again
    // on the next crawl.
    store_->MarkHashRecorded(page.page_id);
  }
}

void Crawl::LoadRobots() {
  if (!options_.respect_robots) return;
  // The robots.txt body has its own limit of 512 KiB in place of the page limit.
  FetchOptions fetch{options_.user_agent, 10, options_.timeout_seconds, 512 * 1024};
  FetchResult result = host::Fetch(OriginOf(options_.start_url) + "/robots.txt", fetch);
  // Counts as a request, so the first page keeps the configured delay after it.
  requested_before_ = true;
  last_request_ = Clock::now();
  // With a failed request or another status, robots_ stays as it was constructed.
  if (result.ok && result.status == 200) {
    // The rules are looked up by the product name alone: "bot/1.0" gives "bot", and an agent
    // without a slash is used whole.
    std::string token = options_.user_agent.substr(0, options_.user_agent.find('/'));
    robots_ = RobotsRules(result.body, token);
  }
}

void Crawl::WantAhead(const std::vector<FrontierEntry>& upcoming, int64_t budget) {
  std::vector<std::string> urls;
  for (const FrontierEntry& entry : upcoming) {
    // Addresses that robots.txt forbids do not use up the budget, so the scan goes on past them.
    if (static_cast<int64_t>(urls.size()) >= budget) break;
    if (robots_.Allowed(PathOf(entry.url))) urls.push_back(entry.url);
  }
  prefetcher_->Want(urls);
}

void Crawl::Pause() {
  if (requested_before_ && options_.delay_seconds > 0) {
    // The wait covers only what is left of the delay. With a delay of 2 seconds and the last
    // request 0.5 seconds ago it sleeps 1.5, so time spent on analysis counts towards it.
    auto wait =
        std::chrono::duration<double>(options_.delay_seconds) - (Clock::now() - last_request_);
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
  }
  requested_before_ = true;
  last_request_ = Clock::now();
}

// The page identifier of an address: from the site's hash records when it is known, else a
// new page row, recorded in the hash file right after.
int64_t Crawl::PageIdFor(const std::string& url) {
  std::u16string url16 = U16(url);
  std::string key = ToUtf8(web_.URLHashCode(url16)) + " " + std::to_string(url16.size());
  if (auto it = known_hashes_.find(key); it != known_hashes_.end()) {
    // Two addresses can share a hash code and length, and a record can outlive its row when a
    // batch is rolled back, as the hash file is outside the transaction. The stored address
    // therefore has to match before the identifier is used.
    if (auto row = store_->PageById(it->second); row && row->url == url) return row->page_id;
  }
  // Catches a page whose row exists although the hash records did not lead to it; inserting would
  // give the address a second row.
  if (auto row = store_->PageByUrl(url)) return row->page_id;
  int64_t page_id = store_->InsertPage(web_id_, url);
  if (page_id > 16777215) throw Error(ErrorNumber::kOverflow, "page identifiers exhausted");
  // Identifiers start at 1, hence the subtraction: with blocks of 10000, pages 1 to 10000 fall in
  // block 1 and page 10001 in block 2.
  store_->SetPageBlock(page_id, 1 + (page_id - 1) / block_size_);
  web_.HashRecordWrite(static_cast<int32_t>(web_id_), static_cast<int32_t>(page_id), url16);
  known_hashes_[key] = page_id;
  store_->MarkHashRecorded(page_id);
  return page_id;
}

// An attribute value with each "&amp;" read as "&", the only entity that matters in addresses.
std::u16string WithAmpersands(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (size_t at = 0; at < value.size();) {
    // Replaced text is not read again, so "&amp;amp;" becomes "&amp;" and not "&".
    if (value.compare(at, 5, u"&amp;") == 0) {
      out += u'&';
      at += 5;
    } else {
      out += value[at++];
    }
  }
  return out;
}

// True for a link that starts with a scheme other than http and https ("mailto:x").
bool HasOtherScheme(std::u16string_view link) {
  size_t colon = link.find(u':');
  if (colon == std::u16string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = link[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    // A scheme starts with a letter and may go on with digits, plus, minus and dot. In "a/b:c" the
    // slash comes before the colon, so the link counts as relative.
    if (!letter && !(i > 0 && other)) return false;
  }
  std::string scheme = LowerAscii(ToUtf8(link.substr(0, colon)));
  return scheme != "http" && scheme != "https";
}

// Turns a raw link into the canonical address to queue, or "" when it is not to be followed. The
// link is first made absolute, then tested for length, site, file type and keywords. Redirect
// targets take the same path, so they cannot lead the crawl to another site.
std::string Crawl::AcceptLink(const std::string& page_url, std::u16string_view raw) {
  std::u16string link = WithAmpersands(Trim(raw));
  std::string absolute;
  std::string lower = LowerAscii(ToUtf8(link.substr(0, 8)));
  if (HasOtherScheme(link)) return {};  // mailto:, javascript:, ftp: ... lead to no page
  if (link.empty() || link.front() == u'#') return {};  // a place in the same page
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    // FormatURL treats a link with a scheme as a relative name; an absolute link is taken as is.
    absolute = ToUtf8(link);
  } else if (link.rfind(u"//", 0) == 0) {
    absolute = scheme_ + ToUtf8(link.substr(2));
  } else {
    std::string as_http = "http://" + page_url.substr(page_url.find("://") + 3);
    std::u16string formatted = spider_.FormatURL(U16(as_http), link);
    if (formatted.empty()) return {};
    absolute = scheme_ + ToUtf8(formatted).substr(7);
  }
  absolute = CanonicalUrl(absolute);
  // An empty address has to leave here, because the next lines cut after "://" and count on
  // finding it.
  if (absolute.empty() || static_cast<int64_t>(absolute.size()) > options_.max_url_length)
    return {};
  std::u16string abs16 = U16(absolute);
  std::u16string without_scheme = abs16.substr(abs16.find(u"://") + 3);
  // Compared without the scheme, so http and https links to the same domain both pass.
  if (spider_.GetDomain(without_scheme) != domain_) return {};
  // The file-type filters look past "http://"; an https address is tested in that form.
  std::u16string as_http = u"http://" + without_scheme;
  if (spider_.IncludeFileType(as_http) != 1 || spider_.ExcludeFileType(as_http) != 0) return {};
  // An empty keyword option switches its test off. The keywords are matched against the whole
  // address, scheme included.
  if (!options_.include_link.empty() &&
      spider_.IncludeLinkKeyword(U16(options_.include_link), abs16) != 1) {
    return {};
  }
  if (!options_.exclude_link.empty() &&
      spider_.ExcludeLinkKeyword(U16(options_.exclude_link), abs16) == 1) {
    return {};
  }
  return absolute;
}

std::string Crawl::LinkBase(const std::string& page_url, const std::u16string& html) {
  std::vector<std::u16string> bases = HrefValues(html, u"base");
  // Only the first <base> of the page is used.
  if (bases.empty()) return page_url;
  std::u16string base = WithAmpersands(Trim(bases.front()));
  std::string absolute = CanonicalUrl(ToUtf8(base));  // "" unless http:// or https://
  if (absolute.empty()) return page_url;
  std::u16string without_scheme = U16(absolute.substr(absolute.find("://") + 3));
  // With a base on another site, relative links would resolve to that site and AcceptLink would
  // drop them.
  if (spider_.GetDomain(without_scheme) != domain_) return page_url;
  return absolute;
}

// Links are returned in page order, and an address that occurs twice is returned twice.
void Crawl::ExtractLinks(const std::string& page_url, const std::u16string& html,
                         std::vector<std::string>* links) {
  std::string base = LinkBase(page_url, html);
  for (const std::u16string& value : HrefValues(html, u"a")) {
    std::string accepted = AcceptLink(base, value);
    if (!accepted.empty()) links->push_back(std::move(accepted));
  }
}

// Turns a segmented word list into one posting per word, with the number of times the word occurs
// in the text.
std::vector<Posting> Crawl::Postings(const std::u16string& words, const std::u16string& text) {
  std::vector<Posting> postings;
  // Occurrences are counted in text with ASCII letters lowered, so "News" and "news" count
  // together for the word "news".
  std::u16string lower = AsciiLower(text);
  // These views, and the keys of `counts`, point into `words`, which has to stay alive and
  // unchanged meanwhile.
  std::vector<std::u16string_view> list = SplitView(words, u' ');
  std::unordered_map<std::u16string_view, int64_t> counts = CountAllOccurrences(lower, list);
  std::unordered_set<int64_t> seen;
  for (std::u16string_view word : list) {
    if (word.empty()) continue;
    int64_t word_id = store_->WordId(ToUtf8(word));
    // The list repeats a word as often as the segmenter gave it; the first one already carries the
    // full count.
    if (word_id > 16777215 || !seen.insert(word_id).second) continue;
    // A listed word that is not found literally in the lowered text still gets a count of 1 and
    // stays searchable.
    postings.push_back({word_id, std::max<int64_t>(1, counts.at(word))});
  }
  return postings;
}

std::string Crawl::IndexPage(const std::string& url, const std::u16string& html,
                             std::vector<std::string>* links) {
  auto analysed = Clock::now();
  // Comes before the keyword tests, so a page kept out of the index still leads to the pages it
  // links to.
  ExtractLinks(url, html, links);
  if (!options_.include_page.empty() &&
      spider_.IncludePageKeyword(U16(options_.include_page), html) != 1) {
    ++stats_.skipped;
    return "skipped: page keyword";
  }
  if (!options_.exclude_page.empty() &&
      spider_.ExcludePageKeyword(U16(options_.exclude_page), html) == 1) {
    ++stats_.skipped;
    return "skipped: page keyword";
  }
  std::u16string title = Clip(Collapse(spider_.GetTitle(html)), 200);
  std::u16string description = Clip(Collapse(spider_.GetDescription(html)), 300);
  std::u16string text = Collapse(extraction_.Extract(html));
  // When the extraction finds no main content, the whole body with its markup filtered out serves
  // as the text.
  if (text.empty()) text = Collapse(spider_.FiltrationHTMLCode(BodyOf(html)));
  stats_.analyse_seconds += SecondsSince(analysed);

  int64_t page_id = PageIdFor(url);
  std::optional<PageRow> row = store_->PageById(page_id);
  std::string fingerprint =
      Fingerprint(ToUtf8(title) + "\n" + ToUtf8(description) + "\n" + ToUtf8(text));
  // Matching text is not enough: a page whose status is anything other than "indexed" is stored
  // again.
  if (row->status == "indexed" && row->fingerprint == fingerprint) {
    ++stats_.unchanged;
    return "unchanged";
  }
  auto segmented = Clock::now();
  // Title and description are segmented as one field, and the same joined string is used below to
  // count their words.
  std::u16string title_words = segmentation_.Segment(title + u" " + description);
  std::u16string text_words = segmentation_.Segment(text);
  stats_.segment_seconds += SecondsSince(segmented);

  auto stored = Clock::now();
  // Starts from the stored row, so fields not set here keep their values.
  PageRow page = *row;
  page.title = ToUtf8(title);
  page.description = ToUtf8(description);
  page.block = 1 + (page_id - 1) / block_size_;
  page.fingerprint = fingerprint;
  // Lengths are in UTF-16 units after clipping, without the joining space: a title of 10 and a
  // description of 20 give 30.
  page.title_length = static_cast<int64_t>(title.size() + description.size());
  page.text_length = static_cast<int64_t>(text.size());
  web_.DataCacheBlockWrite(static_cast<int32_t>(page_id), text, static_cast<int32_t>(page.block));
  store_->StorePage(page, Postings(title_words, title + u" " + description),
                    Postings(text_words, text));
  stats_.store_seconds += SecondsSince(stored);
  ++stats_.indexed;
  return "indexed";
}

// Ends in one of three ways: "" with `html` filled, "redirect" with the target in `redirect`, or a
// skip or error text that is final for the address.
std::string Crawl::Fetch(const std::string& url, std::u16string* html, std::string* redirect) {
  // Tested before Pause, so a forbidden address costs neither a request nor a delay.
  if (!robots_.Allowed(PathOf(url))) {
    ++stats_.skipped;
    return "skipped: robots.txt";
  }
  auto fetched = Clock::now();
  Pause();
  std::u16string url16 = U16(url);
  NetworkResult network = prefetcher_ ? prefetcher_->Take(url, client_)
                                      : FetchOverNetwork(client_, url, PageFetchOptions());
  const std::u16string& probed = network.probed;
  if (probed.empty()) {
    stats_.fetch_seconds += SecondsSince(fetched);
    // A known page that is now missing leaves the index; anything else is an error.
    if (auto row = store_->PageByUrl(url); row && row->status == "indexed") {
      // An empty probe result does not say why it failed, so the page is requested directly to
      // learn its status. Only 404 and 410 remove it; after a timeout or a 500 the stored page
      // stays.
      FetchResult check = host::Fetch(url, PageFetchOptions());
      if (check.ok && (check.status == 404 || check.status == 410)) {
        store_->RemovePage(row->page_id);
        return Fail(url, "gone (HTTP " + std::to_string(check.status) + "), removed");
      }
    }
    return Fail(url, "probe refused the address (unreachable, 404, 5xx or not text)");
  }
  // The probe ended at another address. That one is queued in its own right, and nothing is
  // indexed under this one.
  if (probed != url16) {
    *redirect = ToUtf8(probed);
    stats_.fetch_seconds += SecondsSince(fetched);
    ++stats_.skipped;
    return "redirect";
  }
  FetchResult& result = network.page;
  stats_.fetch_seconds += SecondsSince(fetched);
  if (!result.ok) return Fail(url, result.error);
  ++stats_.fetched;
  // A 3xx answer without a Location falls through and is recorded as an HTTP error.
  if (result.status >= 300 && result.status < 400 && !result.location.empty()) {
    *redirect = result.location;
    ++stats_.skipped;
    return "redirect";
  }
  if (result.status != 200) return Fail(url, "HTTP " + std::to_string(result.status));
  std::string type = LowerAscii(result.content_type);
  // An empty content type matches none of these, so the page is skipped.
  if (type.find("text/html") == std::string::npos && type.find("text/plain") == std::string::npos &&
      type.find("xhtml") == std::string::npos) {
    ++stats_.skipped;
    return "skipped: content type " + result.content_type;
  }
  if (LooksBinary(result.body)) return Fail(url, "binary content served as text");
  auto analysed = Clock::now();
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(result.body.data()),
                                 result.body.size());
  // Bytes that pass as UTF-8 are decoded as such, whatever the header or the page declares.
  // Otherwise GetPageCharset picks the charset from the page, with the one from the Content-Type
  // header as fallback, or gbk when the header names none.
  if (spider_.IsUTF8(bytes)) {
    *html = DecodeCharset(result.body, "utf-8");
  } else {
    std::u16string fallback = U16(CharsetOfContentType(result.content_type));
    if (fallback.empty()) fallback = u"gbk";
    std::u16string charset = spider_.GetPageCharset(FromCodePage(result.body), fallback);
    *html = DecodeCharset(result.body, ToUtf8(charset));
  }
  stats_.analyse_seconds += SecondsSince(analysed);
  return {};
}

void Crawl::ProcessOne(const FrontierEntry& entry) {
  stats_.current = entry.url;
  std::u16string html;
  std::string redirect;
  std::string outcome = Fetch(entry.url, &html, &redirect);
  // Opened after the fetch, so the first page of a batch does not hold a transaction during its
  // network wait.
  if (!batch_) {
    batch_.emplace(store_->db());
    batch_pages_ = 0;
    batch_started_ = Clock::now();
  }
  std::vector<std::string> links;
  int64_t depth = entry.depth + 1;
  if (!redirect.empty()) {
    std::string target = AcceptLink(entry.url, U16(redirect));
    if (!target.empty()) links.push_back(target);
    depth = entry.depth;  // a redirect is the same page under another address
  } else if (outcome.empty()) {
    try {
      outcome = IndexPage(entry.url, html, &links);
    } catch (const Error& e) {
      outcome = Fail(entry.url, e.what());
    }
  }
  // With max_depth 2, links on a page at depth 1 are queued at depth 2, while those on a page at
  // depth 2 would be at 3 and are dropped.
  if (depth <= options_.max_depth) {
    for (const std::string& link : links) store_->Enqueue(web_id_, link, depth);
  }
  // In the same transaction as the page and its links, so a crash keeps all of them or leaves the
  // address queued to be crawled again.
  store_->MarkDone(web_id_, entry.url, outcome);
  if (++batch_pages_ >= kBatchPages || SecondsSince(batch_started_) >= kBatchSeconds) {
    CommitBatch();
  }
  if (outcome == "indexed") ++indexed_since_flush_;
}

void Crawl::CommitBatch() {
  // Run calls this without checking for an open batch, for instance when the queue was empty from
  // the start.
  if (!batch_) return;
  auto stored = Clock::now();
  batch_->Commit();
  batch_.reset();
  stats_.store_seconds += SecondsSince(stored);
}

CrawlStats Crawl::Run() {
  // The lock file lies in this folder, so the folder must exist before the lock is taken.
  fs::create_directories(options_.data_dir);
  DataDirLock lock(options_.data_dir);
  Prepare();
  bool resuming = store_->HasOpenRun(web_id_);
  if (!resuming) {
    // One transaction for both steps: an open run without its start address would be resumed with
    // nothing to do.
    Transaction t(store_->db());
    store_->StartRun(web_id_, options_.start_url);
    store_->Enqueue(web_id_, CanonicalUrl(options_.start_url), 0);
    t.Commit();
  }
  // Blocks left dirty by an interrupted run are rewritten before anything else.
  FlushDirtyBlocks(*store_, index_dir_);
  LoadRobots();
  // Without a pause between requests, the next pages are fetched while this one is analysed.
  if (options_.delay_seconds <= 0) {
    prefetcher_ = std::make_unique<PagePrefetcher>(PageFetchOptions(), kPrefetchDepth);
  }
  stats_.setup_seconds = SecondsSince(started_);
  int64_t processed = 0;
  // Counts the addresses handled in this call, including skipped, failed and redirected ones; a
  // resumed run starts again from zero.
  while (processed < options_.max_pages) {
    if (stop_ != nullptr && stop_->load()) break;
    // Only the first entry is processed. The others are there for the prefetcher, remain queued
    // and come up again in the next round.
    std::vector<FrontierEntry> upcoming =
        store_->NextQueued(web_id_, prefetcher_ ? kPrefetchDepth : 1);
    if (upcoming.empty()) break;
    // The budget includes the current page: with a limit of 100 and 98 processed, at most 2
    // addresses are handed over.
    if (prefetcher_) WantAhead(upcoming, options_.max_pages - processed);
    ProcessOne(upcoming.front());
    ++processed;
    stats_.queued = store_->QueuedCount(web_id_);
    if (indexed_since_flush_ >= options_.flush_every) {
      // Committed before the flush, so the index files never hold pages that a rollback would take
      // out of the database.
      CommitBatch();
      auto flushed = Clock::now();
      FlushDirtyBlocks(*store_, index_dir_);
      stats_.flush_seconds += SecondsSince(flushed);
      indexed_since_flush_ = 0;
    }
    Report();
  }
  // The loop can end by a stop, the page limit or an empty queue with a batch still open; without
  // this its pages would be rolled back.
  CommitBatch();
  auto flushed = Clock::now();
  FlushDirtyBlocks(*store_, index_dir_);
  stats_.flush_seconds += SecondsSince(flushed);
  stats_.queued = store_->QueuedCount(web_id_);
  bool stopped = stop_ != nullptr && stop_->load();
  // If the page limit leaves 12 addresses queued, the run stays open and the next crawl goes on
  // with them. A stop that arrives as the queue empties also leaves it open; the next crawl then
  // finds nothing queued and closes it.
  if (!stopped && stats_.queued == 0) store_->FinishRun(web_id_);
  stats_.current.clear();
  Report();
  return stats_;
}

}  // namespace

fs::path DatabasePath(const fs::path& data_dir) {
  return data_dir / "trovano.db";
}
fs::path IndexPath(const fs::path& data_dir) {
  return data_dir / "index";
}

// Blocks until the crawl ends and calls `progress` on the calling thread, after each address and
// once at the end.
CrawlStats RunCrawl(const CrawlOptions& options, const ProgressCallback& progress,
                    const std::atomic<bool>* stop) {
  Crawl crawl(options, progress, stop);
  return crawl.Run();
}

bool PinPage(const fs::path& data_dir, const std::string& url, bool pinned) {
  // Throws while a crawl holds the folder. Declared before the store, so the database is closed
  // before the lock is released.
  DataDirLock lock(data_dir);
  HostStore store(DatabasePath(data_dir).string());
  // Pages are stored under canonical addresses, so the given one is brought to that form first; an
  // address without a page gives false.
  std::optional<PageRow> row = store.PageByUrl(CanonicalUrl(url));
  if (!row) return false;
  {
    // The inner block ends the transaction before the blocks are rewritten from the store.
    Transaction t(store.db());
    store.SetPinned(row->page_id, pinned);
    t.Commit();
  }
  FlushDirtyBlocks(store, IndexPath(data_dir));
  return true;
}

}  // namespace trovano::host
