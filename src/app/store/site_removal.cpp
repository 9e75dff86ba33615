/*
 * Finds a crawled site by name, deletes its rows and helps tidy what is left. Find compares a name
 * with the sites that Sites reads; the web_id it gives goes to Remove, which first queues the
 * pages' terms for removal in the TermTable and then deletes the rows. The blocks Remove reports
 * can then go to UnusedBlocks, while RemoveUnusedWords deletes nothing until no terms are pending.
 */
#include "app/store/site_removal.h"

#include <string_view>
#include <utility>

namespace trovano::host {
namespace {

// The host part of an address ("http://example.org:8080/a" -> "example.org:8080"), or "" when
// `name` is no address.
std::string AuthorityOf(const std::string& name) {
  const size_t scheme = name.find("://");
  if (scheme == std::string::npos) return "";
  const size_t start = scheme + 3;
  return name.substr(start, name.find_first_of("/?#", start) - start);
}

bool Names(const SiteName& site, const std::string& name) {
  if (name == site.domain || name == site.start_url) return true;
  const std::string authority = AuthorityOf(name);
  // The crawl keys "www.example.org" as "example.org".
  return !authority.empty() && (authority == site.domain || authority == "www." + site.domain);
}

// A page of the site whose terms are in a block or wait for one.
struct PageWithTerms {
  int64_t page_id = 0;
  int64_t block = 0;
  bool pinned = false;
};

}  // namespace

std::vector<SiteName> SiteRemoval::Sites() {
  auto s = statements_.Prepared("SELECT web_id, domain, start_url FROM sites ORDER BY domain");
  std::vector<SiteName> sites;
  while (s->Step()) sites.push_back({s->Int(0), s->Text(1), s->Text(2)});
  return sites;
}

std::optional<SiteName> SiteRemoval::Find(const std::string& name) {
  for (SiteName& site : Sites()) {
    if (Names(site, name)) return std::move(site);
  }
  return std::nullopt;
}

RemovedRows SiteRemoval::Remove(int64_t web_id) {
  RemovedRows removed;
  std::vector<PageWithTerms> with_terms;
  {
    // The pages are gathered before anything is written, because this query reads pending_terms
    // and the loop below writes to it. A page that is not indexed is taken too when terms wait for
    // it, but adds 0 to indexed_pages.
    auto s = statements_.Prepared(
        "SELECT page_id, block, pinned, status = 'indexed' FROM pages WHERE web_id = ? AND "
        "(status = 'indexed' OR page_id IN (SELECT page_id FROM pending_terms))");
    s->Bind(1, web_id);
    while (s->Step()) {
      with_terms.push_back({s->Int(0), s->Int(1), s->Int(2) != 0});
      removed.indexed_pages += s->Int(3);
    }
  }
  for (const PageWithTerms& page : with_terms) {
    if (page.block > 0) {
      terms_.SetPendingRemoval(page.page_id, page.block);
      terms_.MarkDirty(kTitleFamily, page.block);
      terms_.MarkDirty(kTextFamily, page.block);
    }
    if (page.pinned) terms_.MarkDirty(kTextFamily, 0);
  }
  {
    // Has to run before the deletes, which take away the rows that name the blocks.
    auto s = statements_.Prepared(
        "SELECT DISTINCT block FROM pages WHERE web_id = ? AND block > 0 ORDER BY block");
    s->Bind(1, web_id);
    while (s->Step()) removed.blocks.insert(s->Int(0));
  }
  static constexpr std::string_view kRowsOfSite[] = {
      "DELETE FROM page_aliases WHERE page_id IN (SELECT page_id FROM pages WHERE web_id = ?1) "
      "OR target_id IN (SELECT page_id FROM pages WHERE web_id = ?1)",
      "DELETE FROM page_texts WHERE page_id IN (SELECT page_id FROM pages WHERE web_id = ?1)",
      "DELETE FROM page_main_texts WHERE page_id IN (SELECT page_id FROM pages WHERE web_id = ?1)",
      "DELETE FROM page_word_pairs WHERE page_id IN (SELECT page_id FROM pages WHERE web_id = ?1)",
      "DELETE FROM page_links WHERE page_id IN (SELECT page_id FROM pages WHERE web_id = ?1)",
      "DELETE FROM frontier WHERE web_id = ?1",
      "DELETE FROM runs WHERE web_id = ?1",
      "DELETE FROM pages WHERE web_id = ?1",
      "DELETE FROM sites WHERE web_id = ?1",
  };
  // The order matters: the deletes that look up page ids in pages would match nothing once its
  // rows were gone.
  for (std::string_view sql : kRowsOfSite) {
    auto s = statements_.Prepared(std::string(sql));
    s->Bind(1, web_id).Run();
  }
  return removed;
}

std::vector<int64_t> SiteRemoval::UnusedBlocks(const std::set<int64_t>& blocks) {
  // A site's own pages count as users of a block until Remove has deleted them, so call this
  // afterwards.
  auto s = statements_.Prepared("SELECT 1 FROM pages WHERE block = ? LIMIT 1");
  std::vector<int64_t> unused;
  for (int64_t block : blocks) {
    s->Bind(1, block);
    if (!s->Step()) unused.push_back(block);
    s->Reset();
  }
  return unused;
}

int64_t SiteRemoval::RemoveUnusedWords() {
  auto waiting = statements_.Prepared("SELECT EXISTS (SELECT 1 FROM pending_terms)");
  waiting->Step();
  // Pending terms refer to words by id, and term_pages may not hold those ids yet; deleting now
  // could take a word that is about to be stored.
  if (waiting->Int(0) != 0) return 0;
  auto s = statements_.Prepared(
      "DELETE FROM words WHERE word_id NOT IN (SELECT word_id FROM term_pages)");
  s->Run();
  return statements_.Changes();
}

}  // namespace trovano::host
