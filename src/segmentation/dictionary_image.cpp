/*
 * Writes a dictionary as one block of bytes and turns such a block back into a dictionary without
 * rebuilding it. DictionaryImage puts down the magic number, the word list's size and bytes, then
 * the dictionary's own state; DictionaryFromImage reads them in that same order, so the two must
 * change together. MapDictionaryImage feeds it a mapped file, which the dictionary then keeps
 * alive, and a test that compares the carried bytes with the word list on disk.
 */
#include "segmentation/dictionary_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "shared/file_descriptor.h"
#include "shared/text.h"

namespace trovano::arbel {
namespace {

// "ARBELIM" and the format's number: an image of another format is not read.
constexpr uint64_t kMagic = 0x01'4D'49'4C'45'42'52'41ull;

// A whole file mapped read-only; unmapped when the last dictionary viewing it goes.
class MappedFile {
 public:
  // Takes over an existing mapping: `data` and `size` must be what mmap was given and returned,
  // since the destructor unmaps exactly that range.
  MappedFile(const void* data, size_t size) : data_(data), size_(size) {}
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { munmap(const_cast<void*>(data_), size_); }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  const void* data_;
  size_t size_;
};

// The regular, non-empty file at `path` mapped into memory, or null.
std::shared_ptr<const MappedFile> MapFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // Size zero is refused here because mmap does not accept an empty length.
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return nullptr;
  }
  const size_t size = static_cast<size_t>(status.st_size);
  // The mapping does not depend on the descriptor, which may be closed once mmap has returned.
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  return std::make_shared<const MappedFile>(data, size);
}

// True when the regular file at `path` holds exactly `expected`. Read in small pieces and
// compared as it goes, so checking a word list against its image allocates nothing.
bool FileHolds(const std::string& path, std::string_view expected) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // Comparing sizes first settles most changed files without reading them.
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != expected.size()) {
    return false;
  }
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return false;
    // End of file is a match only when nothing of `expected` is left; a file cut short after fstat
    // leaves a remainder.
    if (got == 0) return expected.empty();
    const size_t length = static_cast<size_t>(got);
    // The length test catches a file that grew after fstat, before more bytes are compared than
    // `expected` has.
    if (length > expected.size() || expected.compare(0, length, buffer.data(), length) != 0) {
      return false;
    }
    expected.remove_prefix(length);
  }
}

}  // namespace

bool ImageReader::ReadBytes(uint64_t length, std::string_view* bytes) {
  // Must precede the padding sum, which could wrap around for a length near the top of the 64-bit
  // range.
  if (length > bytes_.size()) return false;
  // A length of 13 takes 3 bytes of padding and consumes 16; the outer remainder makes a length of
  // 16 take 0 rather than 8.
  const size_t padded = static_cast<size_t>(length) + (8 - length % 8) % 8;
  if (padded > bytes_.size()) return false;
  *bytes = bytes_.substr(0, static_cast<size_t>(length));
  bytes_.remove_prefix(padded);
  return true;
}

bool ImageReader::ReadU64(uint64_t* value) {
  std::string_view bytes;
  if (!ReadBytes(sizeof *value, &bytes)) return false;
  std::memcpy(value, bytes.data(), sizeof *value);
  return true;
}

void AppendU64(std::string* image, uint64_t value) {
  AppendBytes(image, &value, sizeof value);
}

void AppendBytes(std::string* image, const void* data, size_t count) {
  image->append(static_cast<const char*>(data), count);
  // Same padding rule as ImageReader::ReadBytes, which skips these bytes; if the two differed,
  // every later field would be read from the wrong place.
  image->append((8 - count % 8) % 8, '\0');
}

std::u16string DictionaryImagePath(std::u16string_view word_list_path) {
  return std::u16string(word_list_path) + u".image";
}

std::string DictionaryImage(std::string_view source_bytes, const DictionaryText& dictionary) {
  std::string image;
  AppendU64(&image, kMagic);
  AppendU64(&image, source_bytes.size());
  AppendBytes(&image, source_bytes.data(), source_bytes.size());
  dictionary.AppendImage(&image);
  return image;
}

std::shared_ptr<const DictionaryText> DictionaryFromImage(
    std::string_view image, std::shared_ptr<const void> owner,
    const std::function<bool(std::string_view)>& is_source) {
  ImageReader reader(image);
  uint64_t magic = 0;
  uint64_t source_size = 0;
  std::string_view source;
  // The cheap checks come first, as `is_source` may have to read a whole file. The tables are
  // looked at only once the source is accepted.
  if (!reader.ReadU64(&magic) || magic != kMagic || !reader.ReadU64(&source_size) ||
      !reader.ReadBytes(source_size, &source) || !is_source(source)) {
    return nullptr;
  }
  auto dictionary = DictionaryText::FromImage(&reader, std::move(owner));
  // Bytes left over mean that the image is not what DictionaryImage writes, so it is refused as
  // well.
  if (!dictionary || !reader.AtEnd()) return nullptr;
  return dictionary;
}

std::shared_ptr<const DictionaryText> MapDictionaryImage(std::u16string_view word_list_path) {
  auto mapped = MapFile(ToUtf8(DictionaryImagePath(word_list_path)));
  if (!mapped) return nullptr;
  // Taken before `mapped` is moved from below. The view stays valid, since moving the pointer does
  // not move the mapping.
  const std::string_view bytes = mapped->bytes();
  const std::string path = ToUtf8(word_list_path);
  return DictionaryFromImage(bytes, std::move(mapped), [&](std::string_view source) {
    // An empty source is refused because an empty word-list file yields no dictionary when read
    // directly either.
    return !source.empty() && FileHolds(path, source);
  });
}

}  // namespace trovano::arbel
