#pragma once
// An index directory written through the real writers (a word index block, one site's page
// hash table, a page cache block), with tools that damage its files and a snapshot of every
// reader's answer, so a fault test is: write, damage, compare the answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "indexstore/index_web_manage.h"
#include "indexstore/index_word_manage.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::robustness {

namespace fs = std::filesystem;

constexpr size_t kSlotBytes = 128;
constexpr int32_t kWords = 12;  // word, page and hash record numbers 1 .. kWords
// Every file of the index, in the order the snapshot reads them.
inline const std::vector<std::string> kIndexFiles = {"1.cws",      "1.cwd",       "hash_0.hts",
                                                     "hash_1.htd", "cache_1.cps", "cache_1.cpd"};

// Numbers a reader or writer may fail with over damaged files.
inline bool IsExpectedError(int32_t number) {
  static const std::set<int32_t> kNumbers = {5, 6, 9, 52, 63, 75};
  return kNumbers.count(number) > 0;
}

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A posting list of `count` codes, long enough that the data files span several kilobytes.
inline std::u16string PostingList(int32_t word, int32_t count) {
  IndexWordManage codes;
  std::u16string list;
  for (int32_t i = 1; i <= count; ++i) list += codes.Base10To62(word * 1000 + i) + u',';
  return list;
}

inline std::u16string PageText(int32_t page) {
  std::u16string text = u"第" + IntegerText(page) + u"页 page text ";
  for (int32_t i = 0; i < page * 20; ++i) text += u"内容";
  return text;
}

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() /
           ("robustness-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::u16string IndexPath() const { return FromUtf8(dir_.string() + "/"); }
  fs::path PathOf(const std::string& name) const { return dir_ / name; }

  // kWords words, hash records and cached pages through the writers.
  void WriteIndex() const {
    IndexWordManage words;
    words.Config(IndexPath());
    words.StatisticFileOpen(1, 1);
    words.DataFileOpen(1, 1);
    for (int32_t word = 1; word <= kWords; ++word) {
      words.IndexBlockWrite(word, PostingList(word, word * 7), word * 7, word, 1, 1, 1);
    }
    words.StatisticFileClose();
    words.DataFileClose();
    IndexWebManage web;
    web.Config(IndexPath());
    for (int32_t page = 1; page <= kWords; ++page) {
      web.HashRecordWrite(1, page, u"http://example.com/page" + IntegerText(page) + u".htm");
      web.DataCacheBlockWrite(page, PageText(page), 1);
    }
  }

  // Every reader's answer over records 0 .. `last_id`, one entry per call: the text, or
  // "E<number>".
  std::vector<std::u16string> Snapshot(int32_t last_id = kWords + 2) const {
    IndexWordManage words;
    IndexWebManage web;
    words.Config(IndexPath());
    web.Config(IndexPath());
    std::vector<std::u16string> answers;
    auto answer = [&](auto call) {
      try {
        answers.push_back(call());
      } catch (const Error& error) {
        EXPECT_TRUE(IsExpectedError(error.number())) << error.number() << " " << error.what();
        answers.push_back(u"E" + IntegerText(error.number()));
      }
    };
    for (int32_t id = 0; id <= last_id; ++id) {
      answer([&] {
        const std::u16string record = words.StatisticBlockRead(id, 1, 1);
        const auto fields = SplitView(record, u' ');
        if (fields.size() != 6) return record;
        return record + u"|" +
               words.DataBlockRead(1, 1, ParseInteger(fields[3]), ParseInteger(fields[4]),
                                   ParseInteger(fields[5]));
      });
      answer([&] { return IntegerText(web.HashRecordTotal(id)); });
      answer([&] { return web.HashRecordRead(1, id); });
      answer([&] { return web.DataCacheBlockRead(id, 1); });
    }
    return answers;
  }

  void Truncate(const std::string& name, uintmax_t size) const {
    fs::resize_file(PathOf(name), size);
  }
  void Overwrite(const std::string& name, size_t offset, const std::string& bytes) const {
    std::string all = ReadAll(PathOf(name));
    if (offset >= all.size()) return;
    all.replace(offset, std::min(bytes.size(), all.size() - offset), bytes);
    WriteAll(PathOf(name), all);
  }
  void ZeroSlot(const std::string& name, size_t slot) const {
    Overwrite(name, slot * kSlotBytes, std::string(kSlotBytes, '\0'));
  }
  void GarbleSlot(const std::string& name, size_t slot, std::mt19937& random) const {
    std::string bytes(kSlotBytes, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    Overwrite(name, slot * kSlotBytes, bytes);
  }

  fs::path dir_;
};

}  // namespace trovano::robustness
