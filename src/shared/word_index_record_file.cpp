#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shared/error.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano::record_file {
namespace {

[[noreturn]] void ThrowAccessError(const char* what) {
  throw Error(ErrorNumber::kPathFileAccess, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string FilePath(std::u16string_view directory, std::u16string_view name) {
  if (directory.find(u'\0') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos) {
    throw Error(ErrorNumber::kBadFileNameOrNumber);
  }
  std::string path = ToUtf8(directory);
  path += '/';
  path += ToUtf8(name);
  return path;
}

FileDescriptor OpenForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return FileDescriptor(fd);
  // A missing file, or a directory part that is missing or not a directory: nothing to read.
  if (errno == ENOENT || errno == ENOTDIR) return FileDescriptor();
  ThrowAccessError("cannot open index file for reading");
}

FileDescriptor OpenForWriting(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return FileDescriptor(fd);
  if (errno == ENOENT || errno == ENOTDIR) {
    throw Error(ErrorNumber::kPathNotFound, "index directory not found: " + path);
  }
  ThrowAccessError("cannot open index file for writing");
}

int64_t FileLength(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) ThrowAccessError("cannot read index file length");
  return static_cast<int64_t>(status.st_size);
}

namespace {

// Reads until `size` bytes are in or the file ends; returns the count read.
size_t ReadUpTo(int fd, int64_t offset, unsigned char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowAccessError("cannot read index file");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

void ReadZeroFilled(int fd, int64_t offset, void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  const size_t got = ReadUpTo(fd, offset, bytes, size);
  std::memset(bytes + got, 0, size - got);
}

bool ReadExact(int fd, int64_t offset, void* out, size_t size) {
  return ReadUpTo(fd, offset, static_cast<unsigned char*>(out), size) == size;
}

bool ReadRange(int fd, int64_t offset, int32_t length, std::string& out) {
  constexpr int32_t kCheckedLength = 1 << 20;
  if (length < 0 || offset < 0) return false;
  if (length > kCheckedLength && offset + length > FileLength(fd)) return false;
  out.resize(static_cast<size_t>(length));
  return ReadExact(fd, offset, out.data(), out.size());
}

void WriteAt(int fd, int64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowAccessError("cannot write index file");
    }
    done += static_cast<size_t>(n);
  }
}

void WriteAtOrRestore(int fd, int64_t offset, const void* data, size_t size,
                      int64_t length_before) {
  try {
    WriteAt(fd, offset, data, size);
  } catch (const Error&) {
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size > length_before) {
      // Best effort: the write's own error is the one reported.
      [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(length_before));
    }
    throw;
  }
}

}  // namespace trovano::record_file
