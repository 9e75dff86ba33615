/*
 * Gives each test a directory of its own and the means to inspect and damage the files in it.
 * SetUp creates the directory under a random name and TearDown removes it with all its contents.
 * The helpers take bare file names and resolve them through PathOf, while IndexPath gives the code
 * under test the same place as UTF-16 text. ErrorOf turns a thrown error into a number that a test
 * can compare.
 */
#pragma once
// A fresh index directory per test, with helpers that read a file's bytes and damage it
// (truncate, zero, overwrite), so each corruption case is a few lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::testing {

using Bytes = std::vector<unsigned char>;

// The 128-byte slot image of little-endian int32 fields followed by zeros.
inline Bytes SlotOf(std::initializer_list<int32_t> fields) {
  // Room for 32 fields of four bytes, which is the most a caller may pass.
  Bytes slot(128, 0);
  size_t at = 0;
  for (int32_t field : fields) {
    const auto v = static_cast<uint32_t>(field);
    // Shifting an unsigned value writes the low byte first on any host: 258 becomes 02 01 00 00
    // and -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) slot[at++] = static_cast<unsigned char>(v >> (8 * i));
  }
  return slot;
}

class IndexFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    // Two random numbers in the name keep tests running at the same time apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("indexstore-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed cleanup does not fail the test.
    std::filesystem::remove_all(dir_, ignored);
  }

  std::u16string IndexPath() const { return FromUtf8(dir_.string()); }
  std::filesystem::path PathOf(const std::string& name) const { return dir_ / name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
  size_t FileCount() const {
    // Does not descend, so a subdirectory counts as one entry.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                             std::filesystem::directory_iterator()));
  }

  Bytes ReadBytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    // A missing file reads as empty, just like an existing file of zero length.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Bytes BytesAt(const std::string& name, size_t offset, size_t count) const {
    const Bytes all = ReadBytes(name);
    // A range past the end gives an empty result, so comparing it with expected bytes fails
    // cleanly.
    if (offset + count > all.size()) return {};
    return Bytes(all.begin() + static_cast<ptrdiff_t>(offset),
                 all.begin() + static_cast<ptrdiff_t>(offset + count));
  }
  std::string Text(const std::string& name) const {
    const Bytes all = ReadBytes(name);
    return std::string(all.begin(), all.end());
  }

  // A size above the current one lengthens the file with zeros.
  void Truncate(const std::string& name, uintmax_t size) const {
    std::filesystem::resize_file(PathOf(name), size);
  }
  void Overwrite(const std::string& name, size_t offset, const Bytes& bytes) const {
    // Opening for both input and output keeps the bytes around the patch. It does not create a
    // missing file, so the file must exist already.
    std::fstream io(PathOf(name), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  }
  void OverwriteInt32(const std::string& name, size_t offset, int32_t value) const {
    Bytes four(4);
    for (int i = 0; i < 4; ++i)
      four[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    Overwrite(name, offset, four);
  }
  void Zero(const std::string& name, size_t offset, size_t count) const {
    Overwrite(name, offset, Bytes(count, 0));
  }
  void WriteFile(const std::string& name, const std::string& content) const {
    // Replaces any earlier content, and binary mode keeps the bytes as given.
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::filesystem::path dir_;
};

// Runs `call` and returns the trovano::Error number it throws, or 0.
template <typename Call>
int32_t ErrorOf(Call&& call) {
  // Only trovano::Error is caught, so any other exception reaches the test framework.
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace trovano::testing
