#pragma once
// What the page cache loses of the pages' visible text, kept beside it so that a visitor is
// shown each character as the page has it. The page cache keeps a page's text in code page
// 936, which has no emoji, no © and few rare Han characters: each UTF-16 unit it cannot write
// reads back as one "?", so the cached text has the page's length unit for unit. For a page
// whose text the cache does not give back as it is, the table page_texts of trovano.db keeps
// the mends: each run of units the cache lost, with its place, and the fingerprint of the
// cached text they mend, written in the transaction that stores the page's row. The display
// text is the cached text with its mends put back; mends whose fingerprint is not the cached
// text's (a crash between writing the cache and committing the row, a cache block too full to
// take the text) are never applied to it, so no page's cache is ever shown with another's
// characters. A page the cache keeps whole has no row, and a data folder made before the table
// existed reads as such pages do: the cached text is shown.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written; mends that do not
// decode read as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/store/sqlite.h"

namespace trovano::host {

class DisplayTexts {
 public:
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS page_texts("
      "page_id INTEGER PRIMARY KEY, cached TEXT NOT NULL, mends BLOB NOT NULL);";

  explicit DisplayTexts(StatementCache& statements) : statements_(statements) {}

  // The text as the page cache gives it back: every unit the cache cannot write becomes "?".
  static std::u16string AsCached(std::u16string_view text);

  // Keeps what the cache loses of `text` (the text the page cache is given for the page), and
  // drops a row kept before when it loses nothing; returns the text as the page cache gives it
  // back. Call inside the transaction that stores the page.
  std::u16string Keep(int64_t page_id, std::u16string_view text);
  // The page's text as the page has it, from `cached` (its text as the page cache gave it back)
  // and the page's mends; none when no mends are kept for that cached text.
  std::optional<std::u16string> Mended(int64_t page_id, std::u16string_view cached);
  void Remove(int64_t page_id);

 private:
  // The table exists (a read-only store on a data folder from before it has none).
  bool Present();

  StatementCache& statements_;
  bool present_ = false;
};

}  // namespace trovano::host
