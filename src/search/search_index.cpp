/*
 * Forwards each read to the word_index functions, passing the directory that Config stored; it
 * caches no result and catches no error, so failures reach the caller unchanged. Until Config
 * runs, that directory is empty.
 */
#include "search/search_index.h"

#include "shared/word_index_format.h"

namespace trovano {

SearchIndex::SearchIndex() {
  Class_Initialize();
}

SearchIndex::~SearchIndex() {
  Class_Terminate();
}

void SearchIndex::Class_Initialize() {}

void SearchIndex::Class_Terminate() {}

void SearchIndex::Config(std::u16string_view index_path) {
  index_path_ = index_path;
}

std::u16string SearchIndex::StatisticBlockRead(int32_t word_id, int32_t read_mode,
                                               int32_t index_block_number) const {
  return word_index::StatisticBlockRead(index_path_, word_id, read_mode, index_block_number);
}

// The length and positions match the last three fields of StatisticBlockRead's text, so that call
// comes first.
std::u16string SearchIndex::DataBlockRead(int32_t read_mode, int32_t index_block_number,
                                          int32_t data_length, int32_t start_position,
                                          int32_t finish_position) const {
  return word_index::DataBlockRead(index_path_, read_mode, index_block_number, data_length,
                                   start_position, finish_position);
}

}  // namespace trovano
