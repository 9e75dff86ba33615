#pragma once
// Deletion of one index file by name parts that come from the caller.

#include <cstdint>
#include <string_view>

namespace trovano::indexstore {

// Fails with Error 5 when `part` could make a file name point outside the index directory:
// it holds "/", "\", a NUL or "..".
void CheckNamePart(std::u16string_view part);

// Deletes `directory` + "/" + `name` if it exists; a missing file (or directory) is no error.
// A file held open in a write slot is refused with Error 55 and stays; any other failure to
// delete is Error 75. `name` is taken literally (no wildcard expansion).
void DeleteIndexFile(std::u16string_view directory, std::u16string_view name);

}  // namespace trovano::indexstore
