#pragma once
// Addresses that are another name of a page: "/" and "/index.html" holding the same page, a
// page whose <link rel="canonical"> names another address of the site, the exact copies of a
// page's text on its site. Such an address is an alias: it is fetched (its links are followed)
// but not indexed, and points at the page that is, so a search shows the page once. An alias
// comes back as a page of its own when its page changes or leaves the index (Release).
//
// The look-up of an indexed page of the site by its text's fingerprint lives here too: it is
// what finds a copy.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/sqlite.h"

namespace trovano::host {

// An indexed page as the folding of copies needs it.
struct PageName {
  int64_t page_id = 0;
  std::string url;
};

class PageAliases {
 public:
  static constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS page_aliases(page_id INTEGER PRIMARY KEY, target_id INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS aliases_by_target ON page_aliases(target_id);
CREATE INDEX IF NOT EXISTS pages_by_fingerprint ON pages(web_id, fingerprint);
)sql";

  explicit PageAliases(StatementCache& statements) : statements_(statements) {}

  // An indexed page of the site, other than `except`, whose text has this fingerprint.
  std::optional<PageName> SameText(int64_t web_id, const std::string& fingerprint, int64_t except);
  // Records `page_id` as another name of `target_id`; the aliases of `page_id` move to it.
  void Point(int64_t page_id, int64_t target_id);
  // Forgets that `page_id` is an alias (it is indexed under its own address now).
  void Forget(int64_t page_id);
  // The page `page_id` is another name of, if any.
  std::optional<int64_t> TargetOf(int64_t page_id);
  // Forgets every alias of `target_id` and gives their addresses: pages of their own again,
  // to be fetched anew.
  std::vector<std::string> Release(int64_t target_id);

 private:
  StatementCache& statements_;
};

}  // namespace trovano::host
