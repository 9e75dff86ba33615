#include "indexstore/index_word_manage.h"

#include <charconv>

#include "indexstore/index_file_delete.h"
#include "indexstore/inverted.h"
#include "indexstore/write_slots.h"
#include "shared/error.h"
#include "shared/identifier_codes.h"
#include "shared/text.h"
#include "shared/word_index_format.h"

namespace trovano {

namespace indexstore {

std::string InvertedBytes(std::u16string_view list) {
  if (list.empty()) throw Error(ErrorNumber::kInvalidArgument, "empty page code list");
  size_t end = list.rfind(u',');  // the element after the last comma is dropped
  if (end == std::u16string_view::npos) return {};

  size_t codes = 0;
  for (char16_t c : list.substr(0, end + 1)) codes += c == u',';
  std::string posting;
  posting.resize(codes * 11);
  char* out = posting.data();
  char* const limit = posting.data() + posting.size();
  // Walk the elements from the last to the first: each ends at `end` (a comma).
  while (true) {
    const size_t comma_before = end == 0 ? std::u16string_view::npos : list.rfind(u',', end - 1);
    const size_t begin = comma_before == std::u16string_view::npos ? 0 : comma_before + 1;
    const int32_t value = Base62To10(list.substr(begin, end - begin));
    out = std::to_chars(out, limit, value).ptr;
    *out++ = ',';
    if (comma_before == std::u16string_view::npos) break;
    end = comma_before;
  }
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
  indexstore::CheckNamePart(file_suffix);
  std::u16string name = IntegerText(index_block_number);
  name += u'.';
  name += file_suffix;
  indexstore::DeleteIndexFile(index_path_, name);
}

}  // namespace trovano
