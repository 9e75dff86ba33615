#pragma once
// `trovano forget SITE`: one site taken out of a data folder. Its rows go (site_removal.h), the
// blocks that held its pages are rewritten and published as a crawl's flush publishes them
// (index_block_writer.h), its page hash records are dropped through the index-store library,
// and the page cache files of blocks no page lies in any more are deleted; the cache slots of
// its pages in blocks shared with other sites stay, reached by no page. The other sites'
// pages, terms, hash records and texts are left as they were, and the search log too.
//
// Order, so that a stop or a power loss at any point leaves the site either whole or gone:
//   1. its hash records are dropped and the counter file synced: stopped here, the site is
//      whole, and its next crawl, which reads from the hash file which pages have a record,
//      writes them again;
//   2. its rows go and its blocks are marked dirty, in one transaction: from here on searchers
//      find none of its pages (a page without a row is no result);
//   3. the dirty blocks are flushed (rows durable before the blocks are published): stopped
//      before, the next flush (a crawl's, a pin's, another forget's) rewrites them;
//   4. the page cache files no page reaches are deleted, and the words no block holds.
// A `serve` on the folder sees the site gone when it next reopens the folder, as after a crawl.
//
// Threads: the calling thread; the folder's lock keeps crawls out while it runs.
// Errors: trovano::Error 53 when the folder holds no data folder; 75 when a crawl holds its lock
// (nothing changed) or a file cannot be written; 5 when SITE names no site of the folder (the
// description lists them; nothing changed) or the folder was made by an older version.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/store/index_block_writer.h"

namespace trovano::host {

struct ForgottenSite {
  std::string domain;       // host[:port], as `trovano sites --json` shows it
  std::string start_url;    // as `trovano sites` shows it
  int64_t pages = 0;        // indexed pages removed
  int64_t index_files = 0;  // word index files rewritten (a statistic and a data file a block)
};

// `site`: the host, the start address, or another address on the site's host.
ForgottenSite ForgetSite(const std::filesystem::path& data_dir, const std::string& site);
// The same with the blocks published through `operations`, for tests.
ForgottenSite ForgetSite(const std::filesystem::path& data_dir, const std::string& site,
                         PublishOperations& operations);

}  // namespace trovano::host
