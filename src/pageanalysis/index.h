#pragma once
// Index: keys for the hosting pages' word tables: the initial letter of a word and the base-62
// identifier codes. Stateless; one object may be used from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace trovano {

class __attribute__((visibility("default"))) Index {
 public:
  Index() { Class_Initialize(); }
  ~Index() { Class_Terminate(); }

  // Do nothing.
  void Class_Initialize() {}
  void Class_Terminate() {}

  // One character from the first character of `Word`: the capital initial letter of a Chinese
  // character in code page 936 B0A1..F351, the character itself for a single-byte character
  // (code 1 and above, case kept), "@" for anything else. An empty `Word` fails with Error 5.
  std::u16string GetPinYin(std::u16string_view Word) const;
  // Base-62 code of `Number` ("" for 0).
  std::u16string Base10To62(int32_t Number) const;
  // Inverse of Base10To62; Error 6 above 2,147,483,647, Error 5 outside the alphabet.
  int32_t Base62To10(std::u16string_view Code) const;
};

}  // namespace trovano
