#pragma once
// trovano::Error: every failure of the libraries, carrying the automation error number.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace trovano {

// Automation error numbers used by the libraries.
enum class ErrorNumber : int32_t {
  kInvalidArgument = 5,           // invalid procedure call or argument
  kOverflow = 6,                  // overflow
  kSubscriptOutOfRange = 9,       // subscript out of range
  kTypeMismatch = 13,             // type mismatch
  kOutOfStackSpace = 28,          // out of stack space (a pattern ran past its resource limits)
  kBadFileNameOrNumber = 52,      // bad file name or number
  kFileNotFound = 53,             // file not found
  kFileAlreadyOpen = 55,          // file already open
  kBadRecordNumber = 63,          // bad record number
  kPathFileAccess = 75,           // path/file access error
  kPathNotFound = 76,             // path not found
  kObjectNotSet = 91,             // object variable not set
  kCannotCreateObject = 429,      // can't create object (unknown ProgID)
  kWrongNumberOfArguments = 450,  // wrong number of arguments
};

// The usual description of an error number ("Overflow", "Subscript out of range", ...).
const char* DefaultDescription(int32_t number);

// Visible from every shared object so that one library's throw is caught by another's catch.
class __attribute__((visibility("default"))) Error : public std::runtime_error {
 public:
  // The description defaults to the usual text of the number.
  explicit Error(ErrorNumber number);
  Error(ErrorNumber number, const std::string& description);
  Error(int32_t number, const std::string& description);

  int32_t number() const noexcept { return number_; }
  const char* description() const noexcept { return what(); }

 private:
  int32_t number_;
};

}  // namespace trovano
