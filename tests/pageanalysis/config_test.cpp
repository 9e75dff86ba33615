/*
 * Checks reading and updating of name=value settings files through real files on disk. Each test
 * writes raw bytes, calls Config with the path, and compares either the value returned or the
 * exact bytes left behind, since line breaks and encoding are part of the contract. Missing files
 * and empty names are quiet, while refused input and failed access throw an Error whose number is
 * checked. A few cases rely on Linux kernel files or on not running as root.
 */
#include "pageanalysis/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <unistd.h>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // The random suffix keeps test runs at the same time from sharing a folder, which TearDown
    // deletes with everything in it.
    dir_ = fs::temp_directory_path() / ("trovano-config-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the raw bytes of a settings file and returns its path as the caller passes it.
  std::u16string WriteFile(const std::string& bytes, const std::string& name = "site.ini") {
    fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes can be read as soon
    // as the path is returned. A second call with the same name replaces the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return FromUtf8(path.string());
  }
  std::string ReadBytes(const std::u16string& path) {
    // A file that cannot be opened gives an empty string here, the same as an empty file.
    std::ifstream in(ToUtf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  Config config_;
};

TEST_F(ConfigTest, ReadMatchesNamesWithoutCaseAndTrimsBothSides) {
  // The first "=" splits a line, so "q=a=b" has the value "a=b". Spaces around the name and value
  // in the file are dropped, and a line without "=" defines no name.
  std::u16string path = WriteFile("title=Site\r\n Sample = 2 \r\nq=a=b\nempty=\nplain line\n");
  struct Case {
    std::u16string name, value;
  } cases[] = {
      {u"sample", u"2"},
      {u"SAMPLE", u"2"},
      {u" sample", u""},  // the caller's name is not
                          // trimmed
      {u"q", u"a=b"},
      {u"empty", u""},
      {u"missing", u""},
      {u"plain line", u""},
      {u"title", u"Site"},
  };
  for (const Case& c : cases) EXPECT_EQ(config_.Read(path, c.name), c.value) << ToUtf8(c.name);
}

TEST_F(ConfigTest, ReadTakesTheFirstOfRepeatedNames) {
  std::u16string path = WriteFile("a=1\r\nA=2\r\n");
  EXPECT_EQ(config_.Read(path, u"a"), u"1");
}

TEST_F(ConfigTest, ReadDecodesCodePage936) {
  std::u16string path = WriteFile(ToCodePage(U16("站点=中文搜索\r\n")));
  EXPECT_EQ(config_.Read(path, U16("站点")), U16("中文搜索"));
}

TEST_F(ConfigTest, EmptyArgumentsAndMissingFilesAreQuiet) {
  std::u16string path = WriteFile("a=1");
  EXPECT_EQ(config_.Read(u"", u"a"), u"");
  EXPECT_EQ(config_.Read(path, u""), u"");
  std::u16string missing = FromUtf8((dir_ / "none.ini").string());
  EXPECT_EQ(config_.Read(missing, u"a"), u"");
  // Update changes existing files only and must not create this one.
  config_.Update(missing, u"a", u"2");
  EXPECT_FALSE(fs::exists(dir_ / "none.ini"));
  config_.Update(path, u"", u"2");
  EXPECT_EQ(ReadBytes(path), "a=1");
  // A directory is no settings file.
  EXPECT_EQ(config_.Read(FromUtf8(dir_.string()), u"a"), u"");
}

TEST_F(ConfigTest, UpdateRewritesEveryMatchingLineWithCrLfBetweenLines) {
  std::u16string path = WriteFile(" Sample = 2 \nother\r\nSAMPLE=7\r\nx=1\r\n");
  // Each matching line is rebuilt from the caller's spelling and the new value, which drops the
  // old spaces and case. The final line break goes too, because breaks are written only between
  // lines.
  config_.Update(path, u"Sample", u"3");
  EXPECT_EQ(ReadBytes(path), "Sample=3\r\nother\r\nSample=3\r\nx=1");
  EXPECT_EQ(config_.Read(path, u"sample"), u"3");
}

TEST_F(ConfigTest, UpdateOfAnAbsentNameOnlyNormalisesLineBreaks) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"a=1\nb=2\n", "a=1\r\nb=2"},
      {"a=1", "a=1"},            // no line break at all
      {"", ""},                  // an empty file stays empty
      {"\r\n\r\n", "\r\n"},      // only line breaks: two empty lines
      {"\n", ""},                // one empty line
      {"a\rb=1\r\n", "a\rb=1"},  // a lone CR is no line break
      {"\xEF\xBB\xBF"
       "a=1\r\n",
       "\xEF\xBB\xBF"
       "a=1"},  // a byte-order mark is kept as bytes
  };
  for (const Case& c : cases) {
    std::u16string path = WriteFile(c.before);
    // No case holds the name "zz", and it is not appended. The file is still split and joined
    // again: "\r\n\r\n" is two empty lines, which need one break between them.
    config_.Update(path, u"zz", u"9");
    EXPECT_EQ(ReadBytes(path), c.after) << c.before;
  }
}

TEST_F(ConfigTest, UpdateKeepsInvalidBytesOfOtherLinesAndWritesCodePage936) {
  // 0x81 0x20 is no code page 936 character, and 0xFF never is.
  std::u16string path = WriteFile("bad=\x81\x20\xFF\r\nname=old\r\n");
  EXPECT_EQ(config_.Read(path, u"name"), u"old");
  config_.Update(path, u"name", U16("新值"));
  // The bad bytes must come through unchanged, which decoding and encoding the entire file again
  // would not ensure.
  EXPECT_EQ(ReadBytes(path), "bad=\x81\x20\xFF\r\nname=" + ToCodePage(U16("新值")));
}

TEST_F(ConfigTest, UpdateRefusesLineBreaksThatWouldAddItems) {
  std::u16string path = WriteFile("admin=0\r\nname=x");
  // The first value would add a line of its own, "admin=1". A lone CR is refused as well, although
  // it does not end a line when a file is read.
  for (auto [name, value] : {std::pair<std::u16string, std::u16string>{u"name", u"y\r\nadmin=1"},
                             {u"name", u"y\n"},
                             {u"name\radmin", u"1"}}) {
    try {
      config_.Update(path, name, value);
      // Reached only when the call did not throw, so a missing error fails the test.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 5);
    }
  }
  EXPECT_EQ(ReadBytes(path), "admin=0\r\nname=x");
}

TEST_F(ConfigTest, ABomHidesTheFirstLinesName) {
  std::u16string path = WriteFile(
      "\xEF\xBB\xBF"
      "a=1\r\nb=2");
  // The mark's three bytes become part of the first name, so "a" does not match, while the second
  // line is unaffected.
  EXPECT_EQ(config_.Read(path, u"a"), u"");
  EXPECT_EQ(config_.Read(path, u"b"), u"2");
}

TEST_F(ConfigTest, InvalidPathsAndUnreadableFilesAreErrors) {
  // The NUL is added as a counted string because a plain literal would end at it.
  std::u16string nul_path = FromUtf8(dir_.string()) + std::u16string(1, u'\0') + u"x";
  try {
    config_.Read(nul_path, u"a");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 52);
  }
  // A file that exists and opens but fails to read (as it does for everybody, root included).
  try {
    // Opening succeeds, but a read from the start touches address 0, which is not mapped, and
    // fails.
    config_.Read(u"/proc/self/mem", u"a");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 75);
  }
  // A plain return keeps the checks above as a passed test, where a skip would hide that they ran.
  if (geteuid() == 0) return;  // root opens every file
  std::u16string path = WriteFile("a=1");
  fs::permissions(ToUtf8(path), fs::perms::none);
  try {
    config_.Read(path, u"a");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 75);
  }
}

TEST_F(ConfigTest, AFailedWriteBackIsAnError) {
  // A kernel file that opens for writing and refuses the bytes, for root too.
  try {
    // The name is absent from the file, yet Update still writes the contents back, and that write
    // is what fails.
    config_.Update(u"/proc/version", u"zz", u"1");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 75);
  }
}

TEST_F(ConfigTest, AReadOnlyFileFailsUpdateAndKeepsItsContents) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes every file";
  std::u16string path = WriteFile("a=1\r\n");
  fs::permissions(ToUtf8(path), fs::perms::owner_read);
  try {
    config_.Update(path, u"a", u"2");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 75);
  }
  // The failed update must not have emptied the file first.
  EXPECT_EQ(ReadBytes(path), "a=1\r\n");
}

TEST_F(ConfigTest, LongLinesAndManyLinesRoundTrip) {
  std::string big(200000, 'v');
  // The long line is followed by 10,000 empty ones, so 10,001 lines are joined by 10,000 breaks
  // after the update.
  std::u16string path = WriteFile("k=" + big + "\n" + std::string(10000, '\n'));
  EXPECT_EQ(config_.Read(path, u"k").size(), big.size());
  config_.Update(path, u"k", u"1");
  std::string expected = "k=1";
  for (int i = 0; i < 10000; ++i) expected += "\r\n";
  EXPECT_EQ(ReadBytes(path), expected);
}

}  // namespace
}  // namespace trovano
