#pragma once
// The crawl: one site, breadth first, one request at a time, each page taken along the road
// the libraries define (FormatURL, file-type and keyword filters, GetTrueURL, the site's hash
// records, segmentation, the page cache, write batches of the word index). A fetched answer
// becomes its fields through the converter of its content type (document_converter.h: HTML,
// plain text, PDF). What a page is indexed under is the host's own: every visible text of the
// page in four fields (title, description, main text, the rest), cut into terms by
// TermAnalyzer (segmenter words one sentence at a time, the dictionary words inside them, single
// Han characters, English stems). The text family of the index holds all of a page's terms,
// the title family those of its title and description.
//
// Every processed address is committed to trovano.db together with what it changed (page row,
// postings, links found, blocks to rewrite), so a run that is killed resumes where it stopped:
// nothing is lost and nothing counted twice. The word index files are rebuilt per dirty block
// from the block's stored terms and the pages indexed since, in a staging folder, then moved
// into place.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "app/store/data_folder.h"

namespace trovano::host {

class PublishOperations;

// Pages per block of a new data folder unless asked otherwise.
inline constexpr int64_t kDefaultBlockSize = 10000;

// The block size a new data folder gets for a crawl of up to `max_pages` pages: the default,
// or larger when that many pages would need more than kSearchableBlocks blocks.
int64_t BlockSizeFor(int64_t max_pages);

struct CrawlOptions {
  std::string start_url;
  std::filesystem::path data_dir = "trovano-data";
  // The folder that holds dictionary/ (the segmenter's system path).
  std::filesystem::path system_path;
  // The PDF reader program, run for each PDF the crawl converts.
  std::filesystem::path pdf_reader_program;
  std::string user_agent = "TrovanoBot/0.1";
  double delay_seconds = 0.5;
  int64_t max_pages = 10000;
  int64_t max_depth = 25;
  int64_t max_url_length = 1024;
  long timeout_seconds = 30;
  int64_t max_bytes = 5 * 1024 * 1024;
  bool respect_robots = true;
  // "|"-separated keyword lists as the filters take them; empty = no filter.
  std::string include_link, exclude_link, include_page, exclude_page;
  // Pages per index block (fixed when the data folder is created). A query reads every block
  // of its words, each read opening its file, so fewer, larger blocks answer faster and
  // intersect words over more pages; a flush rewrites the block being filled, so larger blocks
  // cost the crawl more. Ten thousand keeps most sites in one block. A folder holds at most
  // kSearchableBlocks blocks: a new page past them is refused (see RunCrawl).
  int64_t block_size = kDefaultBlockSize;
  // Rewrite dirty blocks once this many pages were indexed and this many seconds passed since
  // the last flush (the crawl's end always flushes). Pages become searchable at a flush; a flush
  // rewrites the whole block being filled, so on a fast crawl the time keeps a block from being
  // written many times over (at a thousand pages a second, 2,000 pages alone would rewrite a
  // block five times while it fills).
  int64_t flush_every = 2000;
  double flush_seconds = 30;
  // The file operations that publish index blocks (index_block_writer.h); null: the real ones.
  // Tests put a fault-injecting implementation here. Borrowed for the run.
  PublishOperations* publish_operations = nullptr;
};

struct CrawlStats {
  int64_t fetched = 0;       // GET requests answered
  int64_t indexed = 0;       // pages whose text was (re)indexed
  int64_t unchanged = 0;     // known pages whose text had not changed
  int64_t not_modified = 0;  // of those, the ones answered 304 to a conditional GET
  int64_t skipped = 0;       // refused by robots.txt, filters, content type, redirects off the site
  int64_t errors = 0;        // unreachable, HTTP errors, too large, binary, redirect loops
  int64_t queued = 0;        // addresses still waiting
  int64_t from_sitemaps = 0;      // on-site addresses the site's sitemaps listed
  int64_t sitemap_unchanged = 0;  // of the unchanged, those not asked for: their sitemap
                                  // lastmod is older than when they were last indexed
  std::string current;            // address being processed
  std::string last_error;         // "url: reason" of the latest error
  // "url: outcome" when the start address (or the page it redirects to) was processed in this
  // run and gave no page; "" otherwise.
  std::string start_failure;
  // Why robots.txt refused the whole site for this run (it answered 5xx or not at all), or "".
  std::string robots_refusal;
  double elapsed_seconds = 0;
  // Time spent per stage, for the benchmark.
  double setup_seconds = 0;  // opening the tables, loading the dictionary, robots.txt
  double fetch_seconds = 0, analyse_seconds = 0, segment_seconds = 0, store_seconds = 0,
         flush_seconds = 0;
};

using ProgressCallback = std::function<void(const CrawlStats&)>;

// Runs (or resumes) the crawl of options.start_url into options.data_dir. Takes the data
// folder's lock for the whole run (a second crawl fails with a clear error). Returns when the
// frontier is empty, max_pages pages were fetched, or `stop` became true (the run then stays
// open and the next run resumes it). `stop` is also seen during the pause between requests,
// by a GET in progress and between the steps of a page's analysis, so a stop ends any --delay,
// slow page or long analysis within about a second and the address stays queued; only a HEAD
// probe in flight runs to its answer or its time-out. A page whose analysis takes longer than
// 30 s is that page's error.
//
// robots.txt is read once a run (robots_fetch.h); when it cannot say what it allows (a 5xx
// answer, none at all) every address of the run is an error and CrawlStats::robots_refusal says
// why. A meta refresh to another address on the site is followed as a redirect.
//
// Redirects (301, 302, 303, 307, 308) are followed as a browser follows them, at most
// kMaxRedirectHops hops, each hop on the site and through the link filters and robots.txt;
// the page is recorded under its final address.
//
// Each page gets one record in the site's hash file: records are written only for committed
// page rows, and one already in the file is never written again, so a killed run, resumed,
// leaves the hash file as an uninterrupted run does.
//
// A known page whose last 200 answer carried validators (ETag, Last-Modified) is asked for with
// one conditional GET and no HEAD probe; a 304 answer leaves its row, terms and index files as
// they are, and the links kept from its last 200 answer are followed as if it had been read.
//
// The site's sitemaps (sitemap.h: the `Sitemap:` lines of robots.txt and /sitemap.xml) are read
// at the start of each run, after robots.txt, with the pause between requests; their on-site
// addresses join the frontier one link away from the start (at most max_pages of them). A known
// page whose sitemap `lastmod` is older than the time its text was last indexed is not asked
// for: it counts as unchanged, as a 304 answer would.
//
// A new page whose identifier would put it past block kSearchableBlocks of the folder's layout
// is not indexed; the run goes on with the rest, commits and writes its blocks, then ends with
// trovano::Error 6 naming the way out (a new folder with a larger --block-size).
CrawlStats RunCrawl(const CrawlOptions& options, const ProgressCallback& progress,
                    const std::atomic<bool>* stop = nullptr);

// Pins or unpins a known page: its words go to block 0 of the text family, which every query
// reads first. Rewrites block 0. Returns false when the address is not a known page.
bool PinPage(const std::filesystem::path& data_dir, const std::string& url, bool pinned);

}  // namespace trovano::host
