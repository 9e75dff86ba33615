/*
 * Deletes one index file unless a write slot holds it; checking name parts is a separate call.
 */
#include "indexstore/index_file_delete.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "indexstore/write_slots.h"
#include "shared/error.h"
#include "shared/word_index_format.h"

namespace trovano::indexstore {

void CheckNamePart(std::u16string_view part) {
  // Length 3 keeps the NUL in the set; a plain literal would stop before it.
  const bool escapes =
      part.find_first_of(std::u16string_view(u"/\\\0", 3)) != std::u16string_view::npos ||
      part.find(u"..") != std::u16string_view::npos;
  if (escapes) throw Error(ErrorNumber::kInvalidArgument, "index file name part not allowed");
}

void DeleteIndexFile(std::u16string_view directory, std::u16string_view name) {
  const std::string path = record_file::FilePath(directory, name);
  // Must come before unlink, which succeeds even on an open file.
  if (IsHeldInWriteSlot(path)) throw Error(ErrorNumber::kFileAlreadyOpen);
  if (::unlink(path.c_str()) == 0) return;
  // A file already absent counts as deleted.
  if (errno == ENOENT || errno == ENOTDIR) return;
  throw Error(ErrorNumber::kPathFileAccess,
              std::string("cannot delete index file: ") + std::strerror(errno));
}

}  // namespace trovano::indexstore
