/*
 * Forwards the public calls to the arbel functions, keeping the lists and dictionaries in one heap
 * state owned by the object. Construction fills the lists, Config adds dictionaries to the same
 * state, and Segment only reads it.
 */
#include "segmentation/word_segmentation.h"

#include "platform/message_box.h"
#include "segmentation/configure.h"
#include "segmentation/pipeline.h"
#include "segmentation/product.h"
#include "shared/text.h"

namespace trovano {

WordSegmentation::WordSegmentation() : state_(std::make_unique<arbel::SegmenterState>()) {
  Class_Initialize();
}

// Defaulted here because unique_ptr needs the complete SegmenterState to delete it; a moved-from
// object holds null state.
WordSegmentation::~WordSegmentation() = default;
WordSegmentation::WordSegmentation(WordSegmentation&&) noexcept = default;
WordSegmentation& WordSegmentation::operator=(WordSegmentation&&) noexcept = default;

void WordSegmentation::Class_Initialize() {
  state_->lists = arbel::StandardLists();
}

void WordSegmentation::Class_Terminate() {}

void WordSegmentation::Config(std::u16string_view SystemPath) {
  arbel::ConfigureState(*state_, SystemPath, arbel::LoadLetterFile, arbel::LoadTableFile);
}

std::u16string WordSegmentation::ProductVersion() {
  return arbel::ShowProductNotice();
}

std::u16string WordSegmentation::Segment(std::u16string_view Text) const {
  return arbel::Segment(*state_, Text);
}

int32_t WordSegmentation::StrByte(std::u16string_view Text) const {
  return ByteLength(Text);
}

}  // namespace trovano
