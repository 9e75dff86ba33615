#pragma once
// The pages side of trovano.db: sites, and pages (address, title, description, index block,
// text fingerprint, field lengths, language, the validators and kept links of the last answer,
// pinned or not). A page's terms go to the term table it was given, to wait there for their
// block, and a change to a page's terms or pin marks the blocks it touches dirty there, so the
// index-block writer rewrites their files.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection, the statement
// cache and the term table this table borrows.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written; Error 13 for kept
// links that do not decode (link_list.h).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/store/sqlite.h"
#include "app/store/term_postings.h"
#include "app/store/term_table.h"

namespace trovano::host {

// Where a page stands; kept in the pages table as 'new', 'indexed' and 'gone'.
enum class PageStatus {
  kNew,      // known (linked or queued), not yet indexed
  kIndexed,  // its terms are in the tables
  kGone,     // answered 404/410 or redirected away: its terms were removed
};

struct PageRow {
  int64_t page_id = 0;
  int64_t web_id = 0;
  std::string url;
  std::string title;
  std::string description;
  int64_t block = 0;
  std::string fingerprint;
  int64_t title_length = 0;        // terms in the title
  int64_t text_length = 0;         // terms in the main text
  int64_t description_length = 0;  // terms in the description
  int64_t body_length = 0;         // terms in the whole visible text
  int64_t script = 0;              // HanScript of the page's text
  std::string language;            // the page's declared language ("zh-CN"), or empty
  std::string etag;                // validators of the answer the page was indexed from
  std::string last_modified;
  bool pinned = false;
  PageStatus status = PageStatus::kNew;
};

// What a search result shows of a page: the columns of PageRow it needs, and no others.
struct ShownPage {
  int64_t page_id = 0;
  std::string url;
  std::string title;
  bool pinned = false;
};

// What a known page's last 200 answer gave: the validators a conditional request sends.
struct KnownAnswer {
  int64_t page_id = 0;
  std::string etag;
  std::string last_modified;
};

class PageTable {
 public:
  // `terms` holds the page's terms while they wait for their block, and the dirty marks of the
  // blocks a page change touches.
  PageTable(StatementCache& statements, TermTable& terms)
      : statements_(statements), terms_(terms) {}

  // The site of a domain, created with `start_url` when missing.
  int64_t SiteFor(const std::string& domain, const std::string& start_url);

  std::optional<PageRow> PageByUrl(const std::string& url);
  std::optional<PageRow> PageById(int64_t page_id);
  // A new page row with status "new"; its page identifier is the next free one.
  int64_t InsertPage(int64_t web_id, const std::string& url);
  // The identifier InsertPage gives next.
  int64_t NextPageId();
  void SetPageBlock(int64_t page_id, int64_t block);
  // The pages of the site missing from `known`, as (identifier, address), by identifier.
  std::vector<std::pair<int64_t, std::string>> SitePagesOutside(
      int64_t web_id, const std::unordered_set<int64_t>& known);

  // Replaces the page's title, description, fingerprint, lengths, script, language and terms
  // (word identifiers ascending); marks its block (and block 0 when pinned) dirty. Its
  // validators are RecordAnswer's. Call inside a transaction.
  void StorePage(const PageRow& page, const std::vector<TermEntry>& terms);
  // Drops a page that no longer exists from the index (its terms, links and display text; the
  // row stays "gone"), in one step: inside the open transaction, or as a transaction of its own.
  void RemovePage(int64_t page_id);
  // Keeps what the page's latest 200 answer gave: its validators (ETag, Last-Modified, either
  // may be empty) and the addresses the crawl accepted from its links (link_list.h form).
  // Leaves terms, blocks and fingerprint alone. Call inside a transaction.
  void RecordAnswer(int64_t page_id, const std::string& url, const std::string& etag,
                    const std::string& last_modified, const std::vector<std::string>& links);
  // The validators of an indexed page whose links are kept and whose last answer carried at
  // least one validator: such a page can be asked for conditionally. None otherwise.
  std::optional<KnownAnswer> ConditionalAnswer(const std::string& url);
  // When the page's terms were last stored (seconds since the epoch; 0: never): its text was
  // fetched then or later.
  int64_t IndexedAt(int64_t page_id);
  // The links kept for the page (RecordAnswer), in the page's order.
  std::vector<std::string> PageLinks(int64_t page_id, const std::string& url);

  // Pins or unpins a page; marks block 0 dirty.
  void SetPinned(int64_t page_id, bool pinned);
  // The pinned indexed pages, each with its block (for TermTable::PinnedTerms).
  std::unordered_map<int64_t, int64_t> PinnedPages();

  // The titles of the first `limit` indexed pages that have one, in page order.
  std::vector<std::string> IndexedTitles(int64_t limit);

  // What a result shows of the given pages that exist, through one prepared statement.
  std::vector<ShownPage> ShownPages(const std::vector<int64_t>& page_ids);

 private:
  // Marks both families of a block (> 0) dirty.
  void MarkBlockDirty(int64_t block);
  // Marks dirty the page's block, `new_block` (0: none) and block 0 when the page is pinned.
  void MarkPageBlocksDirty(int64_t page_id, int64_t new_block);

  StatementCache& statements_;
  TermTable& terms_;
};

}  // namespace trovano::host
