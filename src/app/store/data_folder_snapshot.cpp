#include "app/store/data_folder_snapshot.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/store/data_folder.h"
#include "app/store/sqlite.h"
#include "shared/error.h"
#include "shared/file_descriptor.h"

namespace trovano::host {
namespace fs = std::filesystem;
namespace {

// A crawl publishes a block in well under a second, and at most every few seconds: a few
// attempts, each after a pause, find a quiet moment.
constexpr int kAttempts = 12;
constexpr std::chrono::milliseconds kPauseBetweenAttempts{250};

[[noreturn]] void FailOn(const std::string& what, const fs::path& path) {
  throw Error(ErrorNumber::kPathFileAccess,
              "snapshot: cannot " + what + " " + path.string() + ": " + std::strerror(errno));
}

// The writer publishes its block files a generation at a time: a folder of the index folder,
// index/blocks.N, named by the link kPublishedBlocksLink.

// What the index folder holds: each regular file by its name relative to the folder, with the
// inode that bore the name, and the generation the link names ("" when there is no link).
struct Listing {
  std::map<std::string, ino_t> files;
  std::string generation;
  bool operator==(const Listing&) const = default;
};

// Adds the regular files of `folder` under `prefix`.
void ListFolder(const fs::path& folder, const std::string& prefix, Listing& listing) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) {
      if (errno == ENOENT) continue;  // deleted since listed: the next listing differs
      FailOn("read", entry.path());
    }
    if (S_ISREG(status.st_mode)) {
      listing.files.emplace(prefix + entry.path().filename().string(), status.st_ino);
    }
  }
}

// A generation's name: one plain name inside the index folder.
bool IsGenerationName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Listing ListIndex(const fs::path& index_dir) {
  Listing listing;
  ListFolder(index_dir, "", listing);
  std::error_code no_link;
  const fs::path target = fs::read_symlink(index_dir / kPublishedBlocksLink, no_link);
  if (!no_link && IsGenerationName(target.string())) {
    listing.generation = target.string();
    std::error_code gone;
    if (fs::is_directory(index_dir / target, gone)) {
      ListFolder(index_dir / target, listing.generation + "/", listing);
    }
  }
  return listing;
}

// Word index files: written aside and renamed in, never changed in place.
bool PublishedByRename(const fs::path& name) {
  const std::string extension = name.extension().string();
  return extension == ".cws" || extension == ".cwd" || extension == ".iws" || extension == ".iwd";
}

// Files that point into another file appended in place (the page cache's slots, the hash
// table's counts) are copied before the others.
bool PointsIntoAnother(const std::string& name) {
  const std::string extension = fs::path(name).extension().string();
  return extension == ".cps" || extension == ".hts";
}

void SyncDescriptor(int fd, const fs::path& path) {
  if (::fsync(fd) != 0) FailOn("sync", path);
}

void SyncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) FailOn("open", folder);
  SyncDescriptor(fd.get(), folder);
}

// Copies [offset, end) of `in` to the same place in `out`, in the kernel where it can.
void CopyRange(int in, int out, off_t offset, off_t end, const fs::path& from) {
  while (offset < end) {
    off_t in_offset = offset;
    off_t out_offset = offset;
    ssize_t copied =
        ::copy_file_range(in, &in_offset, out, &out_offset, static_cast<size_t>(end - offset), 0);
    if (copied < 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      char buffer[1 << 16];
      copied = ::pread(in, buffer, std::min<size_t>(sizeof buffer, end - offset), offset);
      if (copied > 0 && ::pwrite(out, buffer, static_cast<size_t>(copied), offset) != copied) {
        FailOn("write the copy of", from);
      }
    }
    if (copied < 0) FailOn("copy", from);
    if (copied == 0) break;  // the file shrank meanwhile
    offset += copied;
  }
}

// Copies the file's bytes as it stands now, its holes left holes (a statistic file is mostly
// holes). False when `from` is no longer the inode listed.
bool CopyFile(const fs::path& from, ino_t listed, const fs::path& to, SnapshotStats& stats) {
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    if (errno == ENOENT) return false;
    FailOn("open", from);
  }
  struct stat status {};
  if (::fstat(in.get(), &status) != 0) FailOn("read", from);
  if (status.st_ino != listed) return false;
  FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out) FailOn("create", to);
  const off_t end = status.st_size;
  for (off_t at = 0; at < end;) {
    off_t data = ::lseek(in.get(), at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // only a hole remains
    if (data < 0) data = at;                // no hole support: copy everything
    if (data >= end) break;
    off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
    hole = hole < 0 ? end : std::min(hole, end);
    CopyRange(in.get(), out.get(), data, hole, from);
    at = hole;
  }
  if (::ftruncate(out.get(), end) != 0) FailOn("write", to);
  SyncDescriptor(out.get(), to);
  if (!out.CloseChecked()) FailOn("write", to);
  ++stats.copied_files;
  stats.copied_bytes += end;
  return true;
}

// Links the published file, or copies it where a link cannot be made (another file system).
// False when `from` is no longer the inode listed.
bool LinkFile(const fs::path& from, ino_t listed, const fs::path& to, SnapshotStats& stats) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == ENOENT) return false;
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) FailOn("link", from);
    return CopyFile(from, listed, to, stats);
  }
  struct stat status {};
  if (::stat(to.c_str(), &status) != 0) FailOn("read", to);
  ++stats.linked_files;
  stats.linked_bytes += status.st_size;
  return status.st_ino == listed;
}

// The tables, read in one transaction, into a new database file.
void CopyTables(const fs::path& data_dir, const fs::path& to, SnapshotStats& stats) {
  Database source(DatabasePath(data_dir).string(), /*read_only=*/true);
  Database target(to.string());
  sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
  if (backup == nullptr) {
    throw Error(ErrorNumber::kPathFileAccess, "snapshot: cannot copy the tables: " +
                                                  std::string(sqlite3_errmsg(target.handle())));
  }
  int stepped = SQLITE_OK;
  for (int tries = 0; tries < 50; ++tries) {
    stepped = sqlite3_backup_step(backup, -1);  // every page at once: one read transaction
    if (stepped != SQLITE_BUSY && stepped != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) {
    throw Error(ErrorNumber::kPathFileAccess,
                "snapshot: cannot copy the tables: " + std::string(sqlite3_errstr(stepped)));
  }
  // One file, no write-ahead log beside it: the copy is read, never written.
  target.Exec("PRAGMA journal_mode = DELETE");
  stats.copied_bytes += static_cast<int64_t>(fs::file_size(to));
}

// The index files of `listing` into `to`, and the link to the generation; false when one of
// them changed since listed.
bool TakeIndexFiles(const fs::path& index_dir, const Listing& listing, const fs::path& to,
                    SnapshotStats& stats) {
  std::vector<std::string> names;
  for (const auto& [name, inode] : listing.files) names.push_back(name);
  std::stable_partition(names.begin(), names.end(), PointsIntoAnother);
  if (!listing.generation.empty()) fs::create_directory(to / listing.generation);
  for (const std::string& name : names) {
    const ino_t inode = listing.files.at(name);
    const bool taken = PublishedByRename(name)
                           ? LinkFile(index_dir / name, inode, to / name, stats)
                           : CopyFile(index_dir / name, inode, to / name, stats);
    if (!taken) return false;
  }
  if (!listing.generation.empty()) {
    fs::create_symlink(listing.generation, to / kPublishedBlocksLink);
    SyncFolder(to / listing.generation);
  }
  return true;
}

// One attempt into the empty folder `staged`: true when the copy is of one moment.
bool TakeSnapshot(const fs::path& data_dir, const fs::path& staged, int attempt,
                  const SnapshotHooks& hooks, SnapshotStats& stats) {
  const fs::path index_dir = IndexPath(data_dir);
  const Listing before = ListIndex(index_dir);
  CopyTables(data_dir, DatabasePath(staged), stats);
  if (hooks.after_tables) hooks.after_tables(attempt);
  fs::create_directory(IndexPath(staged));
  if (!TakeIndexFiles(index_dir, before, IndexPath(staged), stats)) return false;
  return ListIndex(index_dir) == before;
}

void CopyDictionary(const fs::path& data_dir, const fs::path& staged) {
  const fs::path dictionary = data_dir / "dictionary";
  if (fs::is_directory(dictionary)) {
    fs::copy(dictionary, staged / "dictionary", fs::copy_options::recursive);
  }
}

// The hidden folder beside `out` that the copy is written into.
fs::path StagingFolder(const fs::path& out) {
  fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  return parent / ("." + out.filename().string() + ".partial-" + std::to_string(::getpid()));
}

}  // namespace

SnapshotStats SnapshotDataFolder(const fs::path& data_dir, const fs::path& out,
                                 const SnapshotHooks& hooks) {
  if (!fs::is_regular_file(DatabasePath(data_dir)) || !fs::is_directory(IndexPath(data_dir))) {
    throw Error(ErrorNumber::kFileNotFound, "snapshot: no index in " + data_dir.string());
  }
  if (out.filename().empty()) {
    throw Error(ErrorNumber::kInvalidArgument,
                "snapshot: name the folder to write: " + out.string());
  }
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(out, ignored))) {
    throw Error(ErrorNumber::kPathFileAccess,
                "snapshot: " + out.string() + " exists already; name a new folder");
  }
  const fs::path staged = StagingFolder(out);
  fs::remove_all(staged);
  SnapshotStats stats;
  try {
    for (int attempt = 1;; ++attempt) {
      fs::create_directories(staged);
      stats = SnapshotStats();
      stats.attempts = attempt;
      if (TakeSnapshot(data_dir, staged, attempt, hooks, stats)) break;
      fs::remove_all(staged);
      if (attempt == kAttempts) {
        throw Error(ErrorNumber::kPathFileAccess,
                    "snapshot: the index files of " + data_dir.string() +
                        " changed during each of " + std::to_string(kAttempts) +
                        " attempts; try again");
      }
      std::this_thread::sleep_for(kPauseBetweenAttempts);
    }
    CopyDictionary(data_dir, staged);
    SyncFolder(IndexPath(staged));
    SyncFolder(staged);
    // Never over a folder made meanwhile under the same name.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, out.c_str(), RENAME_NOREPLACE) != 0) {
      FailOn("rename the copy to", out);
    }
    SyncFolder(staged.parent_path());
  } catch (...) {
    fs::remove_all(staged, ignored);
    throw;
  }
  return stats;
}

}  // namespace trovano::host
