#pragma once
// Owns one POSIX file descriptor and closes it on destruction: the one descriptor wrapper of
// the libraries and the host. Move-only. An empty descriptor (fd -1) stands for "no file"
// (a missing file on reading).
//
// Thread safety: none of its own; a descriptor is used by one thread at a time.

namespace trovano {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  int Release() noexcept;
  // Closes the descriptor, if any; safe to call twice. A failed close goes unnoticed.
  void Close() noexcept;
  // Closes the descriptor and tells whether close(2) succeeded (errno says why not): the last
  // chance to learn that written data did not reach the file. True when nothing was open.
  bool CloseChecked() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace trovano
