// WordSegmentation with the real dictionary over any text: the answer is a well-formed word
// list (word_list_checks.h), and cutting the answer again never fails.
// The dictionary folder is TROVANO_SYSTEM_PATH from the environment when set, else the one
// this build made.
#include "segmentation/word_segmentation.h"

#include "word_list_checks.h"

using namespace trovano;

namespace {

const WordSegmentation& Segmenter() {
  static const WordSegmentation* segmenter = [] {
    auto* made = new WordSegmentation();
    const char* path = std::getenv("TROVANO_SYSTEM_PATH");
    const std::string system_path = path ? path : TROVANO_FUZZ_SYSTEM_PATH;
    if (!std::filesystem::exists(system_path + "/dictionary/wordlistA.lex")) {
      std::fprintf(stderr, "no dictionary under %s (build arbel_dictionary)\n",
                   system_path.c_str());
      std::abort();
    }
    made->Config(FromUtf8(system_path));
    return made;
  }();
  return *segmenter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = fuzz::TextOf(data, size);
  const std::u16string words = Segmenter().Segment(text);
  fuzz::CheckWordList(words);
  fuzz::CheckWordList(Segmenter().Segment(words));
  return 0;
}
