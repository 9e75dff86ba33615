// The fast forms against the literal ones: the hash-set dictionary test against the substring
// search, the character tables against the pattern replacements, and the whole pipeline against
// the literal segmenter, on the real dictionary with real text and on random input.

#include <gtest/gtest.h>

#include <random>

#include "literal_segmenter.h"
#include "segmentation/configure.h"
#include "segmentation/dictionary_text.h"
#include "segmentation/pipeline.h"
#include "segmentation/word_segmentation.h"
#include "shared/error.h"
#include "shared/regex.h"
#include "shared/text.h"
#include "test_support.h"

namespace trovano::arbel {
namespace {

using testing::LiteralSegmenter;

// Surrogate code units. RandomText draws from its alphabet one unit at a time, so each of them can
// land without its partner.
const std::u16string kLoneSurrogates = {char16_t{0xD800}, char16_t{0xDC00}, char16_t{0xDFFF}};

// The rule that the fast lookup has to keep: the word followed by a comma, anywhere in the text. A
// tail of an entry therefore counts too ("国" is found in "中国,"), and the empty word is found as
// soon as the text holds one comma.
bool LiteralContains(const std::u16string& text, std::u16string_view word) {
  return Find(1, text, std::u16string(word) + u",") != 0;
}

// The alphabet must not be empty, because its size is the divisor. A character repeated in the
// alphabet is drawn more often. The generator is passed by reference, so successive calls continue
// one sequence.
std::u16string RandomText(std::mt19937& random, std::u16string_view alphabet, size_t length) {
  std::u16string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

TEST(DictionaryText, AgreesWithTheSubstringSearchWhateverTheLayout) {
  // A fixed seed gives the same texts and words in every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Commas, both line breaks, blanks, a byte-order mark, U+FFFF (the empty-slot key of a
  // four-character word) and a few ideographs.
  const std::u16string alphabet = u",,\n\r \uFEFF\uFFFF\uFFFF中国人民上海";
  for (int round = 0; round < 300; ++round) {
    const std::u16string text = RandomText(random, alphabet, random() % 60);
    const DictionaryText dictionary(text);
    for (int probe = 0; probe < 200; ++probe) {
      // Lengths run from 0 to 6, which covers the empty word and words longer than four
      // characters. Words may also contain commas and line breaks, as the texts do.
      const std::u16string word = RandomText(random, alphabet, random() % 7);
      ASSERT_EQ(dictionary.Contains(word), LiteralContains(text, word))
          << ToUtf8(text) << " / " << ToUtf8(word);
    }
  }
}

TEST(DictionaryText, OddFilesLoadAndFollowTheRule) {
  const std::u16string texts[] = {
      u"中国,\r\n上海,\r\n",        // CR LF
      u"中国,\n上海,",              // no final line break
      u"\uFEFF中国,\n\n\n上海,\n",  // a byte-order mark and blank lines
      u"中华人民共和国,\n人民,",    // an entry longer than four characters
      u"中国",                      // no comma at all
  };
  // Includes tails of the long entry ("共和国", "和国"), a word with the byte-order mark in front, and
  // the empty word. The expected answers come from the literal search, so the two lists can grow
  // independently of each other.
  const std::u16string words[] = {u"中国",           u"上海",       u"人民", u"共和国", u"和国",
                                  u"中华人民共和国", u"\uFEFF中国", u"国",   u""};
  for (const auto& text : texts) {
    const DictionaryText dictionary(text);
    for (const auto& word : words) {
      EXPECT_EQ(dictionary.Contains(word), LiteralContains(text, word)) << ToUtf8(text);
    }
  }
}

TEST(Normalisation, TheCharacterTableMatchesThePattern) {
  // Each code unit stands at the index equal to its own value, so results can be looked up by code
  // unit. This holds after filtering as well, because the pattern replaces one character by one
  // blank.
  std::u16string all;
  for (uint32_t u = 0; u < 65536; ++u) all += static_cast<char16_t>(u);
  // Lower-casing comes first, so FilterCharacter is expected to do both steps at once: "A" has to
  // give "a".
  const std::u16string expected = LiteralSegmenter::CharacterFilter(AsciiLower(all));
  RegExp white_space;
  white_space.Global(true);
  white_space.IgnoreCase(true);
  white_space.Pattern(u"[\\s]");
  std::vector<bool> matched(65536);
  // The pattern matches one character at a time, so the start of a match is the white-space
  // character itself.
  for (const Match& m : white_space.Execute(all)) matched[m.FirstIndex] = true;
  for (uint32_t u = 0; u < 65536; ++u) {
    ASSERT_EQ(FilterCharacter(static_cast<char16_t>(u)), expected[u]) << u;
    ASSERT_EQ(IsWhiteSpace(static_cast<char16_t>(u)), matched[u]) << u;
  }
}

TEST(Normalisation, SpaceCollapseMatchesThePattern) {
  std::mt19937 random(11);
  // The pattern takes at most 1024 characters per match, so the lengths lie around its multiples.
  // 1024 blanks become one; 1025 become two, since the single blank left over is too short to
  // match; 2049 become three.
  for (size_t run : {1u, 2u, 1023u, 1024u, 1025u, 1026u, 2048u, 2049u, 2050u, 3075u}) {
    std::u16string text = u"a";
    text.append(run, u' ');
    text += u"b\t\tc\td";
    EXPECT_EQ(SpaceCollapse(text), LiteralSegmenter::SpaceCollapse(text)) << run;
  }
  for (int round = 0; round < 500; ++round) {
    const std::u16string text = RandomText(random, u"  \t\n\r\v\fab中", random() % 3000);
    ASSERT_EQ(SpaceCollapse(text), LiteralSegmenter::SpaceCollapse(text));
  }
}

// Segments `texts` with both forms, loaded from the same dictionary folder.
void ExpectSameWordLists(const std::filesystem::path& system_path, BuiltInListTexts lists,
                         const std::vector<std::u16string>& texts) {
  // One state and one literal segmenter serve all the texts, so answers remembered from earlier
  // texts are exercised as well.
  SegmenterState state;
  state.lists = std::make_shared<BuiltInLists>(lists);
  ConfigureState(state, FromUtf8(system_path.string()), LoadLetterFile, LoadTableFile);
  LiteralSegmenter literal(lists);
  auto dictionaries = testing::ReadDictionaryTexts(system_path);
  literal.SetDictionaries(dictionaries.letters, dictionaries.simplified, dictionaries.traditional);
  for (const auto& text : texts) {
    ASSERT_EQ(ToUtf8(Segment(state, text)), ToUtf8(literal.Segment(text))) << ToUtf8(text);
  }
}

// Lines, and 4,000-character pieces that run across lines, of a text.
std::vector<std::u16string> Pieces(const std::u16string& text) {
  // The text is covered twice: line by line, and in pieces where words and white-space runs meet
  // line breaks or are cut at a piece boundary.
  std::vector<std::u16string> pieces = Split(text, u'\n');
  for (size_t start = 0; start < text.size(); start += 4000)
    pieces.push_back(text.substr(start, 4000));
  return pieces;
}

// A fatal failure in SetUp keeps the test body from running, so a missing dictionary shows up as a
// failure and not as an empty comparison.
class RealDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    system_path_ = testing::RealSystemPath();
    ASSERT_FALSE(system_path_.empty()) << "the dictionary of this build is missing";
  }
  std::filesystem::path system_path_;
};

TEST_F(RealDictionary, TheLookupAgreesWithTheSubstringSearchOnRealCandidates) {
  const auto texts = testing::ReadDictionaryTexts(system_path_);
  const std::u16string corpus =
      testing::ReadUtf8File(system_path_ / "corpus" / "mixed.txt").substr(0, 10000);
  SegmenterState state;
  state.lists = StandardLists();
  ConfigureState(state, FromUtf8(system_path_.string()), LoadLetterFile, LoadTableFile);
  size_t found = 0;
  // The bound keeps four characters available at each start, so every candidate has its full
  // length. A step of 3 samples the corpus without trying each position.
  for (size_t i = 0; i + 4 <= corpus.size(); i += 3) {
    for (size_t n = 1; n <= 4; ++n) {
      const std::u16string_view word = std::u16string_view(corpus).substr(i, n);
      const int letter = LetterIndexOf(word[0]);
      const bool fast = state.InDictionary(word, letter);
      // Both sides search only the word list chosen by the first character, so a word filed under
      // another letter counts as absent for both.
      ASSERT_EQ(fast, LiteralContains(texts.letters[letter], word)) << ToUtf8(word);
      found += fast;
    }
  }
  EXPECT_GT(found, 1000u);  // the sample really exercises found words
}

TEST_F(RealDictionary, ThePipelineAgreesWithTheLiteralFormOnRealText) {
  std::u16string text = testing::ReadUtf8File(system_path_ / "corpus" / "manpages-zh.txt");
  text += testing::ReadUtf8File(system_path_ / "corpus" / "mixed.txt").substr(0, 150000);
  // Guards against a shortened corpus, which would make the comparison pass on too little text.
  ASSERT_GE(ToUtf8(text).size(), 100u * 1024);
  ExpectSameWordLists(system_path_, BuiltInListTexts::Standard(), Pieces(text));
}

TEST(RandomInput, ThePipelineAgreesWithTheLiteralForm) {
  testing::TemporaryDirectory dir;
  testing::WriteDictionary(dir.path(),
                           {u"上海", u"世博会", u"研究生", u"生命", u"中华人民", u"不可思议",
                            u"司马光", u"丽华", u"明华", u"国家"},
                           {{u'國', u'国'}, {u'華', u'华'}, {u'體', u'体'}});
  // Characters of every role: stop characters, numerals, units, surnames, compound surnames,
  // letters, digits, white space, punctuation, traditional forms, a lone surrogate.
  const std::u16string alphabet =
      u"的一不上官小三五十百万亿年月元时王丽华欧阳修鲜于明司马光上海世博会研究生命中华人民国家國華"
      u"體"
      u"abcxyzABC0129    \t\n\r,.!？（）\u3000" +
      kLoneSurrogates;
  std::mt19937 random(1);
  std::vector<std::u16string> texts;
  // Lengths go up to 39 and may be 0, so empty input is part of the comparison.
  for (int i = 0; i < 3000; ++i) texts.push_back(RandomText(random, alphabet, random() % 40));
  ExpectSameWordLists(dir.path(), BuiltInListTexts::Standard(), texts);
  // The second run uses default-constructed lists on the same texts, so agreement cannot depend on
  // the standard lists alone.
  ExpectSameWordLists(dir.path(), BuiltInListTexts{}, texts);
}

TEST(BadInput, AnyStringGivesAResult) {
  WordSegmentation segmenter;
  // No dictionary can be loaded from this path, so the results below come without any dictionary
  // entry.
  segmenter.Config(u"/nonexistent/arbel");
  std::u16string controls;
  for (char16_t c = 0; c < 32; ++c) controls += c;
  EXPECT_EQ(segmenter.Segment(controls + u"abc" + kLoneSurrogates + u"王丽华"), u"abc 王丽华");
  const std::u16string no_blank(100000, u'中');
  // Repeated single characters give no word of two or more characters within the length limit, so
  // nothing is left.
  EXPECT_EQ(segmenter.Segment(no_blank), u"");
  std::u16string big;
  while (big.size() < 5 * 1024 * 1024)
    big += u"上海世博会 2010年 expo, the web! 國家" + kLoneSurrogates;
  EXPECT_FALSE(segmenter.Segment(big).empty());
}

}  // namespace
}  // namespace trovano::arbel
