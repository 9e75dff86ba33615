#pragma once
// Reads a gzip file whole: the benchmark's real pages are stored compressed. For tests and
// benchmarks only.

#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace trovano::test_support {

inline std::string ReadGzipFile(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  std::string bytes;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(n));
  gzclose(file);
  return bytes;
}

}  // namespace trovano::test_support
