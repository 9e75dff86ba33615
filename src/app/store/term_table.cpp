#include "app/store/term_table.h"

#include <algorithm>
#include <map>

namespace trovano::host {
namespace {

// Applies the pending terms of some pages to a block's stored terms: every entry of those
// pages goes, then their new entries come in.
void ApplyPending(std::vector<std::pair<int64_t, std::vector<TermEntry>>>* words,
                  const std::unordered_map<int64_t, std::vector<TermEntry>>& pending) {
  if (pending.empty()) return;
  std::unordered_map<int64_t, std::vector<TermEntry>> merged;
  merged.reserve(words->size() * 2);
  for (auto& [word, pages] : *words) {
    std::vector<TermEntry>& kept = merged[word];
    kept.reserve(pages.size());
    for (const TermEntry& entry : pages) {
      if (!pending.count(entry.key)) kept.push_back(entry);
    }
  }
  for (const auto& [page, terms] : pending) {
    for (const TermEntry& term : terms) merged[term.key].push_back({page, term.counts});
  }
  words->clear();
  words->reserve(merged.size());
  for (auto& [word, pages] : merged) {
    if (pages.empty()) continue;
    std::sort(pages.begin(), pages.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    words->emplace_back(word, std::move(pages));
  }
  std::sort(words->begin(), words->end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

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
    id = statements_.LastInsertId();
  }
  word_ids_.emplace(word, id);
  return id;
}

std::optional<int64_t> TermTable::FindWord(const std::string& word, int64_t* highest_block) {
  auto get = statements_.Prepared("SELECT word_id FROM words WHERE word = ?");
  get->Bind(1, word);
  if (!get->Step()) return std::nullopt;
  int64_t id = get->Int(0);
  if (highest_block != nullptr) {
    *highest_block = -1;
    auto probe = statements_.Prepared("SELECT 1 FROM term_pages WHERE block = ? AND word_id = ?");
    for (int64_t block = HighestBlock(); block >= 1; --block) {
      probe->Bind(1, block).Bind(2, id);
      bool found = probe->Step();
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
  if (prefix.empty()) return words;
  // Every word beginning with the prefix sorts between it and the prefix with its last byte
  // raised by one, which the words' index finds in one range.
  std::string past = prefix;
  ++past.back();
  auto get = statements_.Prepared(
      "SELECT word FROM words WHERE word >= ? AND word < ? ORDER BY length(word), word LIMIT ?");
  get->Bind(1, prefix).Bind(2, past).Bind(3, limit);
  while (get->Step()) words.push_back(get->Text(0));
  return words;
}

int64_t TermTable::HighestBlock() {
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

BlockTerms TermTable::LoadBlockTerms(int64_t block) {
  BlockTerms terms;
  terms.block = block;
  auto s = statements_.Prepared(
      "SELECT word_id, pages FROM term_pages WHERE block = ? ORDER BY word_id");
  s->Bind(1, block);
  while (s->Step()) terms.words.emplace_back(s->Int(0), DecodeTermEntries(s->Blob(1)));
  ApplyPending(&terms.words, PendingTerms(block));
  return terms;
}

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
    std::sort(entries.begin(), entries.end(),
              [](const TermEntry& a, const TermEntry& b) { return a.key < b.key; });
    pinned.words.emplace_back(word, std::move(entries));
  }
  return pinned;
}

void TermTable::SaveBlockTerms(const BlockTerms& terms) {
  auto clear = statements_.Prepared("DELETE FROM term_pages WHERE block = ?");
  clear->Bind(1, terms.block).Run();
  auto put = statements_.Prepared("INSERT INTO term_pages(block, word_id, pages) VALUES(?, ?, ?)");
  for (const auto& [word, pages] : terms.words) {
    put->Bind(1, terms.block).Bind(2, word).BindBlob(3, EncodeTermEntries(pages)).Run();
  }
  auto done = statements_.Prepared("DELETE FROM pending_terms WHERE block = ?");
  done->Bind(1, terms.block).Run();
}

std::vector<TermEntry> TermTable::TermPages(int64_t word_id, int64_t highest_block,
                                            std::vector<uint8_t>* families_by_block) {
  std::vector<TermEntry> pages;
  if (families_by_block) families_by_block->assign(static_cast<size_t>(highest_block + 1), 0);
  auto s = statements_.Prepared("SELECT pages FROM term_pages WHERE block = ? AND word_id = ?");
  for (int64_t block = 1; block <= highest_block; ++block) {
    s->Bind(1, block).Bind(2, word_id);
    if (s->Step()) {
      std::vector<TermEntry> entries = DecodeTermEntries(s->Blob(0));
      if (families_by_block) {
        uint8_t& families = (*families_by_block)[static_cast<size_t>(block)];
        for (int family : {kTextFamily, kTitleFamily}) {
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
