// The dictionary loader over any file bytes: the first part of the input becomes one word list
// file (the letter chosen by its first byte), the second a character table. Config never fails
// on readable files, and the segmenter then answers well-formed word lists.
#include "segmentation/word_segmentation.h"

#include "word_list_checks.h"

using namespace trovano;

namespace {

constexpr char kLetters[] = "ABCDEFGHJKLMNOPQRSTWXYZ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [word_list, table] = fuzz::SplitInput(data, size);
  const std::filesystem::path system = fuzz::ScratchDirectory() / "system";
  const std::filesystem::path dictionary = system / "dictionary";
  std::filesystem::remove_all(dictionary);
  std::filesystem::create_directories(dictionary);
  const char letter = word_list.empty() ? 'A' : kLetters[static_cast<uint8_t>(word_list[0]) % 23];
  fuzz::WriteFile(dictionary / (std::string("wordlist") + letter + ".lex"), word_list);
  const bool traditional = !table.empty() && (static_cast<uint8_t>(table[0]) & 1);
  fuzz::WriteFile(dictionary / (traditional ? "characterbig5.chr" : "charactergb2312.chr"), table);

  WordSegmentation segmenter;
  segmenter.Config(FromUtf8(system.string()));
  const std::u16string texts[] = {u"中华人民共和国成立了 Hello World 國家", FromCodePage(word_list),
                                  FromCodePage(table)};
  for (const std::u16string& text : texts) fuzz::CheckWordList(segmenter.Segment(text));
  return 0;
}
