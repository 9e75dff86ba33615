#pragma once
// The word index on disk, shared by the index store (which writes it) and the search library
// (which reads it): file names, the 128-byte statistic slot, the append of one word and the two
// readers. docs/file-formats.md describes the bytes with worked examples.
//
// Also the small record-file toolkit both sides use: an owning descriptor, positioned reads
// and writes, little-endian int32 fields and the mapping of system errors to trovano::Error.
//
// Thread safety: every function here is stateless; concurrent calls are safe as long as no one
// writes the same files at the same time (one writer per index directory, readers while no
// write is under way).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/file_descriptor.h"

namespace trovano {

// ---- Record file access ------------------------------------------------------------------

namespace record_file {

// Every index file is made of 128-byte slots (record files) or plain bytes (data files).
inline constexpr int32_t kSlotBytes = 128;
// Record numbers (word, page, site and record identifiers) run from 1 to this value, the
// last slot that ends below 2^31 bytes.
inline constexpr int32_t kMaxRecordNumber = 16'777'215;
// No index file may reach this size; every position and length is a signed 32-bit integer.
inline constexpr int64_t kFileSizeLimit = int64_t{1} << 31;

// True when `number` is a valid record number (1 .. kMaxRecordNumber).
inline bool IsRecordNumber(int32_t number) {
  return number >= 1 && number <= kMaxRecordNumber;
}
// Byte offset of slot `number` (1-based).
inline int64_t SlotOffset(int32_t number) {
  return (int64_t{number} - 1) * kSlotBytes;
}

// The descriptor type of the readers and writers below (shared/file_descriptor.h).
using trovano::FileDescriptor;

// The full name of an index file: `directory` (used unchanged), "/" and `name`, as UTF-8 for
// the operating system. A NUL in either part fails with Error 52 (bad file name).
std::string FilePath(std::u16string_view directory, std::u16string_view name);

// Opens an existing file read-only. A missing file (or missing directory) gives an empty
// descriptor; any other failure throws Error 75 (path/file access). Never creates a file.
FileDescriptor OpenForReading(const std::string& path);
// Opens a file for reading and writing, creating it when missing. A missing directory throws
// Error 76 (path not found); any other failure Error 75.
FileDescriptor OpenForWriting(const std::string& path);

// Current length of the open file in bytes. Failure: Error 75.
int64_t FileLength(int fd);
// Reads `size` bytes at byte offset `offset`; bytes beyond the end of the file read as zero.
void ReadZeroFilled(int fd, int64_t offset, void* out, size_t size);
// Reads exactly `size` bytes at `offset`; false (and `out` unspecified) when the file ends first.
bool ReadExact(int fd, int64_t offset, void* out, size_t size);
// Reads exactly `length` bytes at `offset` into `out`; false when the file ends first (a range
// past the end of the file). A length above 1 MiB is first checked against the file length, so
// a garbled length never sizes a buffer larger than the file.
bool ReadRange(int fd, int64_t offset, int32_t length, std::string& out);
// Writes all `size` bytes at `offset`, extending the file when needed. Failure: Error 75.
void WriteAt(int fd, int64_t offset, const void* data, size_t size);
// WriteAt for a write that may extend the file, whose length before the call the caller knows:
// when the write fails (a full disk, a file size limit), the file is cut back to
// `length_before`, so no partly written record is left past the old end. Failure: Error 75.
void WriteAtOrRestore(int fd, int64_t offset, const void* data, size_t size, int64_t length_before);
// WriteAtOrRestore for a writer that follows the file's length in `length` instead of measuring
// it: cut back to `length` when the write fails, `length` moved past the written bytes when it
// succeeds.
void WriteAtFollowingLength(int fd, int64_t offset, const void* data, size_t size, int64_t& length);

// A file open for reading with its bytes mapped into memory, for a reader of many small ranges
// (a searcher's page texts): a read inside the mapped length costs no system call. The two
// reads give what ReadZeroFilled and ReadRange give on the file's descriptor. A read that
// passes the mapped length looks at the file's length again and maps the file anew when it
// has grown (a writer appends), so bytes appended or rewritten after opening are read as they
// are now, and a file deleted or replaced after opening goes on being read as it was.
//
// Only bytes inside the file's length as last looked at are touched. The index files never
// shrink under a reader, except that WriteAtOrRestore cuts back a write that failed, whose
// bytes nothing points at; a file cut shorter than a range still asked for would stop the
// process (SIGBUS), as with any mapped file.
//
// Thread safety: an object is used by one thread at a time. Move-only.
class MappedFile {
 public:
  MappedFile() = default;
  // Takes the descriptor (empty: no file, and every read is of an empty file). The file is
  // mapped at the first read; failure to map -> Error 75 from that read.
  explicit MappedFile(FileDescriptor fd);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool is_open() const { return fd_.is_open(); }
  explicit operator bool() const { return is_open(); }
  void ReadZeroFilled(int64_t offset, void* out, size_t size);
  bool ReadRange(int64_t offset, int32_t length, std::string& out);

 private:
  // How many bytes from `offset` (at most `size`) the file holds, mapping it anew first when
  // the range passes the mapped length.
  size_t Available(int64_t offset, size_t size);
  void Unmap() noexcept;

  FileDescriptor fd_;
  const unsigned char* bytes_ = nullptr;
  size_t length_ = 0;  // mapped bytes: the file's length when last looked at
};

// Signed 32-bit little-endian fields inside a slot.
inline int32_t LoadInt32(const unsigned char* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}
inline void StoreInt32(unsigned char* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

using Slot = std::array<unsigned char, kSlotBytes>;

}  // namespace record_file

// ---- Word index format --------------------------------------------------------------------

namespace word_index {

// The statistic record at the start of a word's 128-byte slot (28 bytes, seven int32 fields;
// the remaining 100 bytes are zero filler). A `word_id` of 0 means the slot was never written.
struct StatisticRecord {
  int32_t word_id = 0;
  int32_t total = 0;
  int32_t high_id = 0;
  int32_t low_id = 0;
  int32_t data_length = 0;
  int32_t start_position = 0;   // 1-based byte position in the data file
  int32_t finish_position = 0;  // start_position + data_length

  bool operator==(const StatisticRecord&) const = default;
};
inline constexpr size_t kStatisticRecordBytes = 28;

// The suffix (no dot) of a family's statistic or data file: "cws" / "cwd" for ReadMode 1 (the
// title family), "iws" / "iwd" for any other ReadMode.
constexpr const char* FamilySuffix(int32_t read_mode, bool statistic) {
  if (read_mode == 1) return statistic ? "cws" : "cwd";
  return statistic ? "iws" : "iwd";
}

// File names inside the index directory: "<block>." and the family's suffix. Full UTF-8 paths.
std::string StatisticFilePath(std::u16string_view index_path, int32_t read_mode,
                              int32_t index_block_number);
std::string DataFilePath(std::u16string_view index_path, int32_t read_mode,
                         int32_t index_block_number);

// The 128-byte slot of a record: seven little-endian int32 fields, then zeros.
record_file::Slot EncodeStatisticSlot(const StatisticRecord& record);
// The record from the first 28 bytes of a slot.
StatisticRecord DecodeStatisticRecord(const unsigned char* bytes);

// "Total HighID LowID DataLength StartPosition FinishPosition" (WordID left out).
std::u16string StatisticRecordText(const StatisticRecord& record);

// ---- The two readers. Both open and close their file on every call and never create one.

// The record of `word_id` in the block's statistic file as StatisticRecordText, or "" when the
// file is missing, the slot lies beyond its end or the slot's WordID field is 0.
// Errors (only when the file exists): `word_id` outside 1 .. 16,777,215 -> Error 63; a file
// that cannot be read -> Error 75.
std::u16string StatisticBlockRead(std::u16string_view index_path, int32_t word_id,
                                  int32_t read_mode, int32_t index_block_number);

// The text of `data_length` bytes at the 1-based `start_position` of the block's data file, or
// "" when the file is missing or the range runs past its end. `finish_position` is not used.
// Errors (only when the file exists): `start_position` <= 0 -> Error 63, then
// `data_length` <= 0 -> Error 9; a file that cannot be read -> Error 75.
std::u16string DataBlockRead(std::u16string_view index_path, int32_t read_mode,
                             int32_t index_block_number, int32_t data_length,
                             int32_t start_position, int32_t finish_position);

// ---- The append of one word (the writer side).

// Lengths of the two open files of a write batch, kept by the caller so that an append needs
// no stat and no read of the data file. Initialise them with record_file::FileLength.
struct OpenBlock {
  int statistic_fd = -1;
  int64_t statistic_length = 0;
  int data_fd = -1;
  int64_t data_length = 0;
};

enum class AppendOutcome {
  kWritten,            // posting bytes appended and record written
  kDataFileFull,       // the posting text would reach 2^31 bytes: nothing written
  kStatisticFileFull,  // posting bytes appended, statistic file at its limit: no record
};

// Appends `posting_bytes` to the data file and writes the record of `word_id` into its slot,
// updating the lengths in `block`. The caller has checked `word_id` (1 .. 16,777,215) and that
// both descriptors are open. Write failures throw Error 75.
AppendOutcome AppendWord(OpenBlock& block, int32_t word_id, std::string_view posting_bytes,
                         int32_t total, int32_t high_id, int32_t low_id);

// The append of AppendWord over any pair of files, so that every writer of the word index lays
// the bytes out by this one rule: `files` has the lengths `data_length` and
// `statistic_length`, `WriteData(offset, bytes)` and `WriteStatistic(offset, bytes)`, each of
// which writes and follows its length.
template <typename Files>
AppendOutcome AppendWordTo(Files& files, int32_t word_id, std::string_view posting_bytes,
                           int32_t total, int32_t high_id, int32_t low_id) {
  const int64_t data_length = static_cast<int64_t>(posting_bytes.size());
  const int64_t start_position = files.data_length + 1;
  const int64_t finish_position = start_position + data_length;
  if (finish_position >= record_file::kFileSizeLimit) return AppendOutcome::kDataFileFull;
  files.WriteData(start_position - 1, posting_bytes);
  if (files.statistic_length + 1 >= record_file::kFileSizeLimit) {
    return AppendOutcome::kStatisticFileFull;
  }
  const StatisticRecord record{word_id,
                               total,
                               high_id,
                               low_id,
                               static_cast<int32_t>(data_length),
                               static_cast<int32_t>(start_position),
                               static_cast<int32_t>(finish_position)};
  const record_file::Slot slot = EncodeStatisticSlot(record);
  files.WriteStatistic(record_file::SlotOffset(word_id),
                       std::string_view(reinterpret_cast<const char*>(slot.data()), slot.size()));
  return AppendOutcome::kWritten;
}

// Convenience for tests and tools: opens (creating) the block's two files, appends one word
// with the posting text given as text (ASCII digits and commas), closes both.
// Errors: `word_id` outside 1 .. 16,777,215 -> Error 63 before any file is touched.
AppendOutcome WriteWord(std::u16string_view index_path, int32_t read_mode,
                        int32_t index_block_number, int32_t word_id,
                        std::u16string_view posting_text, int32_t total, int32_t high_id,
                        int32_t low_id);

}  // namespace word_index
}  // namespace trovano
