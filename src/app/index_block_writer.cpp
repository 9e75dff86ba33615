#include "app/index_block_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

WriteBatch::WriteBatch(IndexWordManage& manage, int family, int32_t block) : manage_(manage) {
  manage_.StatisticFileOpen(family, block);
  try {
    manage_.DataFileOpen(family, block);
  } catch (...) {
    manage_.StatisticFileClose();
    throw;
  }
}

WriteBatch::~WriteBatch() {
  manage_.StatisticFileClose();
  manage_.DataFileClose();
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

// Writes one block's files into the staging folder through `staged`.
void WriteBlock(IndexWordManage& staged, int family, int64_t block,
                const std::vector<std::pair<int64_t, int64_t>>& pairs) {
  WriteBatch batch(staged, family, static_cast<int32_t>(block));
  size_t i = 0;
  std::vector<int64_t> pages;
  while (i < pairs.size()) {
    int64_t word_id = pairs[i].first;
    pages.clear();
    for (; i < pairs.size() && pairs[i].first == word_id; ++i) pages.push_back(pairs[i].second);
    staged.IndexBlockWrite(static_cast<int32_t>(word_id), DocList(staged, pages),
                           static_cast<int32_t>(pages.size()), static_cast<int32_t>(pages.front()),
                           static_cast<int32_t>(pages.back()), family, static_cast<int32_t>(block));
  }
}

}  // namespace

void FlushDirtyBlocks(HostStore& store, const fs::path& index_dir) {
  PublishOperations operations;
  FlushDirtyBlocks(store, index_dir, operations);
}

void FlushDirtyBlocks(HostStore& store, const fs::path& index_dir, PublishOperations& operations) {
  auto dirty = store.DirtyBlocks();
  if (dirty.empty()) return;
  fs::path staging = index_dir / ".staging";
  fs::create_directories(staging);
  IndexWordManage live;
  live.Config(U16(index_dir.string()));
  IndexWordManage staged;
  staged.Config(U16(staging.string()));
  for (auto [family, block] : dirty) {
    auto pairs = store.BlockPostings(family, block);
    std::string stat_name = std::to_string(block) + "." + Suffix(family, true);
    std::string data_name = std::to_string(block) + "." + Suffix(family, false);
    fs::remove(staging / stat_name);
    fs::remove(staging / data_name);
    if (pairs.empty()) {
      live.IndexFileDelete(static_cast<int32_t>(block), U16(Suffix(family, true)));
      live.IndexFileDelete(static_cast<int32_t>(block), U16(Suffix(family, false)));
      continue;
    }
    WriteBlock(staged, family, block, pairs);
    // On the disk before the name points at them: a rename that reaches the disk ahead of the
    // contents would publish an empty or partial file.
    operations.SyncFile(staging / data_name);
    operations.SyncFile(staging / stat_name);
    // Data file first: a reader that sees the new statistic file then finds its data.
    operations.Rename(staging / data_name, index_dir / data_name);
    operations.Rename(staging / stat_name, index_dir / stat_name);
  }
  // The renames and deletions must be on the disk before the marks that would redo them go.
  operations.SyncDirectory(index_dir);
  Transaction t(store.db());
  store.RefreshHighestBlocks();
  for (auto [family, block] : dirty) store.ClearDirty(family, block);
  t.Commit();
}

}  // namespace trovano::host
