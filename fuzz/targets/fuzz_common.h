#pragma once
// Helpers shared by the fuzz targets: turning fuzz bytes into text, checking invariants, and a
// scratch directory for the targets that read files.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::fuzz {

// Stops the run with a message: libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(condition)                            \
  do {                                                   \
    if (!(condition)) ::trovano::fuzz::Fail(#condition); \
  } while (0)

inline std::string_view AsChars(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Text from bytes in the three ways pages reach the libraries: UTF-8, code page 936, or raw
// 16-bit code units (lone surrogates and all). The first byte picks the way.
inline std::u16string TextOf(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view rest = AsChars(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      return FromUtf8(rest);
    case 1:
      return FromCodePage(rest);
    default: {
      std::u16string units(rest.size() / 2, u'\0');
      for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(rest[2 * i]) |
                                         static_cast<uint8_t>(rest[2 * i + 1]) << 8);
      }
      return units;
    }
  }
}

// Splits the input at the first byte 0xFF (absent: everything goes to the first part).
inline std::pair<std::string_view, std::string_view> SplitInput(const uint8_t* data, size_t size) {
  const std::string_view all = AsChars(data, size);
  const size_t cut = all.find('\xFF');
  if (cut == std::string_view::npos) return {all, {}};
  return {all.substr(0, cut), all.substr(cut + 1)};
}

inline std::u16string TextOf(std::string_view bytes) {
  return TextOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A directory of its own for this process, emptied by the caller as it needs.
inline const std::filesystem::path& ScratchDirectory() {
  static const std::filesystem::path dir = [] {
    auto path =
        std::filesystem::temp_directory_path() / ("trovano-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("trovano-fuzz-" + std::to_string(::getpid())),
          ignored);
    });
    return path;
  }();
  return dir;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace trovano::fuzz
