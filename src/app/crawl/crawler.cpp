#include "app/crawl/crawler.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/base/clock.h"
#include "app/base/text_util.h"
#include "app/base/web_address.h"
#include "app/convert/document_converter.h"
#include "app/convert/main_text_spans.h"
#include "app/crawl/http_fetch.h"
#include "app/crawl/page_prefetcher.h"
#include "app/crawl/redirects.h"
#include "app/crawl/robots.h"
#include "app/crawl/robots_fetch.h"
#include "app/crawl/sitemap.h"
#include "app/store/host_store.h"
#include "app/store/index_block_writer.h"
#include "app/text/han_lexicon.h"
#include "app/text/term_analyzer.h"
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

using Clock = SteadyClock;

// Pages fetched or in flight ahead of the one being analysed.
constexpr int64_t kPrefetchDepth = 4;
// A batch of pages is committed after this many pages or this many seconds, whichever comes
// first. A commit writes to SQLite's log every table page it changed, and a batch's frontier and
// page rows lie all over their tables, so larger batches write those pages fewer times
// (docs/benchmarks.md has the bytes written); a crash loses one batch at most, which the next
// run fetches again. The time bound keeps that loss to a fraction of a second of work, so even
// a crawl stopped every second keeps most of what it did.
constexpr int64_t kBatchPages = 512;
constexpr double kBatchSeconds = 0.25;
// What a page keeps for display and snippets, in characters.
constexpr size_t kTitleCharacters = 200;
constexpr size_t kDescriptionCharacters = 300;
constexpr int64_t kCachedCharacters = 100000;
// The outcome of an address the crawl was stopped before fetching: it stays queued.
constexpr const char* kStopped = "stopped";
// The outcome of a known page answered 304 to a conditional GET.
constexpr const char* kNotModified = "not modified";
// The start of the outcome of an address that is another name of an indexed page.
constexpr std::string_view kAliasOf = "alias of ";
// How often a pause between requests looks at the stop flag.
constexpr double kStopPollSeconds = 0.05;
// The longest a page's analysis (conversion and terms) may take before it fails as that page's
// error; every step is linear in the page, so only a machine far too slow meets it.
constexpr double kAnalysisSeconds = 30;

// FNV-1a over the UTF-8 bytes: the fingerprint that tells a changed page from an unchanged one.
std::string Fingerprint(const std::string& text) {
  return Fnv1aHex(text);
}

class Crawl {
 public:
  Crawl(const CrawlOptions& options, const ProgressCallback& progress,
        const std::atomic<bool>* stop)
      : options_(options), progress_(progress), stop_(stop) {}

  CrawlStats Run();

 private:
  void Prepare();
  void LoadHashRecords();
  void RebuildOutdated();
  void LoadRobots();
  bool Stopping() const { return stop_ != nullptr && stop_->load(); }
  void ProcessOne(const FrontierEntry& entry);
  // Commits the pages processed since the last commit.
  void CommitBatch();
  // Rewrites the dirty blocks through the options' publish operations (or the real ones).
  void Flush();
  // Commits the open batch, then rewrites the dirty blocks (pages become searchable).
  void CommitAndFlush();
  // Fetches the page at `url`, following redirects; returns an outcome for the frontier, or ""
  // with `answer` filled (status 200). `page_url` becomes the address the page answered under
  // (`url` unless it redirected); kStopped when the crawl was stopped before or during a request;
  // kNotModified when a conditional GET of the known page was answered 304. `known` gets the
  // validators of the final answer.
  std::string Fetch(const std::string& url, FetchResult* answer, std::string* page_url,
                    KnownAnswer* known);
  // The request for an address: conditional (no probe) for a known page with validators.
  PageRequest RequestFor(const std::string& url);
  // After a 304: the page's kept links are queued as a read would have queued them.
  std::string NotModified(const FrontierEntry& entry, const std::string& url);
  // True when `url` is a new page whose identifier would fall past the searchable blocks.
  bool OutgrowsLayout(const std::string& url);
  [[noreturn]] void RefuseGrowth();
  // The outcome of an address the probe did not confirm and that is no redirect.
  std::string Refused(const std::string& url, const NetworkResult& network);
  // A page that now answers with a redirect leaves the index (its target is the page now).
  void RetireRedirected(const std::string& url);
  // Converts the answer by its content type and indexes its fields; an indexed or unchanged
  // page keeps the answer's validators (`known`) and its accepted links. Returns the outcome:
  // kStopped when the crawl was stopped during the analysis; "redirect: X" with `refresh` set to
  // X when the page's meta refresh leads to X on the site (the page is then not indexed).
  std::string IndexPage(const std::string& url, const FetchResult& answer, const KnownAnswer& known,
                        std::vector<std::string>* links, std::string* refresh);
  // Converts and indexes; AnalysisStopped escapes it.
  std::string AnalyseAndIndex(const std::string& url, const FetchResult& answer,
                              const KnownAnswer& known, std::vector<std::string>* links,
                              std::string* refresh);
  // When the page is another name of an indexed page (it names that page's address as its
  // canonical one, or holds the same text under a longer address), makes it an alias of that
  // page and gives the outcome. When an indexed page holding the same text has the longer
  // address, that page becomes an alias of this one, which is then indexed.
  std::optional<std::string> FoldIntoAnother(const std::string& url, const PageRow& row,
                                             const PageFields& fields,
                                             const std::string& fingerprint,
                                             std::vector<std::string>* links);
  std::string MakeAlias(const PageRow& row, int64_t target_id, const std::string& target_url);
  // The page at `url` is indexed: the pages of this run that named it as their canonical
  // address become its aliases.
  void TakeDeclaredNames(const std::string& url, int64_t page_id);
  // The aliases of a page that changed or left the index are pages of their own again: they
  // are fetched anew in this run.
  void ReleaseAliases(int64_t page_id);
  // False when the page keyword filters refuse a page of this text.
  bool PageKeywordsAgree(const std::u16string& text);
  void ExtractLinks(const std::string& page_url, const PageFields& fields,
                    std::vector<std::string>* links);
  std::string AcceptLink(const std::string& page_url, std::u16string_view raw);
  // The address relative links of the page resolve against: its <base href> when that is an
  // http or https address on this site, otherwise the page's own address.
  std::string LinkBase(const std::string& page_url, const std::u16string& base_href);
  int64_t PageIdFor(const std::string& url);
  // Writes the hash record of each committed page whose record is not in the hash file yet,
  // then marks them recorded.
  void RecordHashes(const std::vector<std::pair<int64_t, std::string>>& pages);
  std::string HashKey(const std::u16string& url) const {
    return ToUtf8(web_.URLHashCode(url)) + " " + std::to_string(url.size());
  }
  std::vector<TermEntry> TermEntries(const PageTerms& terms);
  // Waits out --delay since the last request; false when the crawl was stopped meanwhile.
  bool Pause();
  // Reads the sitemaps and queues their addresses.
  void LoadSitemaps();
  // Whether a sitemap says the known page has not changed since its text was last indexed.
  bool SitemapSaysUnchanged(const std::string& url);
  // Hands the prefetcher the next addresses robots.txt allows, at most `budget` of them.
  void WantAhead(const std::vector<FrontierEntry>& upcoming, int64_t budget);
  FetchOptions PageFetchOptions() const {
    FetchOptions fetch;
    fetch.user_agent = options_.user_agent;
    fetch.timeout_seconds = options_.timeout_seconds;
    fetch.max_bytes = options_.max_bytes;
    fetch.cancel = stop_;
    return fetch;
  }
  void Report() {
    stats_.elapsed_seconds = SecondsSince(started_);
    if (progress_) progress_(stats_);
  }
  std::string Fail(const std::string& url, const std::string& reason) {
    ++stats_.errors;
    stats_.last_error = url + ": " + reason;
    return "error: " + reason;
  }

  CrawlOptions options_;
  ProgressCallback progress_;
  const std::atomic<bool>* stop_;
  CrawlStats stats_;
  Clock::time_point started_ = Clock::now();
  Clock::time_point last_request_{};
  bool requested_before_ = false;

  std::unique_ptr<HostStore> store_;
  fs::path index_dir_;
  int64_t web_id_ = 0;
  int64_t block_size_ = 10000;
  std::string scheme_;     // "http://" or "https://"
  std::u16string domain_;  // GetDomain of the start address
  RobotsRules robots_;
  std::string robots_body_;  // as fetched, for its Sitemap: lines
  // The lastmod of the addresses the sitemaps list with one.
  std::unordered_map<std::string, int64_t> sitemap_lastmod_;
  Spider spider_;
  DocumentConverters converters_{options_.max_bytes, options_.pdf_reader_program};
  WordSegmentation segmentation_;
  HanLexicon lexicon_;
  std::unique_ptr<TermAnalyzer> analyzer_;
  IndexWebManage web_;  // reads the hash records; URL hash codes
  // Writes hash records and page texts through files kept open for the crawl (the crawl holds
  // the data folder's lock, so it is their one writer).
  std::unique_ptr<IndexWebWriter> web_writer_;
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
  // The pages that have a record in the hash file: a record is written once (a page's address,
  // and so its key, never changes).
  std::unordered_set<int64_t> recorded_pages_;
  // Pages inserted in the open batch. Their hash records are written only once the batch is
  // committed: a record in the file for a row that a crash rolled back would be written a
  // second time when the page is crawled again.
  std::vector<std::pair<int64_t, std::string>> unrecorded_;
  int64_t indexed_since_flush_ = 0;
  Clock::time_point last_flush_;
  // New pages left out because the folder's blocks are full, and the first of them.
  int64_t outgrown_ = 0;
  std::string first_outgrown_;
  // The depth of the address being processed.
  int64_t current_depth_ = 0;
  // Canonical address -> the pages of this run that named it while it was not indexed yet.
  std::unordered_map<std::string, std::vector<int64_t>> declared_canonical_;
};

void Crawl::Prepare() {
  fs::create_directories(options_.data_dir);
  index_dir_ = IndexPath(options_.data_dir);
  fs::create_directories(index_dir_);
  store_ = std::make_unique<HostStore>(DatabasePath(options_.data_dir).string());
  if (store_->outdated()) RebuildOutdated();
  block_size_ = store_->Setting("block_size", options_.block_size);
  std::string start = options_.start_url;
  scheme_ = start.rfind("https://", 0) == 0 ? "https://" : "http://";
  std::string without_scheme = start.substr(scheme_.size());
  domain_ = spider_.GetDomain(U16(without_scheme));
  web_id_ = store_->pages().SiteFor(ToUtf8(domain_), start);
  web_.Config(U16(index_dir_.string()));
  web_writer_ = std::make_unique<IndexWebWriter>(U16(index_dir_.string()));
  segmentation_.Config(U16(options_.system_path.string()));
  lexicon_ = HanLexicon(options_.system_path);
  analyzer_ = std::make_unique<TermAnalyzer>(
      lexicon_, [this](std::u16string_view text) { return segmentation_.Segment(text); });
  LoadHashRecords();
  // Pages committed by a run that stopped before writing their records get them now.
  RecordHashes(store_->pages().SitePagesOutside(web_id_, recorded_pages_));
}

// A data folder made by an older version: its tables are brought to the current form (and its
// word index files removed when its terms go); every known page is analysed again by this crawl.
void Crawl::RebuildOutdated() {
  if (!store_->migration_drops_terms()) {
    std::fprintf(stderr,
                 "trovano: %s was made by an older version; bringing its tables up to date "
                 "(every page is analysed again)\n",
                 options_.data_dir.string().c_str());
    store_->Migrate();
    return;
  }
  std::fprintf(stderr,
               "trovano: %s was made by an older version; rebuilding its index (every page is "
               "indexed again)\n",
               options_.data_dir.string().c_str());
  RemoveBlockFiles(index_dir_);
  store_->Migrate();
}

void Crawl::LoadHashRecords() {
  int32_t total = web_.HashRecordTotal(static_cast<int32_t>(web_id_));
  for (int32_t record = 1; record <= total; ++record) {
    auto fields = Split(web_.HashRecordRead(static_cast<int32_t>(web_id_), record), u' ');
    if (fields.size() < 3) continue;
    std::string key = ToUtf8(fields[2]) + " " + ToUtf8(fields[1]);
    known_hashes_[key] = ParseInteger(fields[0]);
    recorded_pages_.insert(ParseInteger(fields[0]));
  }
}

// A record already in the file is not written again, so the file holds one record per page
// whatever point a run stopped at. Which pages have their record is read from the file itself
// (LoadHashRecords), so nothing is written to the database for it.
void Crawl::RecordHashes(const std::vector<std::pair<int64_t, std::string>>& pages) {
  for (const auto& [page_id, url] : pages) {
    std::u16string url16 = U16(url);
    std::string key = HashKey(url16);
    if (recorded_pages_.insert(page_id).second) {
      web_writer_->HashRecordWrite(static_cast<int32_t>(web_id_), static_cast<int32_t>(page_id),
                                   url16);
    }
    known_hashes_[key] = page_id;
  }
}

void Crawl::LoadRobots() {
  if (!options_.respect_robots) return;
  FetchOptions fetch = PageFetchOptions();
  fetch.cancel = nullptr;
  SiteRobots robots = FetchSiteRobots(OriginOf(options_.start_url), fetch, options_.user_agent);
  requested_before_ = true;
  last_request_ = Clock::now();
  robots_ = std::move(robots.rules);
  if (!robots.refusal.empty()) {
    stats_.robots_refusal = robots.refusal + ": no page of the site is fetched in this run";
  }
  robots_body_ = std::move(robots.text);
}

void Crawl::LoadSitemaps() {
  auto fetch = [this](const std::string& url) -> std::optional<std::string> {
    if (!robots_.Allowed(PathOf(url)) || !Pause()) return std::nullopt;
    FetchResult result = host::Fetch(url, PageFetchOptions());
    if (!result.ok || result.status != 200) return std::nullopt;
    return std::move(result.body);
  };
  std::vector<SitemapEntry> pages =
      CollectSitemapPages(OriginOf(options_.start_url), robots_body_, fetch,
                          static_cast<size_t>(std::max<int64_t>(options_.max_pages, 0)));
  if (pages.empty() || options_.max_depth < 1) return;
  Transaction t = store_->Begin();
  for (const SitemapEntry& page : pages) {
    std::string accepted = AcceptLink(options_.start_url, U16(page.loc));
    if (accepted.empty()) continue;
    ++stats_.from_sitemaps;
    if (page.lastmod > 0) sitemap_lastmod_[accepted] = page.lastmod;
    store_->frontier().Enqueue(web_id_, accepted, 1);
  }
  t.Commit();
}

bool Crawl::SitemapSaysUnchanged(const std::string& url) {
  auto listed = sitemap_lastmod_.find(url);
  if (listed == sitemap_lastmod_.end()) return false;
  std::optional<PageRow> row = store_->pages().PageByUrl(url);
  return row && row->status == PageStatus::kIndexed &&
         listed->second < store_->pages().IndexedAt(row->page_id);
}

void Crawl::WantAhead(const std::vector<FrontierEntry>& upcoming, int64_t budget) {
  std::vector<std::string> urls;
  for (const FrontierEntry& entry : upcoming) {
    if (static_cast<int64_t>(urls.size()) >= budget) break;
    if (robots_.Allowed(PathOf(entry.url)) && !SitemapSaysUnchanged(entry.url)) {
      urls.push_back(entry.url);
    }
  }
  prefetcher_->Want(urls, [this](const std::string& url) { return RequestFor(url); });
}

PageRequest Crawl::RequestFor(const std::string& url) {
  PageRequest request{url, {}, {}};
  if (std::optional<KnownAnswer> known = store_->pages().ConditionalAnswer(url)) {
    request.etag = std::move(known->etag);
    request.last_modified = std::move(known->last_modified);
  }
  return request;
}

bool Crawl::OutgrowsLayout(const std::string& url) {
  if (store_->pages().NextPageId() <= kSearchableBlocks * block_size_) return false;
  if (known_hashes_.count(HashKey(U16(url))) != 0) return false;
  return !store_->pages().PageByUrl(url).has_value();
}

void Crawl::RefuseGrowth() {
  int64_t capacity = kSearchableBlocks * block_size_;
  throw Error(ErrorNumber::kOverflow,
              std::to_string(outgrown_) + " new page(s) were not indexed, the first " +
                  first_outgrown_ + ": the data folder " + options_.data_dir.string() +
                  " holds at most " + std::to_string(capacity) + " pages (" +
                  std::to_string(kSearchableBlocks) + " blocks of " + std::to_string(block_size_) +
                  ", the blocks a query reads; the block size is fixed when the folder is made). "
                  "Index the site into a new data folder with a larger block size, e.g. "
                  "--block-size " +
                  std::to_string(2 * block_size_) + " (" + std::to_string(2 * capacity) +
                  " pages)");
}

// Sleeps in short steps that each look at the stop flag, so Ctrl-C ends any delay at once.
bool Crawl::Pause() {
  while (requested_before_ && !Stopping()) {
    double left = options_.delay_seconds - SecondsSince(last_request_);
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, kStopPollSeconds)));
  }
  if (Stopping()) return false;
  requested_before_ = true;
  last_request_ = Clock::now();
  return true;
}

// The page identifier of an address: from the site's hash records when it is known, else a
// new page row, recorded in the hash file once its batch is committed.
int64_t Crawl::PageIdFor(const std::string& url) {
  if (auto it = known_hashes_.find(HashKey(U16(url))); it != known_hashes_.end()) {
    if (auto row = store_->pages().PageById(it->second); row && row->url == url)
      return row->page_id;
  }
  if (auto row = store_->pages().PageByUrl(url)) return row->page_id;
  int64_t page_id = store_->pages().InsertPage(web_id_, url);
  if (page_id > 16777215) throw Error(ErrorNumber::kOverflow, "page identifiers exhausted");
  store_->pages().SetPageBlock(page_id, 1 + (page_id - 1) / block_size_);
  unrecorded_.emplace_back(page_id, url);
  return page_id;
}

// An attribute value with each "&amp;" read as "&", the only entity that matters in addresses.
std::u16string WithAmpersands(std::u16string_view value) {
  std::u16string out;
  out.reserve(value.size());
  for (size_t at = 0; at < value.size();) {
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
    if (!letter && !(i > 0 && other)) return false;
  }
  std::string scheme = AsciiLower(ToUtf8(link.substr(0, colon)));
  return scheme != "http" && scheme != "https";
}

std::string Crawl::AcceptLink(const std::string& page_url, std::u16string_view raw) {
  std::u16string link = WithAmpersands(Trim(raw));
  std::string absolute;
  std::string lower = AsciiLower(ToUtf8(link.substr(0, 8)));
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
  if (absolute.empty() || static_cast<int64_t>(absolute.size()) > options_.max_url_length)
    return {};
  std::u16string abs16 = U16(absolute);
  std::u16string without_scheme = abs16.substr(abs16.find(u"://") + 3);
  if (spider_.GetDomain(without_scheme) != domain_) return {};
  // The file-type filters look past "http://"; an https address is tested in that form. They
  // know web pages only: a document a converter reads passes them by its own file type.
  std::u16string as_http = u"http://" + without_scheme;
  if (!HasDocumentFileType(absolute) &&
      (spider_.IncludeFileType(as_http) != 1 || spider_.ExcludeFileType(as_http) != 0)) {
    return {};
  }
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

std::string Crawl::LinkBase(const std::string& page_url, const std::u16string& base_href) {
  if (base_href.empty()) return page_url;
  std::u16string base = WithAmpersands(Trim(base_href));
  std::string absolute = CanonicalUrl(ToUtf8(base));  // "" unless http:// or https://
  if (absolute.empty()) return page_url;
  std::u16string without_scheme = U16(absolute.substr(absolute.find("://") + 3));
  if (spider_.GetDomain(without_scheme) != domain_) return page_url;
  return absolute;
}

void Crawl::ExtractLinks(const std::string& page_url, const PageFields& fields,
                         std::vector<std::string>* links) {
  std::string base = LinkBase(page_url, fields.base_href);
  for (const std::u16string& value : fields.links) {
    std::string accepted = AcceptLink(base, value);
    if (!accepted.empty()) links->push_back(std::move(accepted));
  }
}

// The page's terms in every field, as word identifiers ascending.
std::vector<TermEntry> Crawl::TermEntries(const PageTerms& terms) {
  std::vector<TermEntry> entries;
  entries.reserve(terms.counts.size());
  for (const auto& [term, counts] : terms.counts) {
    int64_t word_id = store_->terms().WordId(term);
    if (word_id > 16777215) continue;  // past the largest record number of the word index
    entries.push_back({word_id, counts});
  }
  std::sort(entries.begin(), entries.end(),
            [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
  return entries;
}

bool Crawl::PageKeywordsAgree(const std::u16string& text) {
  return (options_.include_page.empty() ||
          spider_.IncludePageKeyword(U16(options_.include_page), text) == 1) &&
         (options_.exclude_page.empty() ||
          spider_.ExcludePageKeyword(U16(options_.exclude_page), text) != 1);
}

std::string Crawl::IndexPage(const std::string& url, const FetchResult& answer,
                             const KnownAnswer& known, std::vector<std::string>* links,
                             std::string* refresh) {
  try {
    return AnalyseAndIndex(url, answer, known, links, refresh);
  } catch (const AnalysisStopped&) {
    links->clear();
    return kStopped;
  }
}

std::string Crawl::AnalyseAndIndex(const std::string& url, const FetchResult& answer,
                                   const KnownAnswer& known, std::vector<std::string>* links,
                                   std::string* refresh) {
  DocumentConverter* converter = converters_.For(answer.content_type, answer.body);
  if (converter == nullptr) {
    ++stats_.skipped;
    return "skipped: content type " + answer.content_type;
  }
  auto analysed = Clock::now();
  AnalysisLimits limits(stop_, kAnalysisSeconds);
  PageFields fields = converter->Convert({answer.body, answer.content_type, url, &limits});
  bool leads_to_a_page =
      !fields.refresh.empty() && fields.refresh.front() != u'#' && !HasOtherScheme(fields.refresh);
  if (leads_to_a_page) {
    // A refresh to another address is a redirect: the page is where a browser ends up.
    std::string target = AcceptLink(LinkBase(url, fields.base_href), fields.refresh);
    if (target.empty()) {
      ++stats_.skipped;
      return "skipped: refresh to " + ToUtf8(fields.refresh) +
             " (another site or a filtered address)";
    }
    if (target != url) {
      *refresh = target;
      return "redirect: " + target;
    }
  }
  ExtractLinks(url, fields, links);
  limits.Check();
  if (!PageKeywordsAgree(fields.keyword_text)) {
    ++stats_.skipped;
    return "skipped: page keyword";
  }
  std::u16string title = Clip(fields.title, kTitleCharacters);
  std::u16string description = Clip(fields.description, kDescriptionCharacters);
  const std::u16string& main = fields.main;
  const std::u16string& body = fields.body;
  stats_.analyse_seconds += SecondsSince(analysed);

  int64_t page_id = PageIdFor(url);
  std::optional<PageRow> row = store_->pages().PageById(page_id);
  // A declared language counts only when there is one, so pages without one keep the
  // fingerprint they had before languages were kept.
  std::string fingerprint =
      Fingerprint(ToUtf8(title) + "\n" + ToUtf8(description) + "\n" + ToUtf8(main) + "\n" +
                  ToUtf8(body) + (fields.language.empty() ? "" : "\n" + fields.language));
  if (std::optional<std::string> alias = FoldIntoAnother(url, *row, fields, fingerprint, links)) {
    return *alias;
  }
  if (row->status == PageStatus::kIndexed && row->fingerprint == fingerprint) {
    store_->pages().RecordAnswer(page_id, url, known.etag, known.last_modified, *links);
    TakeDeclaredNames(url, page_id);
    ++stats_.unchanged;
    return "unchanged";
  }
  auto segmented = Clock::now();
  PageTerms terms;
  analyzer_->AddField(title, Field::kTitle, &terms);
  analyzer_->AddField(description, Field::kDescription, &terms);
  limits.Check();
  analyzer_->AddField(main, Field::kMain, &terms);
  limits.Check();
  analyzer_->AddField(body, Field::kBody, &terms);
  limits.Check();
  stats_.segment_seconds += SecondsSince(segmented);

  auto stored = Clock::now();
  PageRow page = *row;
  page.title = ToUtf8(title);
  page.description = ToUtf8(description);
  page.block = 1 + (page_id - 1) / block_size_;
  page.fingerprint = fingerprint;
  page.title_length = terms.lengths[static_cast<int>(Field::kTitle)];
  page.description_length = terms.lengths[static_cast<int>(Field::kDescription)];
  page.text_length = terms.lengths[static_cast<int>(Field::kMain)];
  page.body_length = terms.lengths[static_cast<int>(Field::kBody)];
  page.script = static_cast<int64_t>(lexicon_.ScriptOf(title + u"\n" + body));
  page.language = fields.language;
  // The page cache keeps the visible text, where snippets are taken from; what it cannot write
  // in its code page is kept as the page has it beside the page's row, and so are where the
  // main text stands in it, which snippets are taken from first, and the pairs of neighbouring
  // words it holds, which phrases are checked against before the text is read.
  const std::u16string_view cached = Left(body, kCachedCharacters);
  web_writer_->DataCacheBlockWrite(static_cast<int32_t>(page_id), cached,
                                   static_cast<int32_t>(page.block));
  store_->pages().StorePage(page, TermEntries(terms));
  const std::u16string as_cached = store_->display_texts().Keep(page_id, cached);
  store_->main_texts().Keep(page_id, cached.size(), MainTextSpans(cached, main));
  store_->word_pairs().Keep(page_id, as_cached);
  store_->pages().RecordAnswer(page_id, url, known.etag, known.last_modified, *links);
  store_->aliases().Forget(page_id);
  if (row->status == PageStatus::kIndexed) ReleaseAliases(page_id);  // its text changed
  TakeDeclaredNames(url, page_id);
  stats_.store_seconds += SecondsSince(stored);
  ++stats_.indexed;
  return "indexed";
}

std::optional<std::string> Crawl::FoldIntoAnother(const std::string& url, const PageRow& row,
                                                  const PageFields& fields,
                                                  const std::string& fingerprint,
                                                  std::vector<std::string>* links) {
  std::string canonical;
  if (!fields.canonical_href.empty()) {
    canonical = AcceptLink(LinkBase(url, fields.base_href), fields.canonical_href);
  }
  if (!canonical.empty() && canonical != url) {
    links->push_back(canonical);
    std::optional<PageRow> target = store_->pages().PageByUrl(canonical);
    if (target && target->status == PageStatus::kIndexed) {
      return MakeAlias(row, target->page_id, canonical);
    }
    // Indexed under its own address until the canonical one is.
    declared_canonical_[canonical].push_back(row.page_id);
    return std::nullopt;
  }
  std::optional<PageName> twin = store_->aliases().SameText(web_id_, fingerprint, row.page_id);
  if (!twin) return std::nullopt;
  // The address the copy names as canonical names the page; else the shorter address (the
  // smaller one of two as long), whichever came first.
  auto declared = declared_canonical_.find(url);
  const bool named =
      declared != declared_canonical_.end() &&
      std::count(declared->second.begin(), declared->second.end(), twin->page_id) > 0;
  if (!named && std::pair(twin->url.size(), twin->url) < std::pair(url.size(), url)) {
    return MakeAlias(row, twin->page_id, twin->url);
  }
  store_->pages().RemovePage(twin->page_id);
  store_->aliases().Point(twin->page_id, row.page_id);
  return std::nullopt;
}

std::string Crawl::MakeAlias(const PageRow& row, int64_t target_id, const std::string& target_url) {
  if (row.status == PageStatus::kIndexed) store_->pages().RemovePage(row.page_id);
  store_->aliases().Point(row.page_id, target_id);
  return std::string(kAliasOf) + target_url;
}

void Crawl::TakeDeclaredNames(const std::string& url, int64_t page_id) {
  auto declared = declared_canonical_.find(url);
  if (declared == declared_canonical_.end()) return;
  for (int64_t name : declared->second) {
    std::optional<PageRow> row = store_->pages().PageById(name);
    if (row && name != page_id) MakeAlias(*row, page_id, url);
  }
  declared_canonical_.erase(declared);
}

void Crawl::ReleaseAliases(int64_t page_id) {
  for (const std::string& alias : store_->aliases().Release(page_id)) {
    store_->frontier().Requeue(web_id_, alias, current_depth_);
  }
}

std::string Crawl::Fetch(const std::string& url, FetchResult* answer, std::string* page_url,
                         KnownAnswer* known) {
  RedirectChain chain(url);
  NetworkResult network;
  for (bool first = true;; first = false) {
    const std::string& current = chain.current();
    if (!robots_.Allowed(PathOf(current))) {
      // A site that cannot say what it allows is an error of each address, not a refusal.
      if (!stats_.robots_refusal.empty()) return Fail(current, stats_.robots_refusal);
      ++stats_.skipped;
      return "skipped: robots.txt disallows " + PathOf(current) + " for " + options_.user_agent;
    }
    if (!Pause()) return kStopped;
    auto fetched = Clock::now();
    PageRequest request = RequestFor(current);
    network = first && prefetcher_
                  ? prefetcher_->Take(request, client_)
                  : FetchOverNetwork(client_, request, PageFetchOptions(), &MayBeDocument);
    stats_.fetch_seconds += SecondsSince(fetched);
    if (Stopping()) return kStopped;  // an answer cut short by the stop is no answer
    std::string location = FollowedLocation(network.page);
    if (location.empty()) break;
    std::string target = AcceptLink(current, U16(location));
    if (target.empty()) {
      ++stats_.skipped;
      return "skipped: redirect to " + location + " (another site or a filtered address)";
    }
    if (std::string end = chain.Follow(target); !end.empty()) return Fail(url, end);
  }
  *page_url = chain.current();
  if (network.probed != U16(*page_url) && !network.document) return Refused(*page_url, network);
  FetchResult& result = network.page;
  if (!result.ok) return Fail(*page_url, result.error);
  ++stats_.fetched;
  if (network.conditional && result.status == 304) return kNotModified;
  known->etag = result.etag;
  known->last_modified = result.last_modified;
  if (result.status != 200) return Fail(*page_url, "HTTP " + std::to_string(result.status));
  *answer = std::move(result);
  return {};
}

std::string Crawl::Refused(const std::string& url, const NetworkResult& network) {
  if (network.probe_timed_out) {
    return Fail(
        url, "HEAD request timed out (limit " + std::to_string(options_.timeout_seconds) + " s)");
  }
  const FetchResult& answer = network.page;
  if (!answer.ok) return Fail(url, answer.error);
  ++stats_.fetched;
  if (answer.status == 404 || answer.status == 410) {
    // A known page that is now missing leaves the index.
    if (auto row = store_->pages().PageByUrl(url); row && row->status == PageStatus::kIndexed) {
      store_->pages().RemovePage(row->page_id);
      ReleaseAliases(row->page_id);
      return Fail(url, "gone (HTTP " + std::to_string(answer.status) + "), removed");
    }
    return Fail(url, "HTTP " + std::to_string(answer.status));
  }
  if (answer.status >= 500) return Fail(url, "HTTP " + std::to_string(answer.status));
  std::string type = answer.content_type.empty() ? "no content type" : answer.content_type;
  return Fail(
      url, "probe refused the address (HTTP " + std::to_string(answer.status) + ", " + type + ")");
}

void Crawl::RetireRedirected(const std::string& url) {
  if (auto row = store_->pages().PageByUrl(url); row && row->status == PageStatus::kIndexed) {
    store_->pages().RemovePage(row->page_id);
    ReleaseAliases(row->page_id);
  }
}

void Crawl::ProcessOne(const FrontierEntry& entry) {
  stats_.current = entry.url;
  current_depth_ = entry.depth;
  FetchResult answer;
  std::string page_url = entry.url;
  KnownAnswer known;
  std::string outcome;
  bool listed_unchanged = SitemapSaysUnchanged(entry.url);
  if (listed_unchanged) {
    ++stats_.sitemap_unchanged;
    outcome = kNotModified;  // not asked for: kept as a 304 answer would keep it
  } else {
    outcome = Fetch(entry.url, &answer, &page_url, &known);
  }
  if (outcome == kStopped) return;
  if (!batch_) {
    batch_.emplace(store_->Begin());
    batch_pages_ = 0;
    batch_started_ = Clock::now();
  }
  bool take_page = true;
  if (page_url != entry.url) {
    // The page answers under its final address, at the depth of the address that led there;
    // an address this run already knows is taken (or was) under its own entry.
    RetireRedirected(entry.url);
    store_->frontier().MarkDone(web_id_, entry.url, "redirect: " + page_url);
    take_page = store_->frontier().Enqueue(web_id_, page_url, entry.depth);
  }
  if (outcome == kNotModified) {
    // A redirect target already queued under its own entry is left to that entry.
    if (take_page) {
      outcome = NotModified(entry, page_url);
      if (!listed_unchanged) ++stats_.not_modified;
    }
    take_page = false;
  } else if (take_page && outcome.empty() && OutgrowsLayout(page_url)) {
    if (outgrown_++ == 0) first_outgrown_ = page_url;
    outcome = Fail(page_url, "not indexed: the data folder's index blocks are full");
  }
  if (take_page) {
    std::vector<std::string> links;
    std::string refresh;
    if (outcome.empty()) {
      try {
        outcome = IndexPage(page_url, answer, known, &links, &refresh);
      } catch (const Error& e) {
        // A file or the database that cannot be written (a full disk) ends the run, so the
        // batch rolls back and the next run takes its pages again; anything else is the page's.
        if (e.number() == static_cast<int32_t>(ErrorNumber::kPathFileAccess) ||
            e.number() == static_cast<int32_t>(ErrorNumber::kPathNotFound)) {
          throw;
        }
        outcome = Fail(page_url, e.what());
      }
    }
    if (outcome == kStopped) return;  // the address stays queued for the next run
    if (!refresh.empty()) {
      // Followed as a redirect: the target at this depth, the page out of the index.
      RetireRedirected(page_url);
      store_->frontier().Enqueue(web_id_, refresh, entry.depth);
    }
    if (entry.depth + 1 <= options_.max_depth) {
      for (const std::string& link : links)
        store_->frontier().Enqueue(web_id_, link, entry.depth + 1);
    }
    store_->frontier().MarkDone(web_id_, page_url, outcome);
    if (entry.depth == 0 && refresh.empty() && outcome != "indexed" && outcome != "unchanged" &&
        !outcome.starts_with(kAliasOf)) {
      stats_.start_failure = page_url + ": " + outcome;
    }
  }
  if (++batch_pages_ >= kBatchPages || SecondsSince(batch_started_) >= kBatchSeconds) {
    CommitBatch();
  }
  if (outcome == "indexed") ++indexed_since_flush_;
}

std::string Crawl::NotModified(const FrontierEntry& entry, const std::string& url) {
  ++stats_.unchanged;
  if (entry.depth + 1 <= options_.max_depth) {
    std::optional<KnownAnswer> known = store_->pages().ConditionalAnswer(url);
    // Kept links pass this run's link filters again: the options may have changed since.
    for (const std::string& link : store_->pages().PageLinks(known ? known->page_id : 0, url)) {
      std::string accepted = AcceptLink(url, U16(link));
      if (!accepted.empty()) store_->frontier().Enqueue(web_id_, accepted, entry.depth + 1);
    }
  }
  store_->frontier().MarkDone(web_id_, url, kNotModified);
  return kNotModified;
}

void Crawl::CommitAndFlush() {
  CommitBatch();
  auto flushed = Clock::now();
  Flush();
  stats_.flush_seconds += SecondsSince(flushed);
  indexed_since_flush_ = 0;
  last_flush_ = Clock::now();
}

void Crawl::Flush() {
  if (options_.publish_operations != nullptr) {
    FlushDirtyBlocks(*store_, index_dir_, *options_.publish_operations);
  } else {
    FlushDirtyBlocks(*store_, index_dir_);
  }
}

void Crawl::CommitBatch() {
  if (!batch_) return;
  auto stored = Clock::now();
  batch_->Commit();
  batch_.reset();
  RecordHashes(unrecorded_);
  unrecorded_.clear();
  stats_.store_seconds += SecondsSince(stored);
}

CrawlStats Crawl::Run() {
  if (std::error_code failed;
      fs::exists(options_.data_dir, failed) && !fs::is_directory(options_.data_dir, failed)) {
    throw Error(ErrorNumber::kPathFileAccess,
                "the data folder " + options_.data_dir.string() + " is a file, not a folder");
  }
  fs::create_directories(options_.data_dir);
  DataFolderLock lock(options_.data_dir);
  Prepare();
  bool resuming = store_->frontier().HasOpenRun(web_id_);
  if (!resuming) {
    Transaction t = store_->Begin();
    store_->frontier().StartRun(web_id_, options_.start_url);
    store_->frontier().Enqueue(web_id_, CanonicalUrl(options_.start_url), 0);
    t.Commit();
  }
  // Blocks left dirty by an interrupted run are rewritten before anything else.
  Flush();
  LoadRobots();
  LoadSitemaps();
  // Without a pause between requests, the next pages are fetched while this one is analysed.
  if (options_.delay_seconds <= 0) {
    prefetcher_ =
        std::make_unique<PagePrefetcher>(PageFetchOptions(), kPrefetchDepth, &MayBeDocument);
  }
  stats_.setup_seconds = SecondsSince(started_);
  last_flush_ = Clock::now();
  int64_t processed = 0;
  while (processed < options_.max_pages) {
    if (Stopping()) break;
    std::vector<FrontierEntry> upcoming =
        store_->frontier().NextQueued(web_id_, prefetcher_ ? kPrefetchDepth : 1);
    if (upcoming.empty()) break;
    if (prefetcher_) WantAhead(upcoming, options_.max_pages - processed);
    ProcessOne(upcoming.front());
    ++processed;
    stats_.queued = store_->frontier().QueuedCount(web_id_);
    if (indexed_since_flush_ >= options_.flush_every &&
        SecondsSince(last_flush_) >= options_.flush_seconds) {
      CommitAndFlush();
    }
    Report();
  }
  CommitAndFlush();
  stats_.queued = store_->frontier().QueuedCount(web_id_);
  if (!Stopping() && stats_.queued == 0) store_->frontier().FinishRun(web_id_);
  auto reclaimed = Clock::now();
  store_->ReclaimFreePages();
  stats_.store_seconds += SecondsSince(reclaimed);
  stats_.current.clear();
  Report();
  if (outgrown_ > 0) RefuseGrowth();
  return stats_;
}

}  // namespace

int64_t BlockSizeFor(int64_t max_pages) {
  return std::max(kDefaultBlockSize, (max_pages + kSearchableBlocks - 1) / kSearchableBlocks);
}

CrawlStats RunCrawl(const CrawlOptions& options, const ProgressCallback& progress,
                    const std::atomic<bool>* stop) {
  Crawl crawl(options, progress, stop);
  return crawl.Run();
}

bool PinPage(const fs::path& data_dir, const std::string& url, bool pinned) {
  DataFolderLock lock(data_dir);
  HostStore store(DatabasePath(data_dir).string());
  std::optional<PageRow> row = store.pages().PageByUrl(CanonicalUrl(url));
  if (!row) return false;
  {
    Transaction t = store.Begin();
    store.pages().SetPinned(row->page_id, pinned);
    t.Commit();
  }
  FlushDirtyBlocks(store, IndexPath(data_dir));
  return true;
}

}  // namespace trovano::host
