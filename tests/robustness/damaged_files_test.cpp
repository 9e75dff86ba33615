// Index files damaged on disk: truncated, zeroed and garbled slots. Every reader answers what it
// answered before for the records the damage did not touch, "absent" for records that are gone,
// and for a damaged record a text or a numbered error, never a crash or a read past a buffer.

#include <climits>
#include <map>

#include "record_file_fixture.h"

namespace trovano::robustness {
namespace {

// Positions of one record's answers in a snapshot.
enum Kind { kWord = 0, kHashTotal = 1, kHashRecord = 2, kCachePage = 3 };
size_t At(int32_t id, Kind kind) {
  return static_cast<size_t>(id) * 4 + kind;
}

struct SlotFile {
  std::string name;
  Kind kind;  // the answers that read its slots
};
const SlotFile kSlotFiles[] = {
    {"1.cws", kWord}, {"hash_1.htd", kHashRecord}, {"cache_1.cps", kCachePage}};

class DamagedFilesTest : public RecordFileTest {
 protected:
  void SetUp() override {
    RecordFileTest::SetUp();
    WriteIndex();
    for (const std::string& name : kIndexFiles) pristine_[name] = ReadAll(PathOf(name));
    base_ = Snapshot();
    for (int32_t id = 1; id <= kWords; ++id) {
      ASSERT_NE(base_[At(id, kWord)].find(u'|'), std::u16string::npos);
      ASSERT_FALSE(base_[At(id, kHashRecord)].empty());
      ASSERT_FALSE(base_[At(id, kCachePage)].empty());
    }
  }
  void Restore() const {
    for (const auto& [name, bytes] : pristine_) WriteAll(PathOf(name), bytes);
  }
  // Every answer except those of `damaged` (record id, kind) is the one before the damage.
  void ExpectOthersUnchanged(const std::vector<std::u16string>& now,
                             const std::set<size_t>& damaged, const std::string& what) const {
    ASSERT_EQ(now.size(), base_.size());
    for (size_t i = 0; i < now.size(); ++i) {
      if (damaged.count(i) == 0) {
        EXPECT_EQ(now[i], base_[i]) << what << " answer " << i;
      }
    }
  }

  std::map<std::string, std::string> pristine_;
  std::vector<std::u16string> base_;
};

TEST_F(DamagedFilesTest, SlotFileCutAtASlotBoundaryLosesExactlyTheSlotsPastTheCut) {
  for (const SlotFile& file : kSlotFiles) {
    for (int32_t kept : {0, 1, 5, kWords - 1}) {
      Restore();
      Truncate(file.name, static_cast<uintmax_t>(kept) * kSlotBytes);
      const auto now = Snapshot();
      std::set<size_t> gone;
      for (int32_t id = kept + 1; id <= kWords; ++id) {
        gone.insert(At(id, file.kind));
        EXPECT_EQ(now[At(id, file.kind)], u"") << file.name << " cut after " << kept;
      }
      ExpectOthersUnchanged(now, gone, file.name + " cut after " + std::to_string(kept));
    }
  }
}

TEST_F(DamagedFilesTest, SlotFileCutInsideASlotTouchesOnlyThatSlot) {
  for (const SlotFile& file : kSlotFiles) {
    for (size_t into : {1, 4, 17, 64, 127}) {
      Restore();
      Truncate(file.name, 3 * kSlotBytes + into);
      const auto now = Snapshot();  // record 4 may read as anything or fail with its number
      std::set<size_t> damaged = {At(4, file.kind)};
      for (int32_t id = 5; id <= kWords; ++id) {
        damaged.insert(At(id, file.kind));
        EXPECT_EQ(now[At(id, file.kind)], u"") << file.name;
      }
      ExpectOthersUnchanged(now, damaged, file.name + " cut inside slot 4");
    }
  }
}

TEST_F(DamagedFilesTest, CounterFileLostReadsAsNoRecords) {
  Truncate("hash_0.hts", 0);
  const auto now = Snapshot();
  std::set<size_t> counts;
  for (int32_t id = 1; id <= kWords + 2; ++id) counts.insert(At(id, kHashTotal));
  for (size_t i : counts) EXPECT_EQ(now[i], u"0");
  ExpectOthersUnchanged(now, counts, "counter file emptied");
}

TEST_F(DamagedFilesTest, DataFileCutReadsAsAbsentPastTheCut) {
  for (const std::string name : {"1.cwd", "cache_1.cpd"}) {
    Restore();
    Truncate(name, pristine_[name].size() / 2);
    const auto now = Snapshot();
    const Kind kind = name == "1.cwd" ? kWord : kCachePage;
    std::set<size_t> damaged;
    for (int32_t id = 1; id <= kWords; ++id) {
      const std::u16string& before = base_[At(id, kind)];
      const std::u16string& after = now[At(id, kind)];
      damaged.insert(At(id, kind));
      if (kind == kCachePage) {
        EXPECT_TRUE(after == before || after.empty()) << name << " page " << id;
      } else {
        // The statistic record stays; its posting text is there whole or absent.
        const std::u16string record = before.substr(0, before.find(u'|') + 1);
        EXPECT_TRUE(after == before || after == record) << name << " word " << id;
      }
    }
    // The last records lie past the cut.
    EXPECT_TRUE(now[At(kWords, kind)].empty() || now[At(kWords, kind)].ends_with(u"|")) << name;
    ExpectOthersUnchanged(now, damaged, name + " cut in half");
  }
}

TEST_F(DamagedFilesTest, ZeroedSlotReadsAsAbsent) {
  for (const SlotFile& file : kSlotFiles) {
    for (int32_t id : {1, 6, kWords}) {
      Restore();
      ZeroSlot(file.name, static_cast<size_t>(id - 1));
      const auto now = Snapshot();
      EXPECT_EQ(now[At(id, file.kind)], u"") << file.name << " slot " << id;
      ExpectOthersUnchanged(now, {At(id, file.kind)}, file.name + " slot zeroed");
    }
  }
}

TEST_F(DamagedFilesTest, ExtremeFieldValuesGiveAnAnswerOrANumberedError) {
  const int32_t values[] = {0, -1, 1, INT_MIN, INT_MAX, 16777215, 16777216, 1 << 30};
  for (const SlotFile& file : kSlotFiles) {
    for (size_t field = 0; field < 8; ++field) {
      for (int32_t value : values) {
        Restore();
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
          bytes[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
        Overwrite(file.name, 2 * kSlotBytes + field * 4, bytes);  // record 3
        const auto now = Snapshot();  // record 3: any text or an expected error number
        ExpectOthersUnchanged(now, {At(3, file.kind)}, file.name);
      }
    }
  }
}

TEST_F(DamagedFilesTest, GarbledSlotsAndDataGiveAnAnswerOrANumberedError) {
  std::mt19937 random(1216);
  for (int round = 0; round < 60; ++round) {
    Restore();
    const SlotFile& file = kSlotFiles[round % 3];
    const int32_t id = static_cast<int32_t>(random() % kWords) + 1;
    GarbleSlot(file.name, static_cast<size_t>(id - 1), random);
    const auto now = Snapshot();
    ExpectOthersUnchanged(now, {At(id, file.kind)}, file.name + " slot garbled");
  }
  for (int round = 0; round < 20; ++round) {
    Restore();
    for (const std::string name : {"1.cwd", "cache_1.cpd", "hash_0.hts"}) {
      std::string bytes(64, '\0');
      for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
      Overwrite(name, random() % pristine_[name].size(), bytes);
    }
    Snapshot();  // any texts; errors only with their numbers
  }
}

}  // namespace
}  // namespace trovano::robustness
