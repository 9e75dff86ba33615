/*
 * Reads and writes the site and page rows, and tells the term table which index blocks each change
 * touches. StorePage and RemovePage mark blocks dirty from the row as it stood, then change the
 * row and queue the page's terms or their removal. RecordAnswer keeps the validators and links
 * that ConditionalAnswer and PageLinks later read. The flush of the dirty blocks happens
 * elsewhere.
 */
#include "app/store/page_table.h"

#include <ctime>

#include "app/store/link_list.h"

namespace trovano::host {
namespace {

// Text other than the two names tested reads as kNew, so an unknown status never counts as
// indexed.
PageStatus StatusOf(const std::string& text) {
  if (text == "indexed") return PageStatus::kIndexed;
  if (text == "gone") return PageStatus::kGone;
  return PageStatus::kNew;
}

// Reads by position: the indexes must match the column order of kPageColumns.
PageRow ReadPage(Statement& s) {
  PageRow row;
  row.page_id = s.Int(0);
  row.web_id = s.Int(1);
  row.url = s.Text(2);
  row.title = s.Text(3);
  row.description = s.Text(4);
  row.block = s.Int(5);
  row.fingerprint = s.Text(6);
  row.title_length = s.Int(7);
  row.text_length = s.Int(8);
  row.pinned = s.Int(9) != 0;
  row.status = StatusOf(s.Text(10));
  row.description_length = s.Int(11);
  row.body_length = s.Int(12);
  row.script = s.Int(13);
  row.language = s.Text(14);
  row.etag = s.Text(15);
  row.last_modified = s.Text(16);
  return row;
}

// Ends in a space because callers append their WHERE clause directly.
constexpr const char* kPageColumns =
    "SELECT page_id, web_id, url, title, description, block, fingerprint, title_length, "
    "text_length, pinned, status, description_length, body_length, script, language, etag, "
    "last_modified FROM pages ";

}  // namespace

// For a domain already present the stored start address stays and start_url is ignored.
int64_t PageTable::SiteFor(const std::string& domain, const std::string& start_url) {
  auto get = statements_.Prepared("SELECT web_id FROM sites WHERE domain = ?");
  get->Bind(1, domain);
  if (get->Step()) return get->Int(0);
  auto put = statements_.Prepared("INSERT INTO sites(domain, start_url) VALUES(?, ?)");
  put->Bind(1, domain).Bind(2, start_url).Run();
  return statements_.LastInsertId();
}

std::optional<PageRow> PageTable::PageByUrl(const std::string& url) {
  auto s = statements_.Prepared((std::string(kPageColumns) + "WHERE url = ?"));
  s->Bind(1, url);
  if (!s->Step()) return std::nullopt;
  return ReadPage(*s);
}

std::optional<PageRow> PageTable::PageById(int64_t page_id) {
  auto s = statements_.Prepared((std::string(kPageColumns) + "WHERE page_id = ?"));
  s->Bind(1, page_id);
  if (!s->Step()) return std::nullopt;
  return ReadPage(*s);
}

int64_t PageTable::InsertPage(int64_t web_id, const std::string& url) {
  auto s = statements_.Prepared("INSERT INTO pages(web_id, url) VALUES(?, ?)");
  s->Bind(1, web_id).Bind(2, url).Run();
  return statements_.LastInsertId();
}

// An aggregate query yields a row even on an empty table, so Step needs no check and the first
// identifier is 1. RemovePage keeps its row, so it frees no identifier.
int64_t PageTable::NextPageId() {
  auto s = statements_.Prepared("SELECT coalesce(max(page_id), 0) + 1 FROM pages");
  s->Step();
  return s->Int(0);
}

// Changes the row alone and marks nothing dirty. A StorePage that follows takes this block as the
// one the page leaves.
void PageTable::SetPageBlock(int64_t page_id, int64_t block) {
  auto s = statements_.Prepared("UPDATE pages SET block = ? WHERE page_id = ?");
  s->Bind(1, block).Bind(2, page_id).Run();
}

std::vector<std::pair<int64_t, std::string>> PageTable::SitePagesOutside(
    int64_t web_id, const std::unordered_set<int64_t>& known) {
  auto s = statements_.Prepared("SELECT page_id, url FROM pages WHERE web_id = ? ORDER BY page_id");
  s->Bind(1, web_id);
  std::vector<std::pair<int64_t, std::string>> pages;
  while (s->Step()) {
    if (!known.contains(s->Int(0))) pages.emplace_back(s->Int(0), s->Text(1));
  }
  return pages;
}

void PageTable::MarkBlockDirty(int64_t block) {
  // Block 0 holds the pinned pages' terms and has no title family here, so it is marked
  // separately; 0 also stands for "no block".
  if (block <= 0) return;
  terms_.MarkDirty(kTitleFamily, block);
  terms_.MarkDirty(kTextFamily, block);
}

// Takes the old block from the row, so it must run before the row is updated. A pinned page moving
// from block 4 to 7 marks 4, 7 and 0; without the mark on 4, that block's files would go on
// listing the page.
void PageTable::MarkPageBlocksDirty(int64_t page_id, int64_t new_block) {
  auto s = statements_.Prepared("SELECT block, pinned FROM pages WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return;
  const int64_t block = s->Int(0);
  const bool pinned = s->Int(1) != 0;
  MarkBlockDirty(block);
  if (new_block != block) MarkBlockDirty(new_block);
  if (pinned) terms_.MarkDirty(kTextFamily, 0);
}

void PageTable::StorePage(const PageRow& page, const std::vector<TermEntry>& terms) {
  // The block the page leaves and the one it joins (the same one but for a changed layout).
  MarkPageBlocksDirty(page.page_id, page.block);
  // Leaves pinned, etag and last_modified as they are; they belong to SetPinned and RecordAnswer.
  auto update = statements_.Prepared(
      "UPDATE pages SET title = ?, description = ?, block = ?, fingerprint = ?, "
      "title_length = ?, text_length = ?, status = 'indexed', indexed_at = ?, "
      "description_length = ?, body_length = ?, script = ?, language = ? WHERE page_id = ?");
  update->Bind(1, page.title)
      .Bind(2, page.description)
      .Bind(3, page.block)
      .Bind(4, page.fingerprint)
      .Bind(5, page.title_length)
      .Bind(6, page.text_length)
      .Bind(7, static_cast<int64_t>(std::time(nullptr)))
      .Bind(8, page.description_length)
      .Bind(9, page.body_length)
      .Bind(10, page.script)
      .Bind(11, page.language)
      .Bind(12, page.page_id)
      .Run();
  terms_.SetPendingTerms(page.page_id, page.block, terms);
}

void PageTable::RemovePage(int64_t page_id) {
  // Whole or not at all: a page marked gone but still holding its fingerprint, or stripped of
  // its terms but still indexed, would count as unchanged at its next answer and stay out.
  Savepoint unit(statements_.database());
  // Passing 0 as the new block marks just the block the page leaves, and block 0 if the page is
  // pinned.
  MarkPageBlocksDirty(page_id, 0);
  {
    // Each statement handle from here on has its own scope, so all are gone before the savepoint
    // is released.
    auto block = statements_.Prepared("SELECT block FROM pages WHERE page_id = ?");
    block->Bind(1, page_id);
    if (block->Step()) terms_.SetPendingRemoval(page_id, block->Int(0));
  }
  {
    // The row keeps its block and pinned flag; PinnedPages leaves the page out by its status.
    // Clearing the fingerprint and validators also makes ConditionalAnswer refuse it, so the page
    // is next asked for in full.
    auto mark = statements_.Prepared(
        "UPDATE pages SET status = 'gone', fingerprint = '', etag = '', last_modified = '' "
        "WHERE page_id = ?");
    mark->Bind(1, page_id).Run();
  }
  {
    auto links = statements_.Prepared("DELETE FROM page_links WHERE page_id = ?");
    links->Bind(1, page_id).Run();
  }
  {
    auto text = statements_.Prepared("DELETE FROM page_texts WHERE page_id = ?");
    text->Bind(1, page_id).Run();
  }
  {
    auto main = statements_.Prepared("DELETE FROM page_main_texts WHERE page_id = ?");
    main->Bind(1, page_id).Run();
  }
  {
    auto pairs = statements_.Prepared("DELETE FROM page_word_pairs WHERE page_id = ?");
    pairs->Bind(1, page_id).Run();
  }
  unit.Release();
}

// A page without links still gets a page_links row, which ConditionalAnswer's join requires. The
// url must be the one later given to PageLinks, since the first link is coded against it.
void PageTable::RecordAnswer(int64_t page_id, const std::string& url, const std::string& etag,
                             const std::string& last_modified,
                             const std::vector<std::string>& links) {
  auto validators =
      statements_.Prepared("UPDATE pages SET etag = ?, last_modified = ? WHERE page_id = ?");
  validators->Bind(1, etag).Bind(2, last_modified).Bind(3, page_id).Run();
  auto put = statements_.Prepared("INSERT OR REPLACE INTO page_links(page_id, links) VALUES(?, ?)");
  put->Bind(1, page_id).BindBlob(2, EncodeLinks(url, links)).Run();
}

std::optional<KnownAnswer> PageTable::ConditionalAnswer(const std::string& url) {
  // The join drops a page whose links were never kept: a "not modified" answer brings no body, so
  // the crawl would have no links to follow from it.
  auto s = statements_.Prepared(
      "SELECT p.page_id, p.etag, p.last_modified FROM pages AS p JOIN page_links USING(page_id) "
      "WHERE p.url = ? AND p.status = 'indexed' AND p.fingerprint <> '' AND "
      "(p.etag <> '' OR p.last_modified <> '')");
  s->Bind(1, url);
  if (!s->Step()) return std::nullopt;
  return KnownAnswer{s->Int(0), s->Text(1), s->Text(2)};
}

int64_t PageTable::IndexedAt(int64_t page_id) {
  auto s = statements_.Prepared("SELECT indexed_at FROM pages WHERE page_id = ?");
  s->Bind(1, page_id);
  return s->Step() ? s->Int(0) : 0;
}

// An empty result means either no kept row or a page that had no links.
std::vector<std::string> PageTable::PageLinks(int64_t page_id, const std::string& url) {
  auto s = statements_.Prepared("SELECT links FROM page_links WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return {};
  return DecodeLinks(url, s->Blob(0));
}

void PageTable::SetPinned(int64_t page_id, bool pinned) {
  auto s = statements_.Prepared("UPDATE pages SET pinned = ? WHERE page_id = ?");
  s->Bind(1, pinned ? 1 : 0).Bind(2, page_id).Run();
  // The page's own block holds its terms whether pinned or not, so only block 0 needs rewriting.
  terms_.MarkDirty(kTextFamily, 0);
}

std::unordered_map<int64_t, int64_t> PageTable::PinnedPages() {
  // The status test matters because a page that is gone may still carry its pin.
  auto s = statements_.Prepared(
      "SELECT page_id, block FROM pages WHERE pinned = 1 AND status = 'indexed'");
  std::unordered_map<int64_t, int64_t> block_of;
  while (s->Step()) block_of.emplace(s->Int(0), s->Int(1));
  return block_of;
}

std::vector<std::string> PageTable::IndexedTitles(int64_t limit) {
  auto s = statements_.Prepared(
      "SELECT title FROM pages WHERE status = 'indexed' AND title <> '' ORDER BY page_id "
      "LIMIT ?");
  // SQLite reads a negative limit as no limit; 0 gives no titles.
  s->Bind(1, limit);
  std::vector<std::string> titles;
  while (s->Step()) titles.push_back(s->Text(0));
  return titles;
}

// Rows come in the order of page_ids, with unknown identifiers skipped and repeated ones repeated,
// so a caller must match by page_id and not by position.
std::vector<ShownPage> PageTable::ShownPages(const std::vector<int64_t>& page_ids) {
  std::vector<ShownPage> rows;
  auto s = statements_.Prepared("SELECT url, title, pinned FROM pages WHERE page_id = ?");
  for (int64_t id : page_ids) {
    s->Bind(1, id);
    if (s->Step()) rows.push_back({id, s->Text(0), s->Text(1), s->Int(2) != 0});
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this runs
    // whether or not a row was found.
    s->Reset();
  }
  return rows;
}

}  // namespace trovano::host
