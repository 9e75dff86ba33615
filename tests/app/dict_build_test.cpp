// `trovano dict build` writes the same dictionary files as the build does, and fails with a
// numbered error where it cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_test_support.h"

namespace trovano::host {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DictBuildTest, WritesTheBuildsDictionaryAndRefusesAnUnwritableFolder) {
  testing::TempDir dir("dict");
  fs::path out = dir.path() / "dictionary";
  fs::path log = dir.path() / "log.txt";
  fs::path temporary = dir.path() / "tmp";
  fs::create_directories(temporary);
  std::string command = "TMPDIR='" + temporary.string() + "' '" + TROVANO_PROGRAM +
                        "' dict build --out '" + out.string() + "' >'" + log.string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << FileText(log);
  EXPECT_TRUE(fs::is_empty(temporary));  // its working folder was its own, and is gone
  fs::path built = fs::path(TROVANO_TEST_SYSTEM_PATH) / "dictionary";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(built)) {
    EXPECT_EQ(FileText(out / entry.path().filename()), FileText(entry.path()))
        << entry.path().filename();
    ++files;
  }
  EXPECT_EQ(files, 48);  // 23 word lists, their 23 images, 2 character tables

  std::string refused = std::string("'") + TROVANO_PROGRAM +
                        "' dict build --out /proc/no-such-folder/dictionary >'" + log.string() +
                        "' 2>&1";
  EXPECT_NE(std::system(refused.c_str()), 0);
  EXPECT_NE(FileText(log).find("error 76"), std::string::npos) << FileText(log);
}

}  // namespace
}  // namespace trovano::host
