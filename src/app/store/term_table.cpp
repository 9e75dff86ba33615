/*
 * Stores which pages hold which words, block by block, and keeps changes waiting until a block is
 * rewritten. SetPendingTerms and SetPendingRemoval queue a page's new state; LoadBlockTerms reads
 * a block's stored terms and applies the queue in memory, and SaveBlockTerms writes the result and
 * empties the block's queue. The merge and the save walk sorted lists side by side, so words must
 * stay ascending by id and pages by key. Lookups such as FindWord and TermPages read the stored
 * rows alone and do not see pending terms.
 */
#include "app/store/term_table.h"

#include <algorithm>
#include <limits>
#include <map>

#include <absl/container/flat_hash_set.h>

namespace trovano::host {
namespace {

bool SameEntries(const std::vector<TermEntry>& a, const std::vector<TermEntry>& b) {
  // Given both ends, std::equal also finds lists of different lengths unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TermEntry& x, const TermEntry& y) {
                      return x.key == y.key && x.counts.packed() == y.counts.packed();
                    });
}

// One pending page's entry of a word: (word, page, counts).
struct PendingEntry {
  int64_t word;
  TermEntry page;
};

// The pending entries of every pending page, by word, then page.
std::vector<PendingEntry> PendingByWord(
    const std::unordered_map<int64_t, std::vector<TermEntry>>& pending) {
  std::vector<PendingEntry> entries;
  for (const auto& [page, terms] : pending) {
    for (const TermEntry& term : terms) entries.push_back({term.key, {page, term.counts}});
  }
  // The map yields pages in no set order, while MergedPages and ApplyPending need ascending pages
  // within ascending words.
  std::sort(entries.begin(), entries.end(), [](const PendingEntry& a, const PendingEntry& b) {
    return a.word != b.word ? a.word < b.word : a.page.key < b.page.key;
  });
  return entries;
}

// A word's stored pages without the pending pages, merged with its pending entries (both by
// page): the pages the word has once the pending terms are applied.
std::vector<TermEntry> MergedPages(const std::vector<TermEntry>& stored,
                                   const absl::flat_hash_set<int64_t>& pending_pages,
                                   const PendingEntry* added, const PendingEntry* added_end) {
  std::vector<TermEntry> merged;
  merged.reserve(stored.size() + static_cast<size_t>(added_end - added));
  // With stored pages 3, 7, 9, pending pages 7 and 8, and an added entry for 8 alone, the result
  // is 3, 8, 9: 7 is dropped because its new terms lack the word. A page both stored and added
  // appears once, with its new counts.
  for (const TermEntry& entry : stored) {
    for (; added != added_end && added->page.key < entry.key; ++added) {
      merged.push_back(added->page);
    }
    if (!pending_pages.contains(entry.key)) merged.push_back(entry);
  }
  for (; added != added_end; ++added) merged.push_back(added->page);
  return merged;
}

// Applies the pending terms of some pages to a block's stored terms: every entry of those
// pages goes, then their new entries come in. Walks the stored words and the pending entries
// side by side, both by word, so only the words the pending pages touch are rebuilt. Gives the
// words whose pages changed.
std::vector<int64_t> ApplyPending(
    std::vector<std::pair<int64_t, std::vector<TermEntry>>>* words,
    const std::unordered_map<int64_t, std::vector<TermEntry>>& pending) {
  std::vector<int64_t> changed;
  if (pending.empty()) return changed;
  absl::flat_hash_set<int64_t> pending_pages;
  pending_pages.reserve(pending.size());
  // A page with no terms is entered too. That is how a removal works: its stored entries go and
  // nothing replaces them.
  for (const auto& [page, terms] : pending) pending_pages.insert(page);
  const std::vector<PendingEntry> added = PendingByWord(pending);
  std::vector<std::pair<int64_t, std::vector<TermEntry>>> applied;
  applied.reserve(words->size() + added.size() / 8);
  const PendingEntry* next = added.data();
  const PendingEntry* const end = added.data() + added.size();
  // Adds the pending words below `word` that the block has not stored yet. Called ahead of each
  // stored word, it keeps both `applied` and `changed` ascending, which SaveChangedWords relies
  // on.
  auto take_new_words_before = [&](int64_t word) {
    while (next != end && next->word < word) {
      const PendingEntry* first = next;
      while (next != end && next->word == first->word) ++next;
      applied.emplace_back(first->word, MergedPages({}, pending_pages, first, next));
      changed.push_back(first->word);
    }
  };
  for (auto& [word, pages] : *words) {
    take_new_words_before(word);
    // The range may be empty; the merge still has to run, since a pending page may have lost this
    // word.
    const PendingEntry* first = next;
    while (next != end && next->word == word) ++next;
    std::vector<TermEntry> merged = MergedPages(pages, pending_pages, first, next);
    // A word left without pages is listed as changed but not put into `applied`, and from that
    // SaveChangedWords knows to delete its row.
    if (merged.empty() || !SameEntries(merged, pages)) changed.push_back(word);
    if (!merged.empty()) applied.emplace_back(word, std::move(merged));
  }
  // Takes the pending words that lie beyond the last stored one, or all of them when the block had
  // none.
  take_new_words_before(std::numeric_limits<int64_t>::max());
  *words = std::move(applied);
  return changed;
}

}  // namespace

// Gives a word's id, inserting the word when the table lacks it. The id is remembered in
// word_ids_, so a repeated word costs no query.
int64_t TermTable::WordId(const std::string& word) {
  if (auto known = word_ids_.find(word); known != word_ids_.end()) return known->second;
  auto get = statements_.Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  int64_t id = 0;
  if (get->Step()) {
    id = get->Int(0);
  } else {
    auto put = statements_.Prepared("INSERT INTO words(word) VALUES(?)");
    put->Bind(1, word).Run();
    // Read straight after the insert, as another insert on the connection would replace the value.
    id = statements_.LastInsertId();
  }
  word_ids_.emplace(word, id);
  return id;
}

// Looks a word up without ever inserting it. On request it also gives the highest block whose
// stored terms hold the word, or -1 when none does; for an unknown word, *highest_block is left
// untouched.
std::optional<int64_t> TermTable::FindWord(const std::string& word, int64_t* highest_block) {
  auto get = statements_.Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  if (!get->Step()) return std::nullopt;
  int64_t id = get->Int(0);
  if (highest_block != nullptr) {
    *highest_block = -1;
    auto probe = statements_.Prepared("SELECT 1 FROM term_pages WHERE block = ? AND word_id = ?");
    // Walks down from the top so that the first hit is the answer and the search can stop there.
    for (int64_t block = HighestBlock(); block >= 1; --block) {
      probe->Bind(1, block).Bind(2, id);
      bool found = probe->Step();
      // Reset before the result is tested, so the probe is ready to be bound again for the next
      // block.
      probe->Reset();
      if (found) {
        *highest_block = block;
        break;
      }
    }
  }
  return id;
}

std::vector<std::string> TermTable::WordsStartingWith(const std::string& prefix, int64_t limit) {
  std::vector<std::string> words;
  // An empty prefix has no last byte to raise, so it gives no words rather than the whole table.
  if (prefix.empty()) return words;
  // Every word beginning with the prefix sorts between it and the prefix with its last byte
  // raised by one, which the words' index finds in one range.
  std::string past = prefix;
  // "car" becomes "cas", and the range from "car" up to but not including "cas" holds "car",
  // "card" and "cargo".
  ++past.back();
  // Shorter words come first, so the limit cuts off the longest; SQLite takes a negative limit as
  // no limit.
  auto get = statements_.Prepared(
      "SELECT word FROM words WHERE word >= ? AND word < ? ORDER BY length(word), word LIMIT ?");
  get->Bind(1, prefix).Bind(2, past).Bind(3, limit);
  while (get->Step()) words.push_back(get->Text(0));
  return words;
}

int64_t TermTable::HighestBlock() {
  // max over an empty table is NULL, which becomes 0, so loops over blocks 1 to the highest do
  // nothing.
  auto s = statements_.Prepared("SELECT coalesce(max(block), 0) FROM term_pages");
  s->Step();
  return s->Int(0);
}

std::vector<std::pair<int, int64_t>> TermTable::DirtyBlocks() {
  auto s = statements_.Prepared("SELECT family, block FROM dirty_blocks ORDER BY block, family");
  std::vector<std::pair<int, int64_t>> blocks;
  while (s->Step()) blocks.emplace_back(static_cast<int>(s->Int(0)), s->Int(1));
  return blocks;
}

void TermTable::MarkDirty(int family, int64_t block) {
  // OR IGNORE lets a block be marked again while it is dirty, as SiteRemoval::Remove does for
  // several pages of one block.
  auto s = statements_.Prepared("INSERT OR IGNORE INTO dirty_blocks(family, block) VALUES(?, ?)");
  s->Bind(1, family).Bind(2, block).Run();
}

void TermTable::ClearDirty(int family, int64_t block) {
  auto s = statements_.Prepared("DELETE FROM dirty_blocks WHERE family = ? AND block = ?");
  s->Bind(1, family).Bind(2, block).Run();
}

void TermTable::SetPendingTerms(int64_t page_id, int64_t block,
                                const std::vector<TermEntry>& terms) {
  auto s = statements_.Prepared(
      "INSERT OR REPLACE INTO pending_terms(page_id, block, terms) VALUES(?, ?, ?)");
  s->Bind(1, page_id).Bind(2, block).BindBlob(3, EncodeTermEntries(terms)).Run();
}

void TermTable::SetPendingRemoval(int64_t page_id, int64_t block) {
  // The zero-length blob decodes to an empty list, so PendingTerms still returns the page and
  // ApplyPending takes it out of the block's words.
  auto s = statements_.Prepared(
      "INSERT OR REPLACE INTO pending_terms(page_id, block, terms) VALUES(?, ?, x'')");
  s->Bind(1, page_id).Bind(2, block).Run();
}

std::unordered_map<int64_t, std::vector<TermEntry>> TermTable::PendingTerms(int64_t block) {
  std::unordered_map<int64_t, std::vector<TermEntry>> pending;
  auto s = statements_.Prepared("SELECT page_id, terms FROM pending_terms WHERE block = ?");
  s->Bind(1, block);
  while (s->Step()) pending.emplace(s->Int(0), DecodeTermEntries(s->Blob(1)));
  return pending;
}

// Gives the block as it will be once its pending terms are applied, changing nothing in the
// database. The pending rows stay until SaveBlockTerms, so a load that is never saved loses
// nothing.
BlockTerms TermTable::LoadBlockTerms(int64_t block) {
  BlockTerms terms;
  terms.block = block;
  // The order by word_id is required: ApplyPending walks these words beside the sorted pending
  // entries.
  auto s = statements_.Prepared(
      "SELECT word_id, pages FROM term_pages WHERE block = ? ORDER BY word_id");
  s->Bind(1, block);
  while (s->Step()) terms.words.emplace_back(s->Int(0), DecodeTermEntries(s->Blob(1)));
  terms.changed_words = ApplyPending(&terms.words, PendingTerms(block));
  return terms;
}

// Collects the terms of the pinned pages from the blocks they lie in, reading a shared block once.
// Terms still pending for a pinned page are missing until its block has been saved.
BlockTerms TermTable::PinnedTerms(const std::unordered_map<int64_t, int64_t>& pinned_pages) {
  BlockTerms pinned;
  std::map<int64_t, std::vector<TermEntry>> words;
  std::vector<int64_t> blocks;
  for (auto [page, block] : pinned_pages) blocks.push_back(block);
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  for (int64_t block : blocks) {
    auto s = statements_.Prepared("SELECT word_id, pages FROM term_pages WHERE block = ?");
    s->Bind(1, block);
    while (s->Step()) {
      for (const TermEntry& entry : DecodeTermEntries(s->Blob(1))) {
        if (pinned_pages.count(entry.key)) words[s->Int(0)].push_back(entry);
      }
    }
  }
  for (auto& [word, entries] : words) {
    // Entries arrive block by block, not by page: page 9 of block 1 comes before page 4 of block
    // 2. EncodeTermEntries needs ascending keys.
    std::sort(entries.begin(), entries.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    pinned.words.emplace_back(word, std::move(entries));
  }
  return pinned;
}

// Writes just the changed words when the list of them is set, as after LoadBlockTerms, even if it
// is empty; otherwise replaces all rows of the block. Several statements are involved, so they
// take effect together only inside a transaction.
void TermTable::SaveBlockTerms(const BlockTerms& terms) {
  if (terms.changed_words) {
    SaveChangedWords(terms);
  } else {
    auto clear = statements_.Prepared("DELETE FROM term_pages WHERE block = ?");
    clear->Bind(1, terms.block).Run();
    auto put =
        statements_.Prepared("INSERT INTO term_pages(block, word_id, pages) VALUES(?, ?, ?)");
    for (const auto& [word, pages] : terms.words) {
      put->Bind(1, terms.block).Bind(2, word).BindBlob(3, EncodeTermEntries(pages)).Run();
    }
  }
  // Drops whatever waits for the block, so a page queued after `terms` was loaded would lose its
  // terms unapplied. Load and save should have no such write between them.
  auto done = statements_.Prepared("DELETE FROM pending_terms WHERE block = ?");
  done->Bind(1, terms.block).Run();
}

void TermTable::SaveChangedWords(const BlockTerms& terms) {
  auto put = statements_.Prepared(
      "INSERT OR REPLACE INTO term_pages(block, word_id, pages) VALUES(?, ?, ?)");
  auto drop = statements_.Prepared("DELETE FROM term_pages WHERE block = ? AND word_id = ?");
  auto word = terms.words.begin();
  for (int64_t changed : *terms.changed_words) {
    // Each search starts where the last one ended, which works because both lists ascend. With
    // words 2, 5, 9 and changed 5, 7, word 5 is rewritten; the search for 7 lands on 9, so the row
    // of 7 is deleted.
    word = std::lower_bound(word, terms.words.end(), changed,
                            [](const auto& entry, int64_t id) { return entry.first < id; });
    if (word != terms.words.end() && word->first == changed) {
      put->Bind(1, terms.block).Bind(2, changed).BindBlob(3, EncodeTermEntries(word->second)).Run();
    } else {
      drop->Bind(1, terms.block).Bind(2, changed).Run();
    }
  }
}

// Gathers a word's pages from blocks 1 to highest_block. They ascend within a block but not across
// blocks. A highest_block of -1, as FindWord may give, yields no pages and an empty families list.
std::vector<TermEntry> TermTable::TermPages(int64_t word_id, int64_t highest_block,
                                            std::vector<uint8_t>* families_by_block) {
  std::vector<TermEntry> pages;
  // One slot more than the highest block lets the block number be the index; slot 0 stays 0.
  if (families_by_block) families_by_block->assign(static_cast<size_t>(highest_block + 1), 0);
  auto s = statements_.Prepared("SELECT pages FROM term_pages WHERE block = ? AND word_id = ?");
  for (int64_t block = 1; block <= highest_block; ++block) {
    s->Bind(1, block).Bind(2, word_id);
    if (s->Step()) {
      std::vector<TermEntry> entries = DecodeTermEntries(s->Blob(0));
      if (families_by_block) {
        uint8_t& families = (*families_by_block)[static_cast<size_t>(block)];
        for (int family : {kTextFamily, kTitleFamily}) {
          // A family's bit is set as soon as one page of the block has counts that are posted to
          // it, so a 0 bit means that family has no page for the word there.
          if (std::any_of(entries.begin(), entries.end(),
                          [&](const TermEntry& e) { return PostedTo(family, e.counts); })) {
            families |= 1 << family;
          }
        }
      }
      pages.insert(pages.end(), entries.begin(), entries.end());
    }
    s->Reset();
  }
  return pages;
}

}  // namespace trovano::host
