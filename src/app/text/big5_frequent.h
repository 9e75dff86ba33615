#pragma once
// Big5's frequently used characters (lead bytes 0xA4 to 0xC6: 5,401 characters), as UTF-16
// code units in ascending order: the characters traditional Chinese text commonly writes,
// among them simplified forms such as 台 and 表 that traditional text writes as its own.
// Generated at build time from glibc iconv (big5_frequent_generator.cpp) and compiled in as
// constant data, so no program converts them at start.

#include <array>
#include <cstddef>

namespace trovano::host {

inline constexpr std::size_t kBig5FrequentCount = 5401;
const std::array<char16_t, kBig5FrequentCount>& Big5FrequentCharacters();

}  // namespace trovano::host
