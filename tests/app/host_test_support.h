#pragma once
// Shared helpers of the host tests: temporary folders, a crawl with test settings, and the
// check that the word index files say exactly what the host's term tables say.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/crawl/crawler.h"
#include "app/sample_site/static_site_server.h"

namespace trovano::host {
struct SearchAnswer;
}

namespace trovano::host::testing {

// What a crawl of the sample site indexes: its HTML pages and its three PDF documents.
inline constexpr int64_t kSampleSitePages = 60 + 3;

// A fresh empty folder under the system temporary folder, removed by the destructor.
class TempDir {
 public:
  explicit TempDir(const std::string& name);
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Crawl options for tests: no delay, the dictionary of the build, small blocks.
CrawlOptions TestOptions(const std::string& start_url, const std::filesystem::path& data_dir);

// For every word index block in the data folder: the pages that each word's posting text
// decodes to must equal the pages of the term tables (title family, text family, and
// block 0 for pinned pages); no stale record may remain. Returns "" or the first difference.
// With `dirty_blocks_allowed` (a folder as a crash left it), blocks waiting to be rewritten
// are left out instead of being a difference: every other block must already agree.
std::string IndexMismatch(const std::filesystem::path& data_dir, bool dirty_blocks_allowed = false);

// Read from the database file through a connection of their own: the pages indexed, and the
// highest block whose terms are stored (0: none).
int64_t IndexedPageCount(const std::string& database_path);
int64_t HighestBlock(const std::string& database_path);

// Copies the sample site into `target`.
void CopySampleSite(const std::filesystem::path& target);

// Runs a query against the data folder; returns the result URLs in order.
std::vector<std::string> SearchUrls(const std::filesystem::path& data_dir, const std::string& query,
                                    int mode = 0);

// The answer as JSON text, without its time fields: equal for equal answers.
std::string AnswerText(const SearchAnswer& answer);

// Runs the program with `arguments`; returns its exit status and what it printed on stdout
// (and on stderr with `with_errors`).
int RunTrovano(const std::vector<std::string>& arguments, std::string* output,
               bool with_errors = false);

}  // namespace trovano::host::testing
