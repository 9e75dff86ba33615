#pragma once
// The data folder of `trovano index`, `search` and `serve`: where its parts lie, and the lock
// that lets one crawl at a time write to it.
//
//   trovano.db   the host's tables (see host_store.h)
//   index/       the word index, page hash table and page cache files
//   lock         held (flock) by the crawl writing the folder; holds that process's id
//
// Searchers take no lock: they read the tables through SQLite's own locking and the index
// files, which a crawl replaces by rename.
//
// Thread safety: the path functions are pure; a DataFolderLock is owned by one thread.
// Errors: DataFolderLock throws trovano::Error 75 when the lock file cannot be opened or
// another process holds the lock.

#include <cstdint>
#include <filesystem>

#include "shared/file_descriptor.h"

namespace trovano::host {

// Blocks of each family the word index engine reads for a word, highest first: a page in a
// lower block would be out of the engine's reach, so a data folder never holds more.
inline constexpr int64_t kSearchableBlocks = 100;

std::filesystem::path DatabasePath(const std::filesystem::path& data_dir);
std::filesystem::path IndexPath(const std::filesystem::path& data_dir);

// Holds the folder's lock from construction to destruction (the lock goes with the process,
// so a crashed crawl leaves none behind).
class DataFolderLock {
 public:
  explicit DataFolderLock(const std::filesystem::path& data_dir);

 private:
  FileDescriptor fd_;
};

}  // namespace trovano::host
