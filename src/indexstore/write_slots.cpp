/*
 * Opens, closes and looks up files in one shared pair of slots, where a slot counts as occupied
 * while its descriptor is valid.
 */
#include "indexstore/write_slots.h"

#include <sys/stat.h>

#include "shared/error.h"

namespace trovano::indexstore {

WriteSlots& ProcessWriteSlots() {
  static WriteSlots slots;
  return slots;
}

void OpenSlot(WriteSlot& slot, const std::string& path) {
  if (slot.file) throw Error(ErrorNumber::kFileAlreadyOpen);
  // Both results go into locals first, so a throw from either call leaves the slot empty.
  record_file::FileDescriptor file = record_file::OpenForWriting(path);
  const int64_t length = record_file::FileLength(file.get());
  slot.file = std::move(file);
  slot.length = length;
}

void CloseSlot(WriteSlot& slot) {
  slot.file.Close();
  slot.length = 0;
}

namespace {

bool SameFile(const struct stat& named, const WriteSlot& slot) {
  if (!slot.file) return false;
  struct stat held;
  if (::fstat(slot.file.get(), &held) != 0) return false;
  // Device and inode together identify a file, so a hard link or differently spelled path still
  // matches.
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

}  // namespace

bool IsHeldInWriteSlot(const std::string& path) {
  struct stat named;
  if (::stat(path.c_str(), &named) != 0) return false;
  const WriteSlots& slots = ProcessWriteSlots();
  return SameFile(named, slots.statistic) || SameFile(named, slots.data);
}

}  // namespace trovano::indexstore
