#pragma once
// The data folder of `trovano index`, `search` and `serve`: where its parts lie, and the lock
// that lets one crawl at a time write to it.
//
//   trovano.db   the host's tables (see host_store.h)
//   index/       the word index, page hash table and page cache files; the word index's block
//                files lie in index/blocks.N, the generation the link index/blocks names
//                (index_block_writer.h); a folder written before generations holds them in
//                index/ itself until its next flush
//   lock         held (flock) by the crawl writing the folder; holds that process's id
//
// Searchers take no lock: they read the tables through SQLite's own locking and the index
// files, which a crawl replaces by rename (the block files a whole generation at a time).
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
// DatabasePath of a folder that must be a data folder already: Error 53 when it holds none.
std::filesystem::path ExistingDatabasePath(const std::filesystem::path& data_dir);
std::filesystem::path IndexPath(const std::filesystem::path& data_dir);
// The folder of the published generation of block files (index/blocks.N, as the link
// index/blocks names it when read), or index/ when there is no link. A reader resolves it once
// and reads every block of a query from it, so the files it reads come from one flush.
std::filesystem::path PublishedBlocksPath(const std::filesystem::path& data_dir);
// The same from the index folder itself.
std::filesystem::path PublishedBlocksIn(const std::filesystem::path& index_dir);
// The link to the published generation, inside the index folder.
inline constexpr const char* kPublishedBlocksLink = "blocks";

// Holds the folder's lock from construction to destruction (the lock goes with the process,
// so a crashed crawl leaves none behind).
class DataFolderLock {
 public:
  explicit DataFolderLock(const std::filesystem::path& data_dir);

 private:
  FileDescriptor fd_;
};

}  // namespace trovano::host
