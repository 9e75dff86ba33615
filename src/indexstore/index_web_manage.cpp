#include "indexstore/index_web_manage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "indexstore/code_page_bytes.h"
#include "indexstore/index_file_delete.h"
#include "indexstore/write_slots.h"
#include "shared/error.h"
#include "shared/identifier_codes.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano {
namespace {

using record_file::FileDescriptor;
using record_file::IsRecordNumber;
using record_file::kFileSizeLimit;
using record_file::kSlotBytes;
using record_file::LoadInt32;
using record_file::SlotOffset;
using record_file::StoreInt32;

// Byte layout of the hash record slot: three int32 fields, a 16-bit length, the hash code.
constexpr size_t kHashLengthOffset = 12;
constexpr size_t kHashCodeOffset = 14;
constexpr size_t kMaxHashCodeBytes = kSlotBytes - kHashCodeOffset;  // 114

std::u16string NumberedName(std::u16string_view prefix, int32_t number,
                            std::u16string_view extension) {
  std::u16string name(prefix);
  name += IntegerText(number);
  name += extension;
  return name;
}

std::string CounterFilePath(std::u16string_view index_path) {
  return record_file::FilePath(index_path, u"hash_0.hts");
}
std::string HashFilePath(std::u16string_view index_path, int32_t web_id) {
  return record_file::FilePath(index_path, NumberedName(u"hash_", web_id, u".htd"));
}
std::string CacheRecordFilePath(std::u16string_view index_path, int32_t block) {
  return record_file::FilePath(index_path, NumberedName(u"cache_", block, u".cps"));
}
std::string CacheDataFilePath(std::u16string_view index_path, int32_t block) {
  return record_file::FilePath(index_path, NumberedName(u"cache_", block, u".cpd"));
}

void CheckRecordNumber(int64_t number) {
  if (number < 1 || number > record_file::kMaxRecordNumber) {
    throw Error(ErrorNumber::kBadRecordNumber);
  }
}

record_file::Slot ReadSlot(int fd, int32_t number) {
  record_file::Slot slot;
  record_file::ReadZeroFilled(fd, SlotOffset(number), slot.data(), slot.size());
  return slot;
}

// The text of `page_id` from a cache block, through `block`, which reads the block's two files
// as descriptors or mappings do: `block.Slot(page_id)` the page's slot of the record file,
// `block.OpenData()` whether the data file exists (opened only once the page's slot holds a
// text), `block.ReadRange(offset, length, bytes)` a range of it. A bad page identifier ->
// Error 63; absent or garbled -> "".
template <typename Block>
std::u16string ReadCachedText(Block& block, int32_t page_id) {
  CheckRecordNumber(page_id);
  const record_file::Slot slot = block.Slot(page_id);
  if (LoadInt32(&slot[0]) == 0) return {};
  const int32_t data_length = LoadInt32(&slot[4]);
  const int32_t start_position = LoadInt32(&slot[8]);

  if (!block.OpenData()) return {};
  // An empty text reads back empty; a garbled range (negative length, position before the
  // first byte, past the end of the file) reads as absent.
  if (data_length <= 0 || start_position <= 0) return {};
  std::string bytes;
  if (!block.ReadRange(int64_t{start_position} - 1, data_length, bytes)) return {};
  return FromCodePage(bytes);
}

// RecordCount of the counter slot; a slot whose WebID field is 0 counts nothing.
int32_t RecordCountOf(const record_file::Slot& counter) {
  return LoadInt32(&counter[0]) == 0 ? 0 : LoadInt32(&counter[4]);
}

// Writes zeros over the site's counter slot when the counter file holds it (in whole or in
// part); a missing file or a slot past its end already counts nothing and stays so.
void ClearCounterSlot(const std::string& path, int32_t web_id) {
  if (!record_file::OpenForReading(path)) return;
  const FileDescriptor counter = record_file::OpenForWriting(path);
  if (record_file::FileLength(counter.get()) <= SlotOffset(web_id)) return;
  const record_file::Slot zeros{};
  record_file::WriteAt(counter.get(), SlotOffset(web_id), zeros.data(), zeros.size());
}

// A file open for writing with its length: measured once at opening, then followed through
// the writes (one writer per file), so a writer that keeps it open never measures it again.
using MeasuredFile = indexstore::WriteSlot;

MeasuredFile OpenMeasured(const std::string& path) {
  MeasuredFile file;
  indexstore::OpenSlot(file, path);
  return file;
}

// Writes the slot; a write that fails (a full disk) cuts the file back to its old length, so
// no partly written record is left past the old end.
void WriteSlot(MeasuredFile& file, int32_t number, const record_file::Slot& slot) {
  record_file::WriteAtFollowingLength(file.file.get(), SlotOffset(number), slot.data(), slot.size(),
                                      file.length);
}

// The record id of the site's next hash record, from its counter slot; Error 63 when the site
// has no room left.
int32_t NextRecordId(const record_file::Slot& counter_slot) {
  const int64_t record_id = int64_t{RecordCountOf(counter_slot)} + 1;
  CheckRecordNumber(record_id);
  return static_cast<int32_t>(record_id);
}

// Appends record `record_id` to the site's hash file and counts it in `counter_slot` and in
// the counter file; nothing is written when either file would reach the size limit.
void AppendHashRecord(MeasuredFile& counter, record_file::Slot& counter_slot, MeasuredFile& hash,
                      int32_t web_id, int32_t record_id, int32_t page_id, int32_t url_length,
                      const std::string& hash_code) {
  if (counter.length + 1 >= kFileSizeLimit || hash.length + 1 >= kFileSizeLimit) return;
  // The record first, then the count that takes it in: a failure between the two leaves a
  // record past the count, which the next write of the site overwrites.
  record_file::Slot record{};
  StoreInt32(&record[0], record_id);
  StoreInt32(&record[4], page_id);
  StoreInt32(&record[8], url_length);
  record[kHashLengthOffset] = static_cast<unsigned char>(hash_code.size());
  record[kHashLengthOffset + 1] = static_cast<unsigned char>(hash_code.size() >> 8);
  std::memcpy(&record[kHashCodeOffset], hash_code.data(), hash_code.size());
  WriteSlot(hash, record_id, record);

  counter_slot.fill(0);
  StoreInt32(&counter_slot[0], web_id);
  StoreInt32(&counter_slot[4], record_id);
  WriteSlot(counter, web_id, counter_slot);
}

// False when a text of `bytes` would take the cache data file to the size limit: it is then
// not stored.
bool CachedTextFits(const MeasuredFile& data, const std::string& bytes) {
  return data.length + 1 + static_cast<int64_t>(bytes.size()) < kFileSizeLimit;
}

// Appends the page's text to the block's data file and points the page's slot at it.
void AppendCachedText(MeasuredFile& data, MeasuredFile& record, int32_t page_id,
                      const std::string& bytes) {
  const int64_t start_position = data.length + 1;
  const int64_t finish_position = start_position + static_cast<int64_t>(bytes.size());
  // The text first, then the slot that points at it: a failure leaves no slot pointing at
  // missing bytes, at most text that no slot points at.
  record_file::WriteAtFollowingLength(data.file.get(), start_position - 1, bytes.data(),
                                      bytes.size(), data.length);
  record_file::Slot slot{};
  StoreInt32(&slot[0], page_id);
  StoreInt32(&slot[4], static_cast<int32_t>(bytes.size()));
  StoreInt32(&slot[8], static_cast<int32_t>(start_position));
  StoreInt32(&slot[12], static_cast<int32_t>(finish_position));
  WriteSlot(record, page_id, slot);
}

}  // namespace

IndexWebManage::IndexWebManage() {
  Class_Initialize();
}

void IndexWebManage::Class_Initialize() {}
void IndexWebManage::Class_Terminate() {}

void IndexWebManage::Config(std::u16string_view index_path) {
  index_path_ = index_path;
}

std::u16string IndexWebManage::Base10To62(int32_t number) const {
  return trovano::Base10To62(number);
}
int32_t IndexWebManage::Base62To10(std::u16string_view code) const {
  return trovano::Base62To10(code);
}
std::u16string IndexWebManage::URLHashCode(std::u16string_view url) const {
  return trovano::URLHashCode(url);
}

// ---- Page hash table ----------------------------------------------------------------------

int32_t IndexWebManage::HashRecordTotal(int32_t web_id) const {
  const FileDescriptor counter = record_file::OpenForReading(CounterFilePath(index_path_));
  if (!counter) return 0;
  CheckRecordNumber(web_id);
  return RecordCountOf(ReadSlot(counter.get(), web_id));
}

void IndexWebManage::HashRecordWrite(int32_t web_id, int32_t page_id, std::u16string_view url) {
  // Everything that can fail on the arguments is settled before the first file is touched.
  CheckRecordNumber(web_id);
  const std::string hash_code = ToCodePage(trovano::URLHashCode(url));
  const auto url_length = static_cast<int32_t>(std::min<size_t>(url.size(), INT32_MAX));

  MeasuredFile counter = OpenMeasured(CounterFilePath(index_path_));
  record_file::Slot counter_slot = ReadSlot(counter.file.get(), web_id);
  const int32_t record_id = NextRecordId(counter_slot);
  MeasuredFile hash = OpenMeasured(HashFilePath(index_path_, web_id));
  AppendHashRecord(counter, counter_slot, hash, web_id, record_id, page_id, url_length, hash_code);
}

std::u16string IndexWebManage::HashRecordRead(int32_t web_id, int32_t record_id) const {
  const FileDescriptor hash_file = record_file::OpenForReading(HashFilePath(index_path_, web_id));
  if (!hash_file) return {};
  CheckRecordNumber(web_id);
  CheckRecordNumber(record_id);
  const record_file::Slot slot = ReadSlot(hash_file.get(), record_id);
  if (LoadInt32(&slot[0]) == 0) return {};
  const size_t hash_length = slot[kHashLengthOffset] | size_t{slot[kHashLengthOffset + 1]} << 8;
  if (hash_length > kMaxHashCodeBytes) return {};  // a garbled slot reads as absent
  std::u16string text = IntegerText(LoadInt32(&slot[4]));
  text += u' ';
  text += IntegerText(LoadInt32(&slot[8]));
  text += u' ';
  text += FromCodePage(
      std::string_view(reinterpret_cast<const char*>(&slot[kHashCodeOffset]), hash_length));
  return text;
}

void IndexWebManage::HashRecordsClear(int32_t web_id) {
  CheckRecordNumber(web_id);
  // The count first, then the records: a site whose count is zero reads as having none,
  // whatever its hash file still holds.
  ClearCounterSlot(CounterFilePath(index_path_), web_id);
  indexstore::DeleteIndexFile(index_path_, NumberedName(u"hash_", web_id, u".htd"));
}

// ---- Page cache ---------------------------------------------------------------------------

void IndexWebManage::DataCacheBlockWrite(int32_t page_id, std::u16string_view data,
                                         int32_t index_block_number) {
  CheckRecordNumber(page_id);
  const std::string bytes = indexstore::CodePageBytes(data);

  MeasuredFile data_file = OpenMeasured(CacheDataFilePath(index_path_, index_block_number));
  if (!CachedTextFits(data_file, bytes)) return;
  // Open the record file before appending, so a failure to open it leaves no stray bytes.
  MeasuredFile record = OpenMeasured(CacheRecordFilePath(index_path_, index_block_number));
  AppendCachedText(data_file, record, page_id, bytes);
}

std::u16string IndexWebManage::DataCacheBlockRead(int32_t page_id,
                                                  int32_t index_block_number) const {
  // The block's files as descriptors, opened for this one read.
  struct DescriptorBlock {
    const std::u16string& index_path;
    int32_t number;
    FileDescriptor record;
    FileDescriptor data;
    record_file::Slot Slot(int32_t page) { return ReadSlot(record.get(), page); }
    bool OpenData() {
      data = record_file::OpenForReading(CacheDataFilePath(index_path, number));
      return data.is_open();
    }
    bool ReadRange(int64_t offset, int32_t length, std::string& out) {
      return record_file::ReadRange(data.get(), offset, length, out);
    }
  };
  DescriptorBlock block{
      index_path_,
      index_block_number,
      record_file::OpenForReading(CacheRecordFilePath(index_path_, index_block_number)),
      {}};
  if (!block.record) return {};
  return ReadCachedText(block, page_id);
}

// The writer's open files: the counter file with the sites' counter slots as last written,
// each site's hash file, and each cache block's data and record files.
struct IndexWebWriter::Files {
  std::optional<MeasuredFile> counter;
  std::unordered_map<int32_t, record_file::Slot> counter_slots;
  std::unordered_map<int32_t, MeasuredFile> hash_files;
  struct CacheBlock {
    std::optional<MeasuredFile> data;
    std::optional<MeasuredFile> record;  // opened once a text fits, as the per-call writer does
  };
  std::unordered_map<int32_t, CacheBlock> cache_blocks;
};

IndexWebWriter::IndexWebWriter(std::u16string_view index_path)
    : index_path_(index_path), files_(std::make_unique<Files>()) {}
IndexWebWriter::~IndexWebWriter() = default;

void IndexWebWriter::HashRecordWrite(int32_t web_id, int32_t page_id, std::u16string_view url) {
  CheckRecordNumber(web_id);
  const std::string hash_code = ToCodePage(trovano::URLHashCode(url));
  const auto url_length = static_cast<int32_t>(std::min<size_t>(url.size(), INT32_MAX));

  Files& files = *files_;
  if (!files.counter) files.counter = OpenMeasured(CounterFilePath(index_path_));
  auto slot = files.counter_slots.find(web_id);
  if (slot == files.counter_slots.end()) {
    if (files.counter_slots.size() >= kMaxOpenFiles) files.counter_slots.clear();
    slot = files.counter_slots.emplace(web_id, ReadSlot(files.counter->file.get(), web_id)).first;
  }
  const int32_t record_id = NextRecordId(slot->second);
  auto hash = files.hash_files.find(web_id);
  if (hash == files.hash_files.end()) {
    if (files.hash_files.size() >= kMaxOpenFiles) files.hash_files.clear();
    hash = files.hash_files.emplace(web_id, OpenMeasured(HashFilePath(index_path_, web_id))).first;
  }
  try {
    AppendHashRecord(*files.counter, slot->second, hash->second, web_id, record_id, page_id,
                     url_length, hash_code);
  } catch (...) {
    // The counter slot may be half written: it is read from the file again.
    files.counter_slots.erase(web_id);
    throw;
  }
}

void IndexWebWriter::DataCacheBlockWrite(int32_t page_id, std::u16string_view data,
                                         int32_t index_block_number) {
  CheckRecordNumber(page_id);
  const std::string bytes = indexstore::CodePageBytes(data);

  Files& files = *files_;
  auto block = files.cache_blocks.find(index_block_number);
  if (block == files.cache_blocks.end()) {
    if (files.cache_blocks.size() >= kMaxOpenFiles) files.cache_blocks.clear();
    block = files.cache_blocks.emplace(index_block_number, Files::CacheBlock{}).first;
  }
  Files::CacheBlock& cache = block->second;
  if (!cache.data) cache.data = OpenMeasured(CacheDataFilePath(index_path_, index_block_number));
  if (!CachedTextFits(*cache.data, bytes)) return;
  if (!cache.record) {
    cache.record = OpenMeasured(CacheRecordFilePath(index_path_, index_block_number));
  }
  AppendCachedText(*cache.data, *cache.record, page_id, bytes);
}

// The block's files as mappings, kept from call to call.
struct DataCacheReader::OpenBlock {
  const std::u16string* index_path;
  int32_t number;
  record_file::MappedFile record;
  record_file::MappedFile data;  // opened at the first text read from the block

  record_file::Slot Slot(int32_t page) {
    record_file::Slot slot;
    record.ReadZeroFilled(SlotOffset(page), slot.data(), slot.size());
    return slot;
  }
  bool OpenData() {
    if (!data) {
      data = record_file::MappedFile(
          record_file::OpenForReading(CacheDataFilePath(*index_path, number)));
    }
    return data.is_open();
  }
  bool ReadRange(int64_t offset, int32_t length, std::string& out) {
    return data.ReadRange(offset, length, out);
  }
};

DataCacheReader::DataCacheReader(std::u16string_view index_path) : index_path_(index_path) {}
DataCacheReader::~DataCacheReader() = default;

std::u16string DataCacheReader::Read(int32_t page_id, int32_t index_block_number) {
  auto block = blocks_.find(index_block_number);
  if (block == blocks_.end()) {
    FileDescriptor record_file_fd =
        record_file::OpenForReading(CacheRecordFilePath(index_path_, index_block_number));
    // A missing file is not remembered: a crawl may create it before the next call.
    if (!record_file_fd) return {};
    if (blocks_.size() >= kMaxOpenBlocks) blocks_.clear();
    block = blocks_
                .emplace(index_block_number, std::make_unique<OpenBlock>(OpenBlock{
                                                 &index_path_,
                                                 index_block_number,
                                                 record_file::MappedFile(std::move(record_file_fd)),
                                                 {}}))
                .first;
  }
  return ReadCachedText(*block->second, page_id);
}

void IndexWebManage::IndexFileDelete(std::u16string_view file_type, int32_t file_number,
                                     std::u16string_view file_suffix) {
  indexstore::CheckNamePart(file_type);
  indexstore::CheckNamePart(file_suffix);
  std::u16string name(file_type);
  name += u'_';
  name += IntegerText(file_number);
  name += u'.';
  name += file_suffix;
  indexstore::DeleteIndexFile(index_path_, name);
}

}  // namespace trovano
