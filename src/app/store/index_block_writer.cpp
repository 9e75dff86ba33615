#include "app/store/index_block_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "app/store/data_folder.h"
#include "shared/error.h"
#include "shared/file_descriptor.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

void Sync(const fs::path& path, int flags, const char* what) {
  FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) {
    throw Error(ErrorNumber::kPathFileAccess, std::string("cannot sync the ") + what + " " +
                                                  path.string() + ": " + std::strerror(errno));
  }
}

}  // namespace

void PublishOperations::SyncFile(const fs::path& file) {
  Sync(file, O_RDONLY, "file");
}

void PublishOperations::Rename(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);
}

void PublishOperations::HardLink(const fs::path& existing, const fs::path& link) {
  fs::create_hard_link(existing, link);
}

void PublishOperations::SymbolicLink(const fs::path& target, const fs::path& link) {
  fs::create_symlink(target, link);
}

void PublishOperations::SyncDirectory(const fs::path& directory) {
  Sync(directory, O_RDONLY | O_DIRECTORY, "folder");
}

// A family number is the word index's ReadMode: the title family reads and writes with 1.
static_assert(kTitleFamily == 1 && kTextFamily != 1);

const char* Suffix(int family, bool statistic) {
  return word_index::FamilySuffix(family, statistic);
}

std::u16string DocList(const IndexWordManage& manage, const std::vector<int64_t>& descending) {
  std::u16string list;
  for (size_t i = descending.size(); i-- > 0;) {
    int64_t entry = i == 0 ? descending[0] : descending[i - 1] - descending[i];
    list += manage.Base10To62(static_cast<int32_t>(entry));
    list += u',';
  }
  return list;
}

namespace {

constexpr std::string_view kGenerationPrefix = "blocks.";
// The link's name while it is made, before it replaces the published one.
constexpr const char* kNextLink = "blocks.next";

// (family, block) of a block file's name ("12.iwd"), or nullopt for any other name.
std::optional<std::pair<int, int64_t>> BlockFileOf(const fs::path& name) {
  const std::string extension = name.extension().string();
  int family = -1;
  for (int f : {kTextFamily, kTitleFamily}) {
    for (bool statistic : {true, false}) {
      if (extension == std::string(".") + Suffix(f, statistic)) family = f;
    }
  }
  const std::string stem = name.stem().string();
  if (family < 0 || stem.empty() || stem.size() > 9 ||
      !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::pair{family, std::stoll(stem)};
}

// N of a generation folder named blocks.N, or -1 for any other name.
int64_t GenerationOf(const fs::path& name) {
  const std::string text = name.filename().string();
  if (text.rfind(kGenerationPrefix, 0) != 0) return -1;
  const std::string number = text.substr(kGenerationPrefix.size());
  if (number.empty() || number.size() > 18 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoll(number);
}

// The generation folders of the index folder, by number.
std::map<int64_t, fs::path> Generations(const fs::path& index_dir) {
  std::map<int64_t, fs::path> found;
  for (const auto& entry : fs::directory_iterator(index_dir)) {
    const int64_t number = GenerationOf(entry.path());
    if (number >= 0 && entry.is_directory() && !entry.is_symlink()) found[number] = entry.path();
  }
  return found;
}

// Deletes the block files lying in the index folder itself (a folder written before
// generations).
void RemoveLooseBlockFiles(const fs::path& index_dir) {
  std::vector<fs::path> loose;
  for (const auto& entry : fs::directory_iterator(index_dir)) {
    if (BlockFileOf(entry.path().filename())) loose.push_back(entry.path());
  }
  for (const fs::path& file : loose) fs::remove(file);
}

// Gives `next` a link to every block file of the published generation that the flush does not
// rewrite.
void LinkKeptFiles(const fs::path& published, const fs::path& next,
                   const std::set<std::pair<int, int64_t>>& rewritten,
                   PublishOperations& operations) {
  for (const auto& entry : fs::directory_iterator(published)) {
    const auto file = BlockFileOf(entry.path().filename());
    if (!file || rewritten.contains(*file) || !entry.is_regular_file()) continue;
    operations.HardLink(entry.path(), next / entry.path().filename());
  }
}

// The error of a word that does not fit in its block's data file: the block's pages hold too
// much text for one block, and a smaller block size splits them.
Error DataFileFull(int64_t block, int family, int64_t word_id) {
  return Error(ErrorNumber::kOverflow,
               "block " + std::to_string(block) + " cannot take word " + std::to_string(word_id) +
                   ": its " + Suffix(family, false) +
                   " file would pass 2 GiB, the largest the word index reads; index the site "
                   "into a new data folder with a smaller --block-size");
}

// Writes the word index files of one family of a block into the unpublished generation `next`
// and syncs them to disk. A family with no page in the block gets no files.
void WriteFamily(const IndexWordManage& codes, const fs::path& next, int family,
                 const BlockTerms& terms, PublishOperations& operations) {
  bool any = false;
  {
    // The files are filled afresh and read only once published: written through buffers, a few
    // writes a file instead of two a word.
    std::optional<IndexBlockBuilder> builder;
    std::vector<int64_t> pages;
    for (const auto& [word_id, entries] : terms.words) {
      pages.clear();
      for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!PostedTo(family, entry->counts)) continue;
        pages.push_back(entry->key);
      }
      if (pages.empty()) continue;
      if (!builder) builder.emplace(U16(next.string()), family, static_cast<int32_t>(terms.block));
      any = true;
      if (!builder->IndexBlockWrite(static_cast<int32_t>(word_id), DocList(codes, pages),
                                    static_cast<int32_t>(pages.size()),
                                    static_cast<int32_t>(pages.front()),
                                    static_cast<int32_t>(pages.back()))) {
        throw DataFileFull(terms.block, family, word_id);
      }
    }
    if (builder) builder->Finish();
  }
  if (!any) return;
  // On the disk before the link names the generation: a link that reaches the disk ahead of
  // the contents would publish an empty or partial file.
  const std::string block = std::to_string(terms.block) + ".";
  operations.SyncFile(next / (block + Suffix(family, false)));
  operations.SyncFile(next / (block + Suffix(family, true)));
}

// Points the link index/blocks at the generation `next` in one rename, and makes the switch
// durable.
void Publish(const fs::path& index_dir, const fs::path& next, PublishOperations& operations) {
  operations.SyncDirectory(next);
  fs::remove(index_dir / kNextLink);
  operations.SymbolicLink(next.filename(), index_dir / kNextLink);
  operations.Rename(index_dir / kNextLink, index_dir / kPublishedBlocksLink);
  operations.SyncDirectory(index_dir);
}

// A copy of the folder that followed the link holds the published generation as a folder
// named like the link: it becomes a numbered generation again, with the link pointing at it.
void AdoptCopiedGeneration(const fs::path& index_dir, PublishOperations& operations) {
  const fs::path link = index_dir / kPublishedBlocksLink;
  if (fs::is_symlink(link) || !fs::is_directory(link)) return;
  int64_t number = 1;
  for (const auto& [existing, folder] : Generations(index_dir)) number = existing + 1;
  const fs::path generation = index_dir / (std::string(kGenerationPrefix) + std::to_string(number));
  operations.Rename(link, generation);
  Publish(index_dir, generation, operations);
}

// Deletes every generation but the published one and the one before it (which queries that
// resolved the link just before the switch may still read), and block files left in the index
// folder itself.
void RemoveOldGenerations(const fs::path& index_dir, const fs::path& previous,
                          const fs::path& published) {
  for (const auto& [number, folder] : Generations(index_dir)) {
    if (folder != previous && folder != published) fs::remove_all(folder);
  }
  if (previous == index_dir) RemoveLooseBlockFiles(index_dir);
}

}  // namespace

void FlushDirtyBlocks(HostStore& store, const fs::path& index_dir) {
  PublishOperations operations;
  FlushDirtyBlocks(store, index_dir, operations);
}

void FlushDirtyBlocks(HostStore& store, const fs::path& index_dir, PublishOperations& operations) {
  TermTable& terms = store.terms();
  auto dirty = terms.DirtyBlocks();
  if (dirty.empty()) return;
  std::vector<int64_t> blocks;
  bool pinned_dirty = false;
  for (auto [family, block] : dirty) {
    if (block == 0) {
      pinned_dirty = pinned_dirty || family == kTextFamily;
    } else {
      blocks.push_back(block);
    }
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  std::set<std::pair<int, int64_t>> rewritten;
  for (int64_t block : blocks) rewritten.insert({{kTextFamily, block}, {kTitleFamily, block}});
  if (pinned_dirty) rewritten.insert({kTextFamily, 0});

  AdoptCopiedGeneration(index_dir, operations);
  // A generation above the published one was left by a flush that stopped before its switch.
  const fs::path published = PublishedBlocksIn(index_dir);
  const int64_t published_number = GenerationOf(published);
  int64_t next_number = published_number + 1;
  for (const auto& [number, folder] : Generations(index_dir)) {
    if (number > published_number) fs::remove_all(folder);
    next_number = std::max(next_number, number + 1);
  }
  next_number = std::max<int64_t>(next_number, 1);
  fs::remove_all(index_dir / ".staging");
  const fs::path next = index_dir / (std::string(kGenerationPrefix) + std::to_string(next_number));
  fs::create_directory(next);
  LinkKeptFiles(published, next, rewritten, operations);

  IndexWordManage codes;
  // The blocks' terms are stored in the transaction that clears their marks, after the switch;
  // block 0 is made from the other blocks' stored terms, which this connection already sees.
  Transaction t = store.Begin();
  for (int64_t block : blocks) {
    BlockTerms block_terms = terms.LoadBlockTerms(block);
    WriteFamily(codes, next, kTextFamily, block_terms, operations);
    WriteFamily(codes, next, kTitleFamily, block_terms, operations);
    terms.SaveBlockTerms(block_terms);
  }
  if (pinned_dirty) {
    BlockTerms pinned = terms.PinnedTerms(store.pages().PinnedPages());
    pinned.block = 0;
    WriteFamily(codes, next, kTextFamily, pinned, operations);
  }
  Publish(index_dir, next, operations);
  for (auto [family, block] : dirty) terms.ClearDirty(family, block);
  t.Commit();
  RemoveOldGenerations(index_dir, published, next);
}

void RemoveBlockFiles(const fs::path& index_dir) {
  fs::remove(index_dir / kPublishedBlocksLink);
  fs::remove(index_dir / kNextLink);
  fs::remove_all(index_dir / ".staging");
  for (const auto& [number, folder] : Generations(index_dir)) fs::remove_all(folder);
  RemoveLooseBlockFiles(index_dir);
}

}  // namespace trovano::host
