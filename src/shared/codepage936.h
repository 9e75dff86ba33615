#pragma once
// The two code page 936 tables. They are generated at build time from glibc iconv ("CP936")
// and compiled in as constant data, so no library builds them at run time and every copy is
// the same bytes (see codepage936_iconv.h for how they are computed).

#include <array>
#include <cstdint>

namespace trovano::detail {

struct CodePage936Tables {
  // UTF-16 unit -> signed character code (63 for "unrepresentable").
  std::array<int16_t, 65536> code_of_unit;
  // Unsigned code (single byte b, or lead*256 + trail) -> UTF-16 unit, 0xFFFF when undefined.
  std::array<char16_t, 65536> unit_of_code;
};

// The tables; constant data, safe from any thread.
const CodePage936Tables& CodePage936();

}  // namespace trovano::detail
