/*
 * Gives each failure its number and its text. Both constructors that take the enum turn it into
 * its int32_t value and delegate to the last one, which hands the text to std::runtime_error and
 * keeps the number beside it.
 */
#include "shared/error.h"

namespace trovano {

// Returns string literals, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char* DefaultDescription(int32_t number) {
  switch (number) {
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 9:
      return "Subscript out of range";
    case 13:
      return "Type mismatch";
    case 28:
      return "Out of stack space";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 55:
      return "File already open";
    case 63:
      return "Bad record number";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable not set";
    case 429:
      return "Can't create object";
    case 450:
      return "Wrong number of arguments or invalid property assignment";
    // A number without its own case, say 7, still gets a non-null text.
    default:
      return "Application-defined or object-defined error";
  }
}

Error::Error(ErrorNumber number)
    : Error(static_cast<int32_t>(number), DefaultDescription(static_cast<int32_t>(number))) {}

Error::Error(ErrorNumber number, const std::string& description)
    : Error(static_cast<int32_t>(number), description) {}

Error::Error(int32_t number, const std::string& description)
    : std::runtime_error(description), number_(number) {}

}  // namespace trovano
