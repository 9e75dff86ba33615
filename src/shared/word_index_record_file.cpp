/*
 * Opens, reads, writes and maps files through POSIX calls. The descriptor functions pass explicit
 * offsets to pread and pwrite, so they neither use nor move the descriptor's file position. Reads
 * come in two kinds: zero-filled ones count bytes past the end of the file as 0, and the others
 * return false when bytes are missing. MappedFile offers both over a shared read-only mapping,
 * which Available replaces with a longer one when a request reaches past it and the file has
 * grown.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "shared/error.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano::record_file {
namespace {

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// it.
[[noreturn]] void ThrowAccessError(const char* what) {
  throw Error(ErrorNumber::kPathFileAccess, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string FilePath(std::u16string_view directory, std::u16string_view name) {
  // The path reaches open as a C string, which ends at its first NUL; an embedded one would
  // silently name a different file.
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
    // Without O_TRUNC an existing file keeps its contents; the umask narrows the 0666 of a new
    // one.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return FileDescriptor(fd);
  // O_CREAT makes a missing file, so these errors point to the directory part of the path.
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
    // A return of 0 means end of file; a short positive count only sends the loop round again from
    // offset + done.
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
  // Lengths up to 1 MiB are allocated and read directly. A longer one must first fit in the file,
  // so a wrong length cannot cause a huge allocation.
  constexpr int32_t kCheckedLength = 1 << 20;
  if (length < 0 || offset < 0) return false;
  if (length > kCheckedLength && offset + length > FileLength(fd)) return false;
  out.resize(static_cast<size_t>(length));
  return ReadExact(fd, offset, out.data(), out.size());
}

MappedFile::MappedFile(FileDescriptor fd) : fd_(std::move(fd)) {}

MappedFile::~MappedFile() {
  Unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      bytes_(std::exchange(other.bytes_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // Releases this object's own mapping before its pointer is overwritten, which would leak it.
    Unmap();
    fd_ = std::move(other.fd_);
    bytes_ = std::exchange(other.bytes_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

void MappedFile::Unmap() noexcept {
  if (bytes_ != nullptr) ::munmap(const_cast<unsigned char*>(bytes_), length_);
  bytes_ = nullptr;
  length_ = 0;
}

// Returns how many of the `size` bytes at `offset` the file holds: with 100 bytes mapped and no
// growth, offset 90 and size 20 give 10. A call may move the mapping, so pointers taken from
// bytes_ earlier must not be kept.
size_t MappedFile::Available(int64_t offset, size_t size) {
  const auto start = static_cast<uint64_t>(offset);
  if (offset < 0 || !fd_) return 0;
  // Comparing with length_ - start, once start is known to be within length_, avoids the overflow
  // that start + size could have.
  if (start > length_ || size > length_ - start) {
    const auto file_length = static_cast<size_t>(FileLength(fd_.get()));
    if (file_length > length_) {
      void* mapped = ::mmap(nullptr, file_length, PROT_READ, MAP_SHARED, fd_.get(), 0);
      if (mapped == MAP_FAILED) ThrowAccessError("cannot map index file");
      // The old mapping goes only after the new one exists, so a failed mmap leaves the object as
      // it was.
      Unmap();
      bytes_ = static_cast<const unsigned char*>(mapped);
      length_ = file_length;
    }
  }
  if (start >= length_) return 0;
  return static_cast<size_t>(std::min<uint64_t>(size, length_ - start));
}

void MappedFile::ReadZeroFilled(int64_t offset, void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  const size_t got = Available(offset, size);
  if (got > 0) std::memcpy(bytes, bytes_ + offset, got);
  std::memset(bytes + got, 0, size - got);
}

bool MappedFile::ReadRange(int64_t offset, int32_t length, std::string& out) {
  if (length < 0 || offset < 0) return false;
  const auto size = static_cast<size_t>(length);
  if (Available(offset, size) != size) return false;
  // An empty range succeeds even when nothing is mapped, where bytes_ is null.
  if (size == 0) {
    out.clear();
    return true;
  }
  out.assign(reinterpret_cast<const char*>(bytes_ + offset), size);
  return true;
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

// On failure only the file's length is restored; bytes already overwritten below length_before
// stay changed.
void WriteAtOrRestore(int fd, int64_t offset, const void* data, size_t size,
                      int64_t length_before) {
  try {
    WriteAt(fd, offset, data, size);
  } catch (const Error&) {
    struct stat status;
    // Truncates only a file that has grown, because ftruncate would extend a shorter one with
    // zeros.
    if (::fstat(fd, &status) == 0 && status.st_size > length_before) {
      // Best effort: the write's own error is the one reported.
      [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(length_before));
    }
    throw;
  }
}

void WriteAtFollowingLength(int fd, int64_t offset, const void* data, size_t size,
                            int64_t& length) {
  WriteAtOrRestore(fd, offset, data, size, length);
  // Reached only after a complete write. With length 100, 20 bytes at offset 40 leave it at 100,
  // and at offset 90 make it 110.
  length = std::max(length, offset + static_cast<int64_t>(size));
}

}  // namespace trovano::record_file
