/*
 * Sets up throwaway folders and crawl options for the host tests, then inspects what a crawl left
 * on disk. The central check works out from the database tables which pages each word must be
 * posted to, per family and block, and compares that with what the published block files decode
 * to. Small database readers supply single figures to the tests and to that check. The remaining
 * helpers query a data folder in process or run the built program through a shell and collect its
 * output.
 */
#include "host_test_support.h"

#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <random>

#include "app/cli/install_paths.h"
#include "app/query/answer_json.h"
#include "app/query/search_service.h"
#include "app/store/host_store.h"
#include "indexstore/index_word_manage.h"
#include "shared/text.h"

namespace trovano::host::testing {
namespace fs = std::filesystem;

TempDir::TempDir(const std::string& name) {
  std::random_device random;
  // The random number keeps test runs that share a name apart; anything already at the path is
  // cleared so the folder starts empty.
  path_ = fs::temp_directory_path() / ("trovano-" + name + "-" + std::to_string(random()));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would end the test program.
  fs::remove_all(path_, ec);
}

CrawlOptions TestOptions(const std::string& start_url, const fs::path& data_dir) {
  CrawlOptions options;
  options.start_url = start_url;
  options.data_dir = data_dir;
  options.system_path = TROVANO_TEST_SYSTEM_PATH;
  options.pdf_reader_program = PdfReaderProgramPath();
  options.delay_seconds = 0;
  options.block_size = 16;
  options.timeout_seconds = 10;
  return options;
}

namespace {

// Posting text is a comma-separated list running downwards: the first entry is a page number, each
// later one the amount to subtract from the page before. "90,5,15" gives 90, 85 and 70. Empty
// entries are skipped, and a page repeated by a gap of 0 collapses in the set.
std::set<int64_t> DecodePosting(std::u16string_view posting) {
  std::set<int64_t> pages;
  int64_t current = 0;
  bool first = true;
  for (std::u16string_view entry : SplitView(posting, u',')) {
    if (entry.empty()) continue;
    int64_t value = ParseInteger(entry);
    current = first ? value : current - value;
    first = false;
    pages.insert(current);
  }
  return pages;
}

// (word, page) pairs the index files of one family and block must hold, from the block's terms
// (block 0: the pinned pages' terms, text family only).
std::vector<std::pair<int64_t, int64_t>> BlockPostings(HostStore& store, int family,
                                                       int64_t block) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  if (block == 0 && family != kTextFamily) return pairs;
  TermTable& terms = store.terms();
  BlockTerms block_terms =
      block == 0 ? terms.PinnedTerms(store.pages().PinnedPages()) : terms.LoadBlockTerms(block);
  for (const auto& [word, pages] : block_terms.words) {
    for (const TermEntry& entry : pages) {
      if (PostedTo(family, entry.counts)) pairs.emplace_back(word, entry.key);
    }
  }
  return pairs;
}

// The one number `sql` reads from the database file.
int64_t NumberFromDatabase(const std::string& database_path, const char* sql) {
  Database db(database_path);
  Statement s(db, sql);
  // The queries passed in are aggregates without GROUP BY, which yield one row even from an empty
  // table, so the result of Step is not tested.
  s.Step();
  return s.Int(0);
}

}  // namespace

int64_t IndexedPageCount(const std::string& database_path) {
  return NumberFromDatabase(database_path, "SELECT count(*) FROM pages WHERE status = 'indexed'");
}

int64_t HighestBlock(const std::string& database_path) {
  // max() over no rows is NULL; coalesce turns it into 0.
  return NumberFromDatabase(database_path, "SELECT coalesce(max(block), 0) FROM term_pages");
}

// Works by elimination: postings expected from the tables are gathered first, each block file
// found is compared and crossed off, and whatever remains has no file.
std::string IndexMismatch(const fs::path& data_dir, bool dirty_blocks_allowed) {
  HostStore store(DatabasePath(data_dir).string());
  const auto dirty_list = store.terms().DirtyBlocks();
  const std::set<std::pair<int, int64_t>> dirty(dirty_list.begin(), dirty_list.end());
  // Expected: (family, block) -> word -> pages.
  std::map<std::pair<int, int64_t>, std::map<int64_t, std::set<int64_t>>> expected;
  for (int family : {kTitleFamily, kTextFamily}) {
    Database blocks_tables(store.path());
    Statement blocks(blocks_tables, "SELECT DISTINCT block FROM term_pages");
    while (blocks.Step()) {
      for (auto [word, page] : BlockPostings(store, family, blocks.Int(0))) {
        // An entry arises only from an actual posting, so a block with no postings in a family
        // needs no file there.
        expected[{family, blocks.Int(0)}][word].insert(page);
      }
    }
  }
  for (auto [word, page] : BlockPostings(store, kTextFamily, 0)) {
    expected[{kTextFamily, 0}][word].insert(page);
  }
  if (!dirty.empty() && !dirty_blocks_allowed) return "dirty blocks left behind";
  // Blocks waiting to be rewritten may hold anything.
  for (const auto& family_block : dirty) expected.erase(family_block);
  IndexWordManage reader;
  reader.Config(U16(PublishedBlocksPath(data_dir).string()));
  if (HighestBlock(store.path()) > 0 && !dirty_blocks_allowed) {
    Database pending_tables(store.path());
    Statement pending(pending_tables, "SELECT count(*) FROM pending_terms");
    if (pending.Step() && pending.Int(0) > 0) return "pending terms left behind";
  }
  Database words_tables(store.path());
  Statement words(words_tables, "SELECT word_id, word FROM words");
  std::map<int64_t, int64_t> highest;
  while (words.Step()) {
    // Stays below block 0 if FindWord sets nothing, so any expected posting of that word would
    // then be reported.
    int64_t top = -1;
    store.terms().FindWord(words.Text(1), &top);
    highest[words.Int(0)] = top;
  }
  // Every block file on disk, every word slot that exists in the words table.
  for (const auto& entry : fs::directory_iterator(PublishedBlocksPath(data_dir))) {
    std::string name = entry.path().filename().string();
    std::string ext = entry.path().extension().string();
    if (ext != ".cws" && ext != ".iws") continue;
    int family = ext == ".cws" ? kTitleFamily : kTextFamily;
    // The block number is the part before the first dot: "12.cws" is block 12 of the title family.
    int64_t block = std::stoll(name.substr(0, name.find('.')));
    if (dirty.contains({family, block})) continue;
    // A slot of a word the tables do not know (lost with the rows it was built from).
    const int64_t slots = static_cast<int64_t>(fs::file_size(entry.path())) / 128;
    for (int64_t word_id = 1; word_id <= slots; ++word_id) {
      if (highest.contains(word_id)) continue;
      if (!reader
               .StatisticBlockRead(static_cast<int32_t>(word_id), family,
                                   static_cast<int32_t>(block))
               .empty()) {
        return name + " holds word " + std::to_string(word_id) + ", which the tables lack";
      }
    }
    // Goes through every known word, not just those expected in this block, so a leftover record
    // shows up as pages in the file against none in the table.
    for (auto [word_id, top] : highest) {
      std::u16string record = reader.StatisticBlockRead(static_cast<int32_t>(word_id), family,
                                                        static_cast<int32_t>(block));
      std::set<int64_t> want;
      if (auto b = expected.find({family, block}); b != expected.end()) {
        if (auto w = b->second.find(word_id); w != b->second.end()) want = w->second;
      }
      std::set<int64_t> got;
      if (!record.empty()) {
        auto f = Split(record, u' ');
        got = DecodePosting(reader.DataBlockRead(family, static_cast<int32_t>(block),
                                                 ParseInteger(f[3]), ParseInteger(f[4]),
                                                 ParseInteger(f[5])));
        // Compared with the set's size, so a repeated page is caught even when the distinct pages
        // agree: "7,0" decodes to one page while a total of 2 is recorded.
        if (static_cast<int64_t>(got.size()) != ParseInteger(f[0])) {
          return name + " word " + std::to_string(word_id) + ": Total differs from its postings";
        }
      }
      if (got != want) {
        return name + " word " + std::to_string(word_id) + ": " + std::to_string(got.size()) +
               " pages in the file, " + std::to_string(want.size()) + " in the table";
      }
      // The highest block found for a word must reach every block holding its postings: with a top
      // of 3, postings in block 5 are an error.
      if (!want.empty() && block > top) {
        return "word " + std::to_string(word_id) + " has postings above its highest block";
      }
    }
    expected.erase({family, block});
  }
  if (!expected.empty()) {
    return "block " + std::to_string(expected.begin()->first.second) + " has no files";
  }
  return {};
}

void CopySampleSite(const fs::path& target) {
  // Without an overwrite option, copying onto a file that already exists in the target throws.
  fs::copy(TROVANO_SAMPLE_SITE, target, fs::copy_options::recursive);
}

std::vector<std::string> SearchUrls(const fs::path& data_dir, const std::string& query, int mode) {
  // A new service for each call, so no service object is carried over from an earlier search.
  SearchService service(data_dir, TROVANO_TEST_SYSTEM_PATH);
  SearchAnswer answer = service.Search({query, mode, 1, 100});
  std::vector<std::string> urls;
  for (const SearchHit& hit : answer.hits) urls.push_back(hit.url);
  return urls;
}

std::string AnswerText(const SearchAnswer& answer) {
  nlohmann::json json = AnswerJson(answer);
  json.erase("seconds");
  json.erase("match_seconds");
  return json.dump();
}

int RunTrovano(const std::vector<std::string>& arguments, std::string* output, bool with_errors) {
  // Single quotes keep the shell from splitting or interpreting an argument, so an address with ?
  // and & arrives whole.
  std::string line = std::string("'") + TROVANO_PROGRAM + "'";
  for (const std::string& part : arguments) line += " '" + part + "'";
  if (with_errors) line += " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  // Reached only after the pipe is read to its end, so the program can finish writing before its
  // status is collected. Output is appended to what the string already held.
  int status = pclose(pipe);
  // Exit statuses run from 0 to 255, so -1 cannot be mistaken for one; it marks a shell that did
  // not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace trovano::host::testing
