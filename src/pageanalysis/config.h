#pragma once
// Config: named items of a small settings file, read and changed in place.
//
// The file is text in code page 936, one item per line as "name=value"; lines end in CR LF or
// LF. A line without "=" carries no item and is kept as it is. Names match without regard to
// case after blanks are trimmed from the file's side (the caller's name is taken as passed).
//
// Stateless: every call opens the file, works and closes it, so one object may be used from
// any thread; two Update calls on one file at the same time can lose one of the changes.

#include <string>
#include <string_view>

namespace trovano {

class __attribute__((visibility("default"))) Config {
 public:
  Config() { Class_Initialize(); }
  ~Config() { Class_Terminate(); }

  // Do nothing.
  void Class_Initialize() {}
  void Class_Terminate() {}

  // The value (blanks trimmed) of the first line whose name is `ItemName`; "" when either
  // argument is empty, the file does not exist or no line holds the item.
  // A file that exists but cannot be read fails with Error 75; an invalid path with Error 52.
  std::u16string Read(std::u16string_view FilePath, std::u16string_view ItemName) const;

  // Rewrites every line whose name is `ItemName` as ItemName=ItemValue (exactly as passed),
  // keeps every other line byte for byte, and writes the lines back with CR LF between them
  // and none after the last. An item the file does not hold is not added. Does nothing when
  // `FilePath` or `ItemName` is empty or the file does not exist. Errors as Read; a name or
  // value holding CR or LF fails with Error 5 before the file is touched; a failed write fails
  // with Error 75 (the new contents are complete in memory before the first write).
  void Update(std::u16string_view FilePath, std::u16string_view ItemName,
              std::u16string_view ItemValue) const;
};

}  // namespace trovano
