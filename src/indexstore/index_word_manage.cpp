/*
 * Turns comma-separated lists of base-62 codes into reversed decimal postings and appends them,
 * word by word, to a block's statistic and data files. InvertedBytes does the conversion for both
 * write paths. IndexWordManage writes through the slots that ProcessWriteSlots returns, so both
 * files must be opened before IndexBlockWrite and closed afterwards. IndexBlockBuilder instead
 * owns a pair of buffered files, and its output is complete on disk once Finish has returned.
 * Reads and deletions go by path and name and need no open slot.
 */
#include "indexstore/index_word_manage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "indexstore/index_file_delete.h"
#include "indexstore/inverted.h"
#include "indexstore/write_slots.h"
#include "shared/error.h"
#include "shared/identifier_codes.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano {

namespace indexstore {

namespace {

// Value of a base-62 digit, -1 for any other character.
constexpr std::array<int8_t, 128> kDigitValue = [] {
  // The fill matters: a zero left in the table would make that character pass as the digit 0.
  // Digits map to 0-9, 'A'-'Z' to 10-35 and 'a'-'z' to 36-61.
  std::array<int8_t, 128> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 26; ++i) table['A' + i] = static_cast<int8_t>(10 + i);
  for (int i = 0; i < 26; ++i) table['a' + i] = static_cast<int8_t>(36 + i);
  return table;
}();

// The codes before the last comma, decoded front to back into `values`. False when a code is
// not base 62 or passes 2,147,483,647: the caller then takes the exact walk, which reports the
// error that the last-to-first order meets first.
bool DecodeCodes(std::u16string_view codes, std::vector<int32_t>& values) {
  // A value is stored when its comma is met, so `codes` has to end with one. "1A,b," gives 1*62+10
  // = 72, then 37; two commas in a row give a 0.
  int64_t value = 0;
  for (char16_t c : codes) {
    if (c == u',') {
      values.push_back(static_cast<int32_t>(value));
      value = 0;
      continue;
    }
    // The range test keeps characters of 128 and above from indexing past the table.
    const int digit = c < 128 ? kDigitValue[c] : -1;
    if (digit < 0) return false;
    value = value * 62 + digit;
    // Testing after each digit keeps `value` below 2^31 before the next multiplication, so the
    // 64-bit arithmetic can't overflow however long the code is.
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

// The walk from the last code to the first, decoding each with Base62To10.
std::string InvertedByWalk(std::u16string_view list, size_t end, size_t codes) {
  // `end` is the index of the comma that closes the last code; `codes` just sizes the reservation.
  std::string posting;
  posting.reserve(codes * 11);
  while (true) {
    // When the list starts with a comma, `end` reaches 0 and `end - 1` would wrap to npos; rfind
    // would then find the last comma again and the loop would not end.
    const size_t comma_before = end == 0 ? std::u16string_view::npos : list.rfind(u',', end - 1);
    const size_t begin = comma_before == std::u16string_view::npos ? 0 : comma_before + 1;
    char digits[12];
    const int32_t value = Base62To10(list.substr(begin, end - begin));
    posting.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    posting += ',';
    if (comma_before == std::u16string_view::npos) break;
    end = comma_before;
  }
  return posting;
}

}  // namespace

// "1A,b,7" drops the 7 and yields "37,72,". A list without a comma has no code to keep and yields
// an empty posting, while an empty list is an error.
std::string InvertedBytes(std::u16string_view list) {
  if (list.empty()) throw Error(ErrorNumber::kInvalidArgument, "empty page code list");
  const size_t last_comma = list.rfind(u',');  // the element after it is dropped
  if (last_comma == std::u16string_view::npos) return {};
  const std::u16string_view codes = list.substr(0, last_comma + 1);
  const auto code_count = static_cast<size_t>(std::count(codes.begin(), codes.end(), u','));

  // Kept per thread so its capacity is reused from call to call. It must be cleared first, because
  // an earlier call, even one whose decoding failed, leaves its values behind.
  thread_local std::vector<int32_t> values;
  values.clear();
  values.reserve(code_count);
  if (!DecodeCodes(codes, values)) return InvertedByWalk(list, last_comma, code_count);

  // Ten digits and a comma per code, filled in place.
  std::string posting(code_count * 11, '\0');
  // DecodeCodes lets through 0 to 2,147,483,647, so no value needs a sign or an eleventh digit and
  // to_chars can't run out of room.
  char* out = posting.data();
  char* const limit = out + posting.size();
  for (auto value = values.rbegin(); value != values.rend(); ++value) {
    out = std::to_chars(out, limit, *value).ptr;
    *out++ = ',';
  }
  // Cuts off the unused tail: 72 and 37 take 6 of the 22 bytes set aside.
  posting.resize(static_cast<size_t>(out - posting.data()));
  return posting;
}

}  // namespace indexstore

IndexWordManage::IndexWordManage() {
  Class_Initialize();
}

void IndexWordManage::Class_Initialize() {}
void IndexWordManage::Class_Terminate() {}

void IndexWordManage::Config(std::u16string_view index_path) {
  index_path_ = index_path;
}

std::u16string IndexWordManage::Base10To62(int32_t number) const {
  return trovano::Base10To62(number);
}

int32_t IndexWordManage::Base62To10(std::u16string_view code) const {
  return trovano::Base62To10(code);
}

std::u16string IndexWordManage::Inverted(std::u16string_view list) const {
  const std::string bytes = indexstore::InvertedBytes(list);
  return std::u16string(bytes.begin(), bytes.end());  // ASCII: one byte is one character
}

// The slot lives outside this object, and the path is fixed here: a later Config doesn't redirect
// a file that is already open.
void IndexWordManage::StatisticFileOpen(int32_t read_mode, int32_t index_block_number) {
  indexstore::OpenSlot(indexstore::ProcessWriteSlots().statistic,
                       word_index::StatisticFilePath(index_path_, read_mode, index_block_number));
}

void IndexWordManage::DataFileOpen(int32_t read_mode, int32_t index_block_number) {
  indexstore::OpenSlot(indexstore::ProcessWriteSlots().data,
                       word_index::DataFilePath(index_path_, read_mode, index_block_number));
}

void IndexWordManage::StatisticFileClose() {
  indexstore::CloseSlot(indexstore::ProcessWriteSlots().statistic);
}

void IndexWordManage::DataFileClose() {
  indexstore::CloseSlot(indexstore::ProcessWriteSlots().data);
}

// The two unnamed parameters are ignored; the files opened beforehand decide where the word goes.
// The list is converted first, so a bad list is reported even when no file is open.
void IndexWordManage::IndexBlockWrite(int32_t word_id, std::u16string_view doc_list, int32_t total,
                                      int32_t high_id, int32_t low_id, int32_t /*read_mode*/,
                                      int32_t /*index_block_number*/) {
  const std::string posting = indexstore::InvertedBytes(doc_list);
  indexstore::WriteSlots& slots = indexstore::ProcessWriteSlots();
  if (!slots.data.file || !slots.statistic.file) {
    throw Error(ErrorNumber::kBadFileNameOrNumber, "word index files not open");
  }
  if (!record_file::IsRecordNumber(word_id)) throw Error(ErrorNumber::kBadRecordNumber);

  word_index::OpenBlock block{slots.statistic.file.get(), slots.statistic.length,
                              slots.data.file.get(), slots.data.length};
  try {
    word_index::AppendWord(block, word_id, posting, total, high_id, low_id);
  } catch (...) {
    // The lengths are stored back on failure too, so the next append starts from where AppendWord
    // left `block`, not from the lengths before it.
    slots.statistic.length = block.statistic_length;
    slots.data.length = block.data_length;
    throw;
  }
  slots.statistic.length = block.statistic_length;
  slots.data.length = block.data_length;
}

std::u16string IndexWordManage::StatisticBlockRead(int32_t word_id, int32_t read_mode,
                                                   int32_t index_block_number) const {
  return word_index::StatisticBlockRead(index_path_, word_id, read_mode, index_block_number);
}

std::u16string IndexWordManage::DataBlockRead(int32_t read_mode, int32_t index_block_number,
                                              int32_t data_length, int32_t start_position,
                                              int32_t finish_position) const {
  return word_index::DataBlockRead(index_path_, read_mode, index_block_number, data_length,
                                   start_position, finish_position);
}

void IndexWordManage::IndexFileDelete(int32_t index_block_number, std::u16string_view file_suffix) {
  // Only the suffix needs checking, since the rest of the name is a number and a dot.
  indexstore::CheckNamePart(file_suffix);
  std::u16string name = IntegerText(index_block_number);
  name += u'.';
  name += file_suffix;
  indexstore::DeleteIndexFile(index_path_, name);
}

namespace {

// One file written through a buffer: writes that follow each other in the file gather into one
// run that reaches the file in one write (at the latest once it holds kRunBytes). A write past
// the end of the file close behind the run joins it with the zero bytes between, which are
// what the file would hold there anyway; any other write first sends the run on.
class BufferedFile {
 public:
  static constexpr size_t kRunBytes = size_t{1} << 20;
  // Bounds the zeros buffered for one gap; past a wider gap a new run is started at the write's
  // own offset.
  static constexpr int64_t kLargestGap = 4096;

  explicit BufferedFile(const std::string& path)
      : file_(record_file::OpenForWriting(path)), length_(record_file::FileLength(file_.get())) {}

  // The file's length with what is buffered.
  int64_t& length() { return length_; }

  // Bytes in the run reach the file through Flush alone; destroying the object doesn't write them.
  void Write(int64_t offset, std::string_view bytes) {
    const int64_t run_end = run_offset_ + static_cast<int64_t>(run_.size());
    if (!run_.empty() && offset == run_end) {
      run_.append(bytes);
    } else if (!run_.empty() && run_end == length_ && offset > length_ &&
               offset - length_ <= kLargestGap) {
      // Zeros may stand in for the gap because the run ends exactly at the file's end, so no
      // existing bytes lie between. With length 1000 and a write of 128 bytes at 1128, 128 zeros
      // are added and the length becomes 1256.
      run_.append(static_cast<size_t>(offset - length_), '\0');
      run_.append(bytes);
    } else {
      // The old run goes out before the new one starts, so where the two overlap the later bytes
      // win.
      Flush();
      run_offset_ = offset;
      run_.assign(bytes);
    }
    // A rewrite inside the file leaves the length alone, hence the maximum.
    length_ = std::max(length_, offset + static_cast<int64_t>(bytes.size()));
    if (run_.size() >= kRunBytes) Flush();
  }

  void Flush() {
    if (run_.empty()) return;
    record_file::WriteAt(file_.get(), run_offset_, run_.data(), run_.size());
    // Cleared after the write, so if WriteAt throws the run is kept and another Flush repeats it
    // at the same offset.
    run_.clear();
  }

 private:
  // Must be declared before `length_`, whose initializer measures this descriptor.
  record_file::FileDescriptor file_;
  int64_t length_;
  int64_t run_offset_ = 0;
  std::string run_;
};

}  // namespace

// What AppendWordTo writes through. The two references point into the members above them, so they
// must come after those members, and the struct has to stay where it was built.
struct IndexBlockBuilder::Files {
  BufferedFile statistic;
  BufferedFile data;
  int64_t& data_length = data.length();
  int64_t& statistic_length = statistic.length();

  void WriteData(int64_t offset, std::string_view bytes) { data.Write(offset, bytes); }
  void WriteStatistic(int64_t offset, std::string_view bytes) { statistic.Write(offset, bytes); }
};

IndexBlockBuilder::IndexBlockBuilder(std::u16string_view index_path, int32_t read_mode,
                                     int32_t index_block_number)
    : files_(new Files{
          BufferedFile(word_index::StatisticFilePath(index_path, read_mode, index_block_number)),
          BufferedFile(word_index::DataFilePath(index_path, read_mode, index_block_number))}) {}

IndexBlockBuilder::~IndexBlockBuilder() = default;

// The list and the word number are checked before anything is buffered. False means the data file
// is full; every other outcome returns true.
bool IndexBlockBuilder::IndexBlockWrite(int32_t word_id, std::u16string_view doc_list,
                                        int32_t total, int32_t high_id, int32_t low_id) {
  const std::string posting = indexstore::InvertedBytes(doc_list);
  if (!record_file::IsRecordNumber(word_id)) throw Error(ErrorNumber::kBadRecordNumber);
  return word_index::AppendWordTo(*files_, word_id, posting, total, high_id, low_id) !=
         word_index::AppendOutcome::kDataFileFull;
}

// Sends out the runs still shorter than kRunBytes. The destructor doesn't do this, so call it
// after the last word; the files stay open.
void IndexBlockBuilder::Finish() {
  files_->statistic.Flush();
  files_->data.Flush();
}

}  // namespace trovano
