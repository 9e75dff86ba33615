// The pipeline against its earlier form on the real dictionary: the whole 1 MB mixed text in
// one call (the buffers reused across calls, so twice), each of its lines, the Chinese manual
// pages, and random mixtures of real text cut at odd places. About three seconds in a release
// build: the whole text is the benchmark's input and the only one that takes the reused buffers
// and the kept-word table to their full size.

#include <gtest/gtest.h>

#include <random>

#include "previous_pipeline.h"
#include "segmentation/configure.h"
#include "segmentation/pipeline.h"
#include "shared/text.h"
#include "test_support.h"

namespace trovano::arbel {
namespace {

class AgainstThePreviousPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto system_path = testing::RealSystemPath();
    ASSERT_FALSE(system_path.empty()) << "the dictionary of this build is missing";
    state_.lists = StandardLists();
    ConfigureState(state_, FromUtf8(system_path.string()), LoadLetterFile, LoadTableFile);
    mixed_ = testing::ReadUtf8File(system_path / "corpus" / "mixed.txt");
    manpages_ = testing::ReadUtf8File(system_path / "corpus" / "manpages-zh.txt");
    ASSERT_GE(mixed_.size(), 300000u);
    ASSERT_GE(manpages_.size(), 50000u);
  }

  void ExpectSame(std::u16string_view text) {
    ASSERT_EQ(ToUtf8(Segment(state_, text)), ToUtf8(testing::PreviousSegment(state_, text)))
        << ToUtf8(text.substr(0, 200));
  }

  SegmenterState state_;
  std::u16string mixed_, manpages_;
};

TEST_F(AgainstThePreviousPipeline, TheWholeTextInOneCall) {
  ExpectSame(mixed_);
  ExpectSame(mixed_);  // the second call runs on buffers the first left behind
  ExpectSame(manpages_);
}

TEST_F(AgainstThePreviousPipeline, LineByLine) {
  for (const std::u16string& text : {mixed_, manpages_}) {
    for (const auto& line : Split(text, u'\n')) ExpectSame(line);
  }
}

TEST_F(AgainstThePreviousPipeline, PiecesCutAnywhere) {
  std::mt19937 random(5);
  const std::u16string text = mixed_ + manpages_;
  for (int round = 0; round < 3000; ++round) {
    const size_t start = random() % text.size();
    ExpectSame(std::u16string_view(text).substr(start, random() % 300));
  }
}

}  // namespace
}  // namespace trovano::arbel
