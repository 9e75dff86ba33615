#pragma once
// The two write slots of the word index: one statistic file and one data file, held open
// between the open and close calls of a write batch. They exist once per process (this
// library is the one shared object that holds them), so a file opened through one
// IndexWordManage object is written and closed through any other.
//
// Not thread-safe: the hosting pages run one write batch at a time.

#include <cstdint>
#include <string>

#include "shared/word_index_format.h"

namespace trovano::indexstore {

struct WriteSlot {
  record_file::FileDescriptor file;
  int64_t length = 0;  // the file's length, kept up to date by the appends
};

struct WriteSlots {
  WriteSlot statistic;
  WriteSlot data;
};

// The process-wide slots.
WriteSlots& ProcessWriteSlots();

// Opens `path` (creating it when missing) into `slot`. An occupied slot fails with Error 55 and
// keeps its file; a failed open leaves the slot empty.
void OpenSlot(WriteSlot& slot, const std::string& path);
// Closes the slot's file; an empty slot stays empty without error.
void CloseSlot(WriteSlot& slot);

// True when `path` names the file that one of the slots holds open.
bool IsHeldInWriteSlot(const std::string& path);

}  // namespace trovano::indexstore
