/*
 * Keeps the alias rows that tie a page to the page indexed in its place, and finds the indexed
 * page of a site that has a given text. Point re-aims existing aliases as it adds one, and Release
 * hands them back when their target changes.
 */
#include "app/store/page_aliases.h"

namespace trovano::host {

std::optional<PageName> PageAliases::SameText(int64_t web_id, const std::string& fingerprint,
                                              int64_t except) {
  auto s = statements_.Prepared(
      "SELECT page_id, url FROM pages WHERE web_id = ? AND fingerprint = ? AND "
      "status = 'indexed' AND page_id <> ? ORDER BY page_id LIMIT 1");
  s->Bind(1, web_id).Bind(2, fingerprint).Bind(3, except);
  if (!s->Step()) return std::nullopt;
  return PageName{s->Int(0), s->Text(1)};
}

void PageAliases::Point(int64_t page_id, int64_t target_id) {
  // Runs before the page's own row is written, so that no alias is left pointing at an alias: with
  // 3 pointing at 5, Point(5, 9) leaves both 3 and 5 pointing at 9.
  auto moved = statements_.Prepared("UPDATE page_aliases SET target_id = ? WHERE target_id = ?");
  moved->Bind(1, target_id).Bind(2, page_id).Run();
  auto put =
      statements_.Prepared("INSERT OR REPLACE INTO page_aliases(page_id, target_id) VALUES(?, ?)");
  put->Bind(1, page_id).Bind(2, target_id).Run();
}

void PageAliases::Forget(int64_t page_id) {
  auto drop = statements_.Prepared("DELETE FROM page_aliases WHERE page_id = ?");
  drop->Bind(1, page_id).Run();
}

std::optional<int64_t> PageAliases::TargetOf(int64_t page_id) {
  auto s = statements_.Prepared("SELECT target_id FROM page_aliases WHERE page_id = ?");
  s->Bind(1, page_id);
  if (!s->Step()) return std::nullopt;
  return s->Int(0);
}

std::vector<std::string> PageAliases::Release(int64_t target_id) {
  auto s = statements_.Prepared(
      "SELECT p.url FROM page_aliases AS a JOIN pages AS p USING(page_id) WHERE a.target_id = ?");
  s->Bind(1, target_id);
  std::vector<std::string> urls;
  while (s->Step()) urls.push_back(s->Text(0));
  // The addresses are read first, since these rows are the only record of them.
  auto drop = statements_.Prepared("DELETE FROM page_aliases WHERE target_id = ?");
  drop->Bind(1, target_id).Run();
  return urls;
}

}  // namespace trovano::host
