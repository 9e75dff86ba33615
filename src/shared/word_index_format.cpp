/*
 * Turns block numbers into file paths, statistic records into slots and text, and reads or appends
 * one word. A word lives in two places: its posting bytes in the data file, and a record in the
 * statistic file, in the slot its word id selects, saying where those bytes start and how long
 * they are. Readers follow that order: the text from StatisticBlockRead carries the length and
 * start position that DataBlockRead takes. AppendWordTo goes the other way, posting bytes first,
 * so a failed data write leaves the slot untouched.
 */
#include "shared/word_index_format.h"

#include <algorithm>
#include <string>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::word_index {
namespace {

using record_file::FileDescriptor;

std::u16string BlockFileName(int32_t index_block_number, const char* suffix) {
  std::u16string name = IntegerText(index_block_number);
  name += u'.';
  // FamilySuffix gives plain ASCII, so widening each char keeps the character: block 3 with "cws"
  // becomes "3.cws".
  for (const char* c = suffix; *c != '\0'; ++c) name += static_cast<char16_t>(*c);
  return name;
}

}  // namespace

std::string StatisticFilePath(std::u16string_view index_path, int32_t read_mode,
                              int32_t index_block_number) {
  return record_file::FilePath(index_path,
                               BlockFileName(index_block_number, FamilySuffix(read_mode, true)));
}

std::string DataFilePath(std::u16string_view index_path, int32_t read_mode,
                         int32_t index_block_number) {
  return record_file::FilePath(index_path,
                               BlockFileName(index_block_number, FamilySuffix(read_mode, false)));
}

record_file::Slot EncodeStatisticSlot(const StatisticRecord& record) {
  record_file::Slot slot{};
  // This order is the disk layout, four bytes a field, and must match the offsets in
  // DecodeStatisticRecord.
  const int32_t fields[] = {record.word_id,        record.total,       record.high_id,
                            record.low_id,         record.data_length, record.start_position,
                            record.finish_position};
  for (size_t i = 0; i < std::size(fields); ++i) record_file::StoreInt32(&slot[i * 4], fields[i]);
  return slot;
}

StatisticRecord DecodeStatisticRecord(const unsigned char* bytes) {
  StatisticRecord record;
  record.word_id = record_file::LoadInt32(bytes);
  record.total = record_file::LoadInt32(bytes + 4);
  record.high_id = record_file::LoadInt32(bytes + 8);
  record.low_id = record_file::LoadInt32(bytes + 12);
  record.data_length = record_file::LoadInt32(bytes + 16);
  record.start_position = record_file::LoadInt32(bytes + 20);
  record.finish_position = record_file::LoadInt32(bytes + 24);
  return record;
}

std::u16string StatisticRecordText(const StatisticRecord& record) {
  std::u16string text;
  // Six fields of at most 11 characters ("-2147483648"); this is only a reservation, and the
  // separators may grow the string past it.
  text.reserve(6 * 11);
  const int32_t fields[] = {record.total,       record.high_id,        record.low_id,
                            record.data_length, record.start_position, record.finish_position};
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0) text += u' ';
    text += IntegerText(fields[i]);
  }
  return text;
}

std::u16string StatisticBlockRead(std::u16string_view index_path, int32_t word_id,
                                  int32_t read_mode, int32_t index_block_number) {
  const FileDescriptor file =
      record_file::OpenForReading(StatisticFilePath(index_path, read_mode, index_block_number));
  // Tested before the word id, so a missing file gives "" even for an id out of range.
  if (!file) return {};
  if (!record_file::IsRecordNumber(word_id)) throw Error(ErrorNumber::kBadRecordNumber);
  unsigned char bytes[kStatisticRecordBytes];
  // Word 3 is read at offset 256. Zero filling makes a slot beyond the end decode with word id 0,
  // the same as one never written.
  record_file::ReadZeroFilled(file.get(), record_file::SlotOffset(word_id), bytes, sizeof bytes);
  const StatisticRecord record = DecodeStatisticRecord(bytes);
  if (record.word_id == 0) return {};
  return StatisticRecordText(record);
}

std::u16string DataBlockRead(std::u16string_view index_path, int32_t read_mode,
                             int32_t index_block_number, int32_t data_length,
                             int32_t start_position, int32_t /*finish_position*/) {
  const FileDescriptor file =
      record_file::OpenForReading(DataFilePath(index_path, read_mode, index_block_number));
  if (!file) return {};
  if (start_position <= 0) throw Error(ErrorNumber::kBadRecordNumber);
  if (data_length <= 0) throw Error(ErrorNumber::kSubscriptOutOfRange);
  // A range past the end of the file (a truncated or rewritten data file, a garbled record)
  // reads as absent.
  std::string bytes;
  // The stored position is 1-based, so position 1 is offset 0.
  if (!record_file::ReadRange(file.get(), int64_t{start_position} - 1, data_length, bytes)) {
    return {};
  }
  // `data_length` counts bytes, so double-byte characters make the text shorter than that.
  return FromCodePage(bytes);
}

namespace {

// The files of a write batch as descriptors: every write goes to the file at once.
struct DescriptorFiles {
  OpenBlock& block;
  // References into the block, so AppendWordTo sees each length as the writes move it.
  int64_t& data_length = block.data_length;
  int64_t& statistic_length = block.statistic_length;

  void WriteData(int64_t offset, std::string_view bytes) {
    try {
      record_file::WriteAtFollowingLength(block.data_fd, offset, bytes.data(), bytes.size(),
                                          block.data_length);
    } catch (...) {
      // A partial write may have grown the file; resynchronise so the next append stays at
      // the end.
      try {
        // If measuring fails too, that second error is dropped and the original write error goes
        // on to the caller.
        block.data_length = record_file::FileLength(block.data_fd);
      } catch (...) {
      }
      throw;
    }
  }
  void WriteStatistic(int64_t offset, std::string_view bytes) {
    record_file::WriteAtFollowingLength(block.statistic_fd, offset, bytes.data(), bytes.size(),
                                        block.statistic_length);
  }
};

}  // namespace

// With 5 bytes in the data file, appending 4 records start 6 and finish 10 and leaves
// `block.data_length` at 9. Appending a word id again overwrites its slot; the earlier posting
// bytes stay in the data file with no record pointing at them.
AppendOutcome AppendWord(OpenBlock& block, int32_t word_id, std::string_view posting_bytes,
                         int32_t total, int32_t high_id, int32_t low_id) {
  DescriptorFiles files{block};
  return AppendWordTo(files, word_id, posting_bytes, total, high_id, low_id);
}

AppendOutcome WriteWord(std::u16string_view index_path, int32_t read_mode,
                        int32_t index_block_number, int32_t word_id,
                        std::u16string_view posting_text, int32_t total, int32_t high_id,
                        int32_t low_id) {
  // Comes before the opens because they create missing files.
  if (!record_file::IsRecordNumber(word_id)) throw Error(ErrorNumber::kBadRecordNumber);
  const std::string posting_bytes = ToCodePage(posting_text);
  const FileDescriptor statistic_file =
      record_file::OpenForWriting(StatisticFilePath(index_path, read_mode, index_block_number));
  const FileDescriptor data_file =
      record_file::OpenForWriting(DataFilePath(index_path, read_mode, index_block_number));
  // Statistic file first, then data file, as OpenBlock declares them; the measured lengths make
  // the append start after the existing bytes.
  OpenBlock block{statistic_file.get(), record_file::FileLength(statistic_file.get()),
                  data_file.get(), record_file::FileLength(data_file.get())};
  return AppendWord(block, word_id, posting_bytes, total, high_id, low_id);
}

}  // namespace trovano::word_index
