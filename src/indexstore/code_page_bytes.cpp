/*
 * Turns UTF-16 text into code page 936 bytes with one table lookup per unit.
 */
#include "indexstore/code_page_bytes.h"

#include "shared/codepage936.h"

namespace trovano::indexstore {

std::string CodePageBytes(std::u16string_view text) {
  const auto& code_of_unit = detail::CodePage936().code_of_unit;
  std::string bytes(text.size() * 2, '\0');
  char* out = bytes.data();
  for (char16_t c : text) {
    const int32_t code = code_of_unit[c];
    if (code < 0) {  // double-byte: lead * 256 + trail - 65536
      // Code -24136 becomes 41400, 0xA1B8, written as A1 then B8.
      const auto unsigned_code = static_cast<uint32_t>(code + 65536);
      *out++ = static_cast<char>(unsigned_code >> 8);
      *out++ = static_cast<char>(unsigned_code & 0xFF);
    } else {
      *out++ = static_cast<char>(code);
    }
  }
  // Each single-byte unit left one spare byte at the end; cut them off.
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace trovano::indexstore
