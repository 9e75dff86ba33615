#pragma once
// Where a page's main text (the article, without navigation, menus and footers) stands in its
// cached visible text, kept beside the page so that a snippet is taken from the main text
// first. The table page_main_texts of trovano.db holds, for a page whose main text was found
// in its visible text, the spans it covers (in UTF-16 units of the cached text) and the cached
// text's length; spans kept for a text of another length (a cache block too full to take the
// text, a crash between writing the cache and committing the row) are never applied to it. A
// page without a row, and every page of a data folder made before the table existed, has no
// known main text: its snippet is taken from its visible text as a whole.
//
// Ownership: part of a HostStore (host_store.h), which owns the connection and the statement
// cache this table borrows.
// Thread safety: used by its store's thread only.
// Errors: trovano::Error 75 when the database cannot be read or written; spans that do not
// decode read as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/sqlite.h"

namespace trovano::host {

// Units [start, end) of a text.
struct TextSpan {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

class MainTexts {
 public:
  static constexpr const char* kSchema =
      "CREATE TABLE IF NOT EXISTS page_main_texts("
      "page_id INTEGER PRIMARY KEY, text_length INTEGER NOT NULL, spans BLOB NOT NULL);";

  explicit MainTexts(StatementCache& statements) : statements_(statements) {}

  // Keeps the main text's spans (ascending, apart) in the page's cached text of `text_length`
  // units; no spans drops the row. Call inside the transaction that stores the page.
  void Keep(int64_t page_id, size_t text_length, const std::vector<TextSpan>& spans);
  // The spans kept for the page's cached text of `text_length` units; none when none are kept
  // for a text of that length.
  std::optional<std::vector<TextSpan>> Spans(int64_t page_id, size_t text_length);
  void Remove(int64_t page_id);

 private:
  // The table exists (a read-only store on a data folder from before it has none).
  bool Present();

  StatementCache& statements_;
  bool present_ = false;
};

}  // namespace trovano::host
