/*
 * Moves one descriptor between owners and closes it.
 */
#include "shared/file_descriptor.h"

#include <unistd.h>

namespace trovano {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed first, since overwriting fd_ would leak it; the self-check
    // keeps a self-move from closing its own file.
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FileDescriptor::CloseChecked() noexcept {
  const int fd = Release();
  return fd < 0 || ::close(fd) == 0;
}

}  // namespace trovano
