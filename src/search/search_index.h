#pragma once
// SearchIndex: read-only access to the word index inside the search library.
//
// It reads the statistic records and posting texts that the index store writes, with the same
// two readers, and never creates, changes or deletes a file. Every call opens the one file it
// needs and closes it before returning (also when the read fails); no file stays open between
// calls.
//
// Thread safety: an object is used by one thread at a time; it takes no locks. Its only state
// is the index directory.

#include <cstdint>
#include <string>
#include <string_view>

#include "search/export.h"

namespace trovano {

class QUILLON_API SearchIndex {
 public:
  SearchIndex();
  ~SearchIndex();

  // Do nothing; public for the automation layer.
  void Class_Initialize();
  void Class_Terminate();

  // Stores the index directory (used unchanged as the directory part of every file name).
  // Checks nothing and touches no file.
  void Config(std::u16string_view index_path);

  // "Total HighID LowID DataLength StartPosition FinishPosition" of the word's record in the
  // block's statistic file (".cws" when read_mode is 1, ".iws" otherwise), or "" when the file
  // is missing or the word is absent (never written, or beyond the end of the file).
  // Errors, only when the file exists: word_id of 0 or less -> Error 63; a file that cannot be
  // opened or read -> Error 75.
  std::u16string StatisticBlockRead(int32_t word_id, int32_t read_mode,
                                    int32_t index_block_number) const;

  // The posting text of data_length bytes at the 1-based start_position of the block's data
  // file (".cwd" when read_mode is 1, ".iwd" otherwise), or "" when the file is missing or the
  // bytes run past its end. finish_position is accepted and not used.
  // Errors, only when the file exists: start_position of 0 or less -> Error 63, data_length of
  // 0 or less -> Error 9; a file that cannot be opened or read -> Error 75.
  std::u16string DataBlockRead(int32_t read_mode, int32_t index_block_number, int32_t data_length,
                               int32_t start_position, int32_t finish_position) const;

  const std::u16string& index_path() const { return index_path_; }

 private:
  std::u16string index_path_;
};

}  // namespace trovano
