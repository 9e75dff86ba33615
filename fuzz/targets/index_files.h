#pragma once
// The index store targets: fuzz bytes laid out as index files in a scratch directory, and the
// error numbers a reader or writer may answer over damaged files.
#include <set>
#include <vector>

#include "fuzz_common.h"

namespace trovano::fuzz {

// The input cut at each 0xFF byte into `count` parts (the last takes the rest; missing parts
// are empty).
inline std::vector<std::string_view> Parts(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string_view> parts;
  std::string_view rest = AsChars(data, size);
  while (parts.size() + 1 < count) {
    const size_t cut = rest.find('\xFF');
    if (cut == std::string_view::npos) break;
    parts.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  parts.push_back(rest);
  parts.resize(count);
  return parts;
}

// A fresh index directory holding the given files.
inline std::u16string IndexWith(
    std::initializer_list<std::pair<const char*, std::string_view>> files) {
  const std::filesystem::path dir = ScratchDirectory() / "index";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : files) WriteFile(dir / name, bytes);
  return FromUtf8(dir.string() + "/");
}

// Invalid argument, overflow, subscript out of range (a length of 0 or less), bad file name or
// number, bad record number, path/file access: the answers a store
// call may give over damaged files besides "absent".
inline void CheckStoreError(const Error& error) {
  static const std::set<int32_t> kNumbers = {5, 6, 9, 52, 63, 75};
  if (kNumbers.count(error.number()) == 0) {
    std::fprintf(stderr, "unexpected error %d: %s\n", error.number(), error.what());
    Fail("a store call failed with an unexpected error");
  }
}

inline std::vector<int32_t> Fields(std::u16string_view record) {
  std::vector<int32_t> fields;
  for (std::u16string_view field : SplitView(record, u' ')) fields.push_back(ParseInteger(field));
  return fields;
}

}  // namespace trovano::fuzz
