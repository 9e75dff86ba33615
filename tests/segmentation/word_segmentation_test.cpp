// The rules of WordSegmentation, each with a small dictionary written for the case.

#include "segmentation/word_segmentation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "segmentation/configure.h"
#include "segmentation/pipeline.h"
#include "shared/error.h"
#include "shared/text.h"
#include "test_support.h"

namespace trovano {
namespace {

using arbel::testing::TemporaryDirectory;
using arbel::testing::WriteBytes;
using arbel::testing::WriteDictionary;

// A segmenter configured with exactly these dictionary words.
WordSegmentation Configured(std::vector<std::u16string> words,
                            std::vector<std::pair<char16_t, char16_t>> pairs = {}) {
  // The folder is removed on return, so the segmenter handed back can draw only on what Config has
  // loaded.
  TemporaryDirectory dir;
  WriteDictionary(dir.path(), std::move(words), std::move(pairs));
  WordSegmentation segmenter;
  segmenter.Config(dir.SystemPath());
  return segmenter;
}

// Gives the number of the Error that the call throws, or 0 when it returns normally; other
// exceptions pass through.
int ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

struct Case {
  // With no words here no word list is written, and the result rests on the built-in lists alone.
  std::vector<std::u16string> words;
  std::u16string text;
  std::u16string expected;
};

// Holds no state: each case writes its own folder and configures its own segmenter, so cases
// cannot affect one another.
class SegmentCases : public ::testing::TestWithParam<Case> {};

TEST_P(SegmentCases, GivesTheWordList) {
  const Case& c = GetParam();
  EXPECT_EQ(ToUtf8(Configured(c.words).Segment(c.text)), ToUtf8(c.expected))
      << "text: " << ToUtf8(c.text);
}

// Some results follow from limits and order. A word of 16 narrow characters stays and one of 17
// goes; Chinese words may have 8 bytes at two per character, so 五六七八九 with 10 is dropped. A word
// inside an earlier kept one is dropped, hence 上海人 alone for "上海人 上海" but both words in the other
// order. A single tab survives because words split only at blanks. 不可思议, with four characters, is
// re-cut at its stop characters and leaves 思议, while 不可能, with three, skips the re-cut.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, SegmentCases,
    ::testing::Values(
        // The pipeline and the final filter.
        Case{{}, u"", u""}, Case{{}, u"   ", u""}, Case{{}, u"Hello World", u"hello world"},
        Case{{}, u"Hello, World!", u"hello world"}, Case{{}, u"The cat", u"cat"},
        Case{{}, u"web web", u"web"}, Case{{}, u"webs web", u"webs"}, Case{{}, u"a an the", u""},
        // A stop word is a listed word, not a piece of one.
        Case{{}, u"go ever man use self rough aid hat", u"go ever man use self rough aid hat"},
        Case{{}, u"never got here", u""}, Case{{}, u"abcdefghijklmnop", u"abcdefghijklmnop"},
        Case{{}, u"abcdefghijklmnopq", u""}, Case{{}, u"hello\tworld", u"hello\tworld"},
        Case{{}, u"ＡＢＣ", u""},
        // Names, numerals and single characters with an empty dictionary.
        Case{{}, u"王丽华", u"王丽华"}, Case{{u"丽华"}, u"王丽华", u"丽华"},
        Case{{}, u"欧阳修", u"欧阳修"}, Case{{}, u"鲜于明华", u"于明华"},
        Case{{}, u"三月", u"三月"}, Case{{}, u"五百元", u"五百元"}, Case{{}, u"的确", u""},
        // Dictionary words, the three-character rule and compound surnames.
        Case{{u"研究生", u"生命"}, u"研究生命", u"研究 生命"},
        Case{{u"研究生"}, u"研究生命", u"研究生"}, Case{{}, u"上官小姐", u""},
        Case{{u"上官小姐"}, u"上官小姐", u""}, Case{{u"司马光"}, u"司马光", u"司马光"},
        // Merge and re-cut.
        Case{{u"上海", u"世博会"}, u"2010年上海世博会 expo", u"2010年 上海 世博会 expo"},
        Case{{u"上海"}, u"hello 上海", u"hello 上海"},
        Case{{u"上海"}, u"上海 hello", u"上海 hello"}, Case{{u"上海"}, u"上海五六七八九", u"上海"},
        Case{{u"中华民国"}, u"中华民国", u"中华民国"},
        Case{{u"上海人", u"上海"}, u"上海人 上海", u"上海人"},
        Case{{u"上海人", u"上海"}, u"上海 上海人", u"上海 上海人"},
        Case{{u"不可思议"}, u"不可思议", u"思议"}, Case{{u"不可能"}, u"不可能", u"不可能"},
        Case{{u"语言"}, u"A++ 语言", u"语言"}, Case{{u"上海"}, u"Hello,上海!", u"hello 上海"}));

// Tokens of dictionary matching with the dictionary folder under `system_path`, joined by ",".
std::u16string MatchListIn(std::u16string_view system_path, std::u16string_view text) {
  // Stops after matching, so the tokens show before the merge and the final filter change them:
  // 上官小姐 as a dictionary word is one token here, though the whole pipeline returns nothing for it.
  arbel::SegmenterState state;
  state.lists = arbel::StandardLists();
  arbel::ConfigureState(state, system_path, arbel::LoadLetterFile, arbel::LoadTableFile);
  std::u16string normalised = arbel::Normalise(state, text);
  std::vector<std::u16string> tokens;
  for (auto token : arbel::MatchTokens(state, normalised)) tokens.emplace_back(token);
  return Join(tokens, u',');
}

std::u16string MatchList(std::vector<std::u16string> words, std::u16string_view text) {
  TemporaryDirectory dir;
  WriteDictionary(dir.path(), std::move(words));
  return MatchListIn(dir.SystemPath(), text);
}

// Candidates at a position run from four characters down to one, and the first rule that emits a
// token moves past it. A position that emits nothing moves on by one character, as 三 does in 三个: 个
// is no unit and the run goes on.
TEST(DictionaryMatching, TokensFollowTheRulesInTheirOrder) {
  EXPECT_EQ(MatchList({}, u"三个"), u"个");
  EXPECT_EQ(MatchList({}, u"二十五"), u"二十五");
  EXPECT_EQ(MatchList({}, u"十五的"), u"的");  // 十五 neither ends the run nor has a unit
  EXPECT_EQ(MatchList({}, u"万人"), u"人");    // 万 is a numeral, never a surname
  EXPECT_EQ(MatchList({}, u"鲜于明华"), u"鲜,于明华");
  EXPECT_EQ(MatchList({}, u"上官小姐"), u"上,官,小,姐");
  // Each blank ends a run, and a run of one character is not matched at all.
  EXPECT_EQ(MatchList({}, u"的 中 国"), u"");
  EXPECT_EQ(MatchList({u"研究生"}, u"研究生命"), u"研究生,命");
  // 研究生 is a word, but 生命, which starts at its last character, is one too, so only 研究 is emitted
  // and matching resumes at 生. In the case above 生命 is unknown and all three characters are taken.
  EXPECT_EQ(MatchList({u"研究生", u"生命"}, u"研究生命"), u"研究,生命");
  EXPECT_EQ(MatchList({u"中国"}, u"中国"), u"中国");
  EXPECT_EQ(MatchList({u"上官小姐"}, u"上官小姐"), u"上官小姐");
}

// A word counts as found when its text with a comma occurs anywhere in its letter's file. "人民," is
// the tail of "中华人民,", but 中华 is followed there by 人, so it is not found.
TEST(DictionaryMatching, TheSearchFindsTheEndOfALongerEntryInTheSameFile) {
  TemporaryDirectory dir;
  WriteBytes(dir.path() / "dictionary" / "wordlistR.lex", ToCodePage(u"中华人民,"));
  EXPECT_EQ(MatchListIn(dir.SystemPath(), u"人民"), u"人民");
  WriteBytes(dir.path() / "dictionary" / "wordlistZ.lex", ToCodePage(u"中华人民,"));
  EXPECT_EQ(MatchListIn(dir.SystemPath(), u"中华"), u"中");  // 华, a surname, starts no name
}

TEST(Dictionaries, AWordIsFoundOnlyInItsLettersFileAndWithItsComma) {
  TemporaryDirectory dir;
  WriteBytes(dir.path() / "dictionary" / "wordlistA.lex", ToCodePage(u"中国,上海"));
  WriteBytes(dir.path() / "dictionary" / "wordlistS.lex", ToCodePage(u"上海"));
  // 中国 sits in A's file instead of Z's, 上海 lacks its comma.
  EXPECT_EQ(MatchListIn(dir.SystemPath(), u"中国上海"), u"中,上,海");
  // Each MatchListIn call loads the folder into a new state, so this file takes effect in the next
  // call, while 上海 still lacks its comma.
  WriteBytes(dir.path() / "dictionary" / "wordlistZ.lex", ToCodePage(u"中国,"));
  EXPECT_EQ(MatchListIn(dir.SystemPath(), u"中国上海"), u"中国,上,海");
}

TEST(Dictionaries, ASecondConfigKeepsWhatItsPathLacks) {
  TemporaryDirectory first, second;
  WriteDictionary(first.path(), {u"上海"}, {{u'國', u'国'}});
  // This folder holds only the word list for B and no tables. 上海 and the change of 國 to 国 must
  // therefore come from the first Config.
  WriteDictionary(second.path(), {u"北京"});
  WordSegmentation segmenter;
  segmenter.Config(first.SystemPath());
  segmenter.Config(second.SystemPath());
  // 国家 is in no word list here. Its characters stay side by side after 北京 is cut off, and a piece
  // of two characters passes as a word.
  EXPECT_EQ(segmenter.Segment(u"上海北京國家"), u"上海 北京 国家");
}

TEST(Dictionaries, NoFolderLeavesTheBuiltInRules) {
  WordSegmentation segmenter;
  // A path without files is no error, and it still readies the segmenter for Chinese text, which
  // fails before any Config.
  segmenter.Config(u"/nonexistent/arbel");
  EXPECT_EQ(segmenter.Segment(u"王丽华 hello"), u"王丽华 hello");
}

TEST(Dictionaries, CharacterTablesTurnTraditionalIntoSimplified) {
  EXPECT_EQ(Configured({u"国家"}, {{u'國', u'国'}}).Segment(u"國家"), u"国家");
  // Without tables 國 passes unchanged, so the dictionary word 国家 does not match; the two
  // characters survive only because they stand together.
  EXPECT_EQ(Configured({u"国家"}).Segment(u"國家"), u"國家");
  // A simplified table shorter than the traditional one drops the character.
  TemporaryDirectory dir;
  WriteBytes(dir.path() / "dictionary" / "characterbig5.chr", ToCodePage(u"體國"));
  WriteBytes(dir.path() / "dictionary" / "charactergb2312.chr", ToCodePage(u"体"));
  WordSegmentation segmenter;
  segmenter.Config(dir.SystemPath());
  // 體 at the first position maps to 体; 國 at the second has no partner and is dropped both times,
  // which leaves 体 and 家 adjacent as one word.
  EXPECT_EQ(segmenter.Segment(u"國體國家"), u"体家");
}

TEST(Dictionaries, AFileThatCannotBeReadFailsConfig) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TemporaryDirectory dir;
  const auto file = dir.path() / "dictionary" / "wordlistB.lex";
  WriteBytes(file, "x,");
  // Permissions go only after the file is written. The folder stays writable, so the file can
  // still be deleted with it. Unlike a missing file, one that exists but cannot be read makes
  // Config fail.
  std::filesystem::permissions(file, std::filesystem::perms::none);
  WordSegmentation segmenter;
  EXPECT_EQ(ErrorNumberOf([&] { segmenter.Config(dir.SystemPath()); }), 75);
}

// Chinese characters need the table that Config sets up, and without it Segment throws error 9.
// The same object then handles the next text, so the failed call does no lasting harm.
TEST(WordSegmentation, ChineseBeforeConfigIsSubscriptOutOfRange) {
  WordSegmentation segmenter;
  EXPECT_EQ(ErrorNumberOf([&] { segmenter.Segment(u"上海"); }), 9);
  EXPECT_EQ(segmenter.Segment(u"Hello！World"), u"hello world");  // ！ is filtered first
}

TEST(WordSegmentation, StrByteCountsCodePageBytes) {
  WordSegmentation segmenter;
  // The narrow a counts 1 and the Chinese character 2, which gives 3.
  EXPECT_EQ(segmenter.StrByte(u"a啊"), 3);
  EXPECT_EQ(segmenter.StrByte(u""), 0);
}

TEST(WordSegmentation, ProductVersionReturnsAfterTheNotice) {
  std::u16string shown;
  SetMessageBoxHook([&](std::u16string_view text, std::u16string_view) { shown = text; });
  WordSegmentation segmenter;
  EXPECT_EQ(segmenter.ProductVersion(), u"Ollwen WordSegmentation V2.0");
  EXPECT_NE(shown.find(u"Copyright"), std::u16string::npos);
  // The hook refers to the local shown, so it must be cleared before the test returns. The checks
  // above are EXPECT, not ASSERT, so a failed one still lets the test get here.
  SetMessageBoxHook({});
}

}  // namespace
}  // namespace trovano
