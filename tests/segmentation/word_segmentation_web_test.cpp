// WordSegmentationWeb: the application store as the dictionary cache, the 25-character cut and
// the object-not-set error.

#include "segmentation/word_segmentation_web.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shared/error.h"
#include "shared/text.h"
#include "test_support.h"

namespace trovano {
namespace {

using arbel::testing::TemporaryDirectory;
using arbel::testing::WriteBytes;
using arbel::testing::WriteDictionary;

// Each test gets its own store and directory, while all segmenters made inside one test share that
// store, which is how one object's loaded tables can reach another.
class WebSegmenter : public ::testing::Test {
 protected:
  WordSegmentationWeb Started() {
    WordSegmentationWeb segmenter;
    segmenter.OnStartPage(context_);
    return segmenter;
  }

  std::shared_ptr<ApplicationStore> store_ = std::make_shared<ApplicationStore>();
  // Must stay below store_: members are initialised in declaration order and the context is built
  // from the store pointer.
  ScriptingContext context_{store_};
  TemporaryDirectory dir_;
};

// Gives 0 when the call throws nothing, so a call that wrongly succeeds shows up as 0 against the
// expected 91 or 9. Exceptions of other types pass through and fail the test.
int ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST_F(WebSegmenter, SegmentsTheFirst25Characters) {
  WordSegmentationWeb segmenter = Started();
  // The cut falls inside a word: "the quick brown fox jumpe" is exactly 25 characters. "the" is
  // then dropped as a listed word, which happens only after OnStartPage.
  EXPECT_EQ(segmenter.Segment(u"the quick brown fox jumped over"), u"quick brown fox jumpe");
  EXPECT_EQ(segmenter.Segment(u""), u"");
}

TEST_F(WebSegmenter, FilesAreStoredAndLaterObjectsTakeThemFromTheStore) {
  WriteDictionary(dir_.path(), {u"上海", u"世博会"}, {{u'國', u'国'}});
  WordSegmentationWeb first = Started();
  first.Config(dir_.SystemPath());
  EXPECT_EQ(ToUtf8(store_->GetText(u"Dictionary17")), "上海,\n世博会,\n");  // S: index 17
  EXPECT_EQ(ToUtf8(store_->GetText(u"CharacterBig5")), "國\n");
  EXPECT_NE(store_->Get(u"Dictionary17").attachment, nullptr);

  // The second directory holds no dictionary, so both the words and the 國 to 国 conversion can come
  // only from the store.
  TemporaryDirectory empty;
  WordSegmentationWeb second = Started();
  second.Config(empty.SystemPath());
  EXPECT_EQ(second.Segment(u"上海世博会國家"), u"上海 世博会 国家");
}

TEST_F(WebSegmenter, ATextPutInTheStoreByTheHostIsUsed) {
  // Nothing is written to dir_, so the host's text is the sole source of words. The leftover
  // single character 人 does not appear in the result.
  store_->SetText(u"Dictionary17", u"上海,");
  WordSegmentationWeb segmenter = Started();
  segmenter.Config(dir_.SystemPath());
  EXPECT_EQ(segmenter.Segment(u"上海人"), u"上海");
}

// Segmenters share the forms derived from the stored tables; a table the host replaces must
// still take effect for the next segmenter, and the earlier one keeps what it was given.
TEST_F(WebSegmenter, ATableReplacedInTheStoreTakesEffect) {
  WriteDictionary(dir_.path(), {u"国家"}, {{u'國', u'国'}});
  WordSegmentationWeb first = Started();
  first.Config(dir_.SystemPath());
  EXPECT_EQ(first.Segment(u"國家"), u"国家");

  store_->SetText(u"CharacterBig5", u"X");  // 國 is no longer a traditional form
  WordSegmentationWeb second = Started();
  second.Config(dir_.SystemPath());
  EXPECT_EQ(second.Segment(u"國家"), u"國家");
  // Asked again after the second segmenter was configured, so a shared derived table changed in
  // place would be noticed here.
  EXPECT_EQ(first.Segment(u"國家"), u"国家");
  WordSegmentationWeb third = Started();
  third.Config(dir_.SystemPath());
  EXPECT_EQ(third.Segment(u"國家"), u"國家");
}

TEST_F(WebSegmenter, AMissingFileIsNotStoredAndIsLookedForAgain) {
  WordSegmentationWeb segmenter = Started();
  segmenter.Config(dir_.SystemPath());
  // Storing an empty entry for the missing file would make the second Config take that entry and
  // never read the file written below.
  EXPECT_TRUE(store_->Names().empty());
  WriteBytes(dir_.path() / "dictionary" / "wordlistA.lex", ToCodePage(u"阿里,"));
  segmenter.Config(dir_.SystemPath());
  EXPECT_EQ(store_->GetText(u"Dictionary0"), u"阿里,");
  EXPECT_EQ(segmenter.Segment(u"阿里"), u"阿里");
}

TEST_F(WebSegmenter, ConfigWithoutTheStoreIsObjectNotSet) {
  WriteDictionary(dir_.path(), {u"上海"});
  WordSegmentationWeb never_started;
  // The dictionary files do exist here, so the error can come only from the absent store.
  EXPECT_EQ(ErrorNumberOf([&] { never_started.Config(dir_.SystemPath()); }), 91);
  EXPECT_TRUE(store_->Names().empty());
  // The character tables were never created: Chinese still fails with error 9.
  EXPECT_EQ(ErrorNumberOf([&] { never_started.Segment(u"上海"); }), 9);

  WordSegmentationWeb ended = Started();
  ended.Config(dir_.SystemPath());
  ended.OnEndPage();
  EXPECT_EQ(ErrorNumberOf([&] { ended.Config(dir_.SystemPath()); }), 91);
  EXPECT_EQ(ended.Segment(u"上海"), u"上海");  // what it loaded stays
}

TEST_F(WebSegmenter, WithoutOnStartPageTheListsAreEmpty) {
  WordSegmentationWeb segmenter;
  // "the" survives here, unlike in the 25-character test, because the list that removes it has not
  // been filled.
  EXPECT_EQ(segmenter.Segment(u"the cat"), u"the cat");
  EXPECT_EQ(segmenter.StrByte(u"a啊"), 3);
}

TEST_F(WebSegmenter, ConcurrentConfigsLeaveOneValue) {
  WriteDictionary(dir_.path(), {u"上海"});
  std::vector<std::thread> threads;
  std::vector<std::u16string> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element of a vector that is sized beforehand, so the results need no lock.
    threads.emplace_back([&, i] {
      WordSegmentationWeb segmenter = Started();
      segmenter.Config(dir_.SystemPath());
      results[i] = segmenter.Segment(u"上海人");
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, u"上海");
  // The word must be there once; two loaders appending to the same entry would leave it doubled.
  EXPECT_EQ(store_->GetText(u"Dictionary17"), u"上海,\n");
}

}  // namespace
}  // namespace trovano
