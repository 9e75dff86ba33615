// A dictionary image from any bytes (the word-list bytes it carries taken as the file's): an
// image that is not well formed gives no dictionary, never a read past its end; a dictionary it
// gives answers lookups.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_common.h"
#include "segmentation/dictionary_image.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An image is mapped at a page boundary: give the bytes the alignment of 8-byte words.
  auto words = std::make_shared<std::vector<uint64_t>>((size + 7) / 8);
  if (size > 0) std::memcpy(words->data(), data, size);
  const std::string_view image(reinterpret_cast<const char*>(words->data()), size);
  std::shared_ptr<const arbel::DictionaryText> dictionary =
      arbel::DictionaryFromImage(image, words, [](std::string_view) { return true; });
  if (dictionary == nullptr) return 0;
  const std::u16string_view text = dictionary->text();
  for (std::u16string_view word : {std::u16string_view(u"中国"), std::u16string_view(u"a"),
                                   text.substr(0, 4), text.substr(text.size() / 2, 2)}) {
    dictionary->Contains(word);
  }
  return 0;
}
