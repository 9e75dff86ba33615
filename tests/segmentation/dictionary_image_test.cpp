// Prebuilt dictionary images: the structure a segmenter maps is the one it would build from the
// word list, and an image that does not fit its word list is never used.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "segmentation/configure.h"
#include "segmentation/dictionary_files.h"
#include "segmentation/dictionary_image.h"
#include "segmentation/dictionary_text.h"
#include "shared/text.h"
#include "test_support.h"

namespace trovano::arbel {
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every real word list: the image beside it is the image of the dictionary built from its
// bytes, and the dictionary loaded through it writes the same image again, so the two hold the
// same text and the same tables slot for slot.
TEST(DictionaryImage, RealImagesHoldWhatTheWordListsBuild) {
  const std::filesystem::path system_path = testing::RealSystemPath();
  ASSERT_FALSE(system_path.empty()) << "the dictionary of this build is missing";
  for (size_t letter = 0; letter < 23; ++letter) {
    const std::u16string path =
        DictionaryFilePath(FromUtf8(system_path.string()), WordListFileName(letter));
    const std::string bytes = *ReadDictionaryBytes(path);
    const std::string built = DictionaryImage(bytes, DictionaryText(FromCodePage(bytes)));
    EXPECT_EQ(ReadBytes(ToUtf8(DictionaryImagePath(path))), built) << ToUtf8(path);
    auto mapped = LoadLetterFile(letter, path);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(DictionaryImage(bytes, *mapped), built) << ToUtf8(path);
  }
}

// Images that must be passed over: the word list then loads from its text as before.
TEST(DictionaryImage, AnImageThatDoesNotFitIsIgnored) {
  testing::TemporaryDirectory dir;
  testing::WriteDictionary(dir.path(), {u"安全", u"安装程序", u"按钮"});
  const std::u16string path = DictionaryFilePath(dir.SystemPath(), WordListFileName(0));
  const std::string bytes = *ReadDictionaryBytes(path);
  const std::string good = DictionaryImage(bytes, DictionaryText(FromCodePage(bytes)));
  const std::string other_source = std::string(bytes) + "x";
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 8)},
      {"cut in the header", good.substr(0, 12)},
      {"another word list",
       DictionaryImage(other_source, DictionaryText(FromCodePage(other_source)))},
      {"another format", "ARBELIM\x02" + good.substr(8)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    testing::WriteBytes(ToUtf8(DictionaryImagePath(path)), c.image);
    EXPECT_EQ(MapDictionaryImage(path), nullptr) << c.name;
    auto loaded = LoadLetterFile(0, path);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(DictionaryImage(bytes, *loaded), good) << c.name;
    EXPECT_TRUE(loaded->Contains(u"安装程序")) << c.name;
  }
  testing::WriteBytes(ToUtf8(DictionaryImagePath(path)), good);
  EXPECT_NE(MapDictionaryImage(path), nullptr);
}

}  // namespace
}  // namespace trovano::arbel
