/*
 * Builds the paths of a data folder's parts and takes the lock a writer holds on it. Most paths
 * are joined by name alone, while the published blocks path is read from a link on disk, so its
 * answer can change between calls. The lock lasts as long as the descriptor that DataFolderLock
 * keeps open.
 */
#include "app/store/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "shared/error.h"

namespace trovano::host {

namespace fs = std::filesystem;

fs::path DatabasePath(const fs::path& data_dir) {
  return data_dir / "trovano.db";
}

fs::path ExistingDatabasePath(const fs::path& data_dir) {
  fs::path database = DatabasePath(data_dir);
  if (!fs::exists(database)) {
    throw Error(ErrorNumber::kFileNotFound, "no data folder at " + data_dir.string());
  }
  return database;
}

fs::path IndexPath(const fs::path& data_dir) {
  return data_dir / "index";
}

fs::path PublishedBlocksPath(const fs::path& data_dir) {
  return PublishedBlocksIn(IndexPath(data_dir));
}

fs::path PublishedBlocksIn(const fs::path& index_dir) {
  std::error_code error;
  const fs::path link = index_dir / kPublishedBlocksLink;
  const fs::path target = fs::read_symlink(link, error);
  // A relative target such as blocks.7 gives index_dir/blocks.7. Returning that path and not the
  // link keeps a reader on one generation when the link is switched later.
  if (!error) return index_dir / target;
  // A copy of the folder that followed the link holds the generation under the link's name.
  if (fs::is_directory(link, error)) return link;
  return index_dir;
}

DataFolderLock::DataFolderLock(const fs::path& data_dir) {
  const fs::path path = data_dir / "lock";
  // Opened without O_TRUNC because the lock is not yet won here: truncating now would wipe the
  // process id of the current holder.
  fd_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd_) {
    throw Error(ErrorNumber::kPathFileAccess, "cannot open the lock file " + path.string());
  }
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    throw Error(ErrorNumber::kPathFileAccess, "another crawl is writing to " + data_dir.string() +
                                                  " (lock file " + path.string() +
                                                  "); wait for it to finish");
  }
  // The holder's process id, for a person wondering who holds the folder.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_.get(), 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(fd_.get(), pid.data(), pid.size(), 0);
  }
}

}  // namespace trovano::host
