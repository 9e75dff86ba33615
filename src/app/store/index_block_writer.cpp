#include "app/store/index_block_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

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

// Writes the word index files of one family of a block into `staging` and publishes them:
// synced to the disk, then renamed into place, the data file first, so a reader that sees the
// new statistic file finds its data. A family with no page in the block has its files deleted.
void PublishFamily(IndexWordManage& staged, IndexWordManage& live, const fs::path& staging,
                   const fs::path& index_dir, int family, const BlockTerms& terms,
                   PublishOperations& operations) {
  std::string stat_name = std::to_string(terms.block) + "." + Suffix(family, true);
  std::string data_name = std::to_string(terms.block) + "." + Suffix(family, false);
  fs::remove(staging / stat_name);
  fs::remove(staging / data_name);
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
      if (!builder) {
        builder.emplace(U16(staging.string()), family, static_cast<int32_t>(terms.block));
      }
      any = true;
      builder->IndexBlockWrite(
          static_cast<int32_t>(word_id), DocList(staged, pages), static_cast<int32_t>(pages.size()),
          static_cast<int32_t>(pages.front()), static_cast<int32_t>(pages.back()));
    }
    if (builder) builder->Finish();
  }
  if (!any) {
    live.IndexFileDelete(static_cast<int32_t>(terms.block), U16(Suffix(family, true)));
    live.IndexFileDelete(static_cast<int32_t>(terms.block), U16(Suffix(family, false)));
    return;
  }
  // On the disk before the name points at them: a rename that reaches the disk ahead of the
  // contents would publish an empty or partial file.
  operations.SyncFile(staging / data_name);
  operations.SyncFile(staging / stat_name);
  operations.Rename(staging / data_name, index_dir / data_name);
  operations.Rename(staging / stat_name, index_dir / stat_name);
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
  fs::path staging = index_dir / ".staging";
  fs::create_directories(staging);
  IndexWordManage live;
  live.Config(U16(index_dir.string()));
  IndexWordManage staged;
  staged.Config(U16(staging.string()));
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
  for (int64_t block : blocks) {
    BlockTerms block_terms = terms.LoadBlockTerms(block);
    PublishFamily(staged, live, staging, index_dir, kTextFamily, block_terms, operations);
    PublishFamily(staged, live, staging, index_dir, kTitleFamily, block_terms, operations);
    // The renames and deletions must be on the disk before the marks that would redo them go.
    operations.SyncDirectory(index_dir);
    Transaction t = store.Begin();
    terms.SaveBlockTerms(block_terms);
    terms.ClearDirty(kTextFamily, block);
    terms.ClearDirty(kTitleFamily, block);
    t.Commit();
  }
  for (auto [family, block] : dirty) {
    if (block == 0 && family != kTextFamily) terms.ClearDirty(family, block);
  }
  if (pinned_dirty) {
    BlockTerms pinned = terms.PinnedTerms(store.pages().PinnedPages());
    pinned.block = 0;
    PublishFamily(staged, live, staging, index_dir, kTextFamily, pinned, operations);
    operations.SyncDirectory(index_dir);
    Transaction t = store.Begin();
    terms.ClearDirty(kTextFamily, 0);
    t.Commit();
  }
}

}  // namespace trovano::host
