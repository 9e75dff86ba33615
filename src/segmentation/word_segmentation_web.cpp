#include "segmentation/word_segmentation_web.h"

#include <mutex>
#include <unordered_set>

#include "segmentation/configure.h"
#include "segmentation/pipeline.h"
#include "segmentation/product.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

using arbel::DictionaryText;

// Attachments this library stored. The store's attachments are untyped; only a pointer found
// here is known to be one of ours and may be read as a dictionary.
class AttachmentRegistry {
 public:
  struct Holder {
    std::shared_ptr<const DictionaryText> dictionary;
  };

  static AttachmentRegistry& Instance() {
    static AttachmentRegistry registry;
    return registry;
  }

  std::shared_ptr<const void> Attach(std::shared_ptr<const DictionaryText> dictionary) {
    auto* holder = new Holder{std::move(dictionary)};
    {
      std::lock_guard lock(mutex_);
      holders_.insert(holder);
    }
    return std::shared_ptr<const void>(holder, [](const Holder* h) {
      Instance().Forget(h);
      delete h;
    });
  }

  // The dictionary built from `value.text`, or null when the attachment is not ours or was
  // built from another text.
  std::shared_ptr<const DictionaryText> Find(const StoredValue& value) {
    if (!value.attachment) return nullptr;
    std::lock_guard lock(mutex_);
    if (!holders_.count(value.attachment.get())) return nullptr;
    const auto* holder = static_cast<const Holder*>(value.attachment.get());
    if (holder->dictionary->text().size() != value.text.size()) return nullptr;
    return holder->dictionary;
  }

 private:
  void Forget(const Holder* holder) {
    std::lock_guard lock(mutex_);
    holders_.erase(holder);
  }

  std::mutex mutex_;
  std::unordered_set<const void*> holders_;
};

std::u16string LetterName(size_t letter_index) {
  return u"Dictionary" + IntegerText(static_cast<int64_t>(letter_index));
}

std::u16string_view TableName(size_t table_slot) {
  return table_slot == arbel::kSimplifiedSlot ? u"CharacterGB2312" : u"CharacterBig5";
}

}  // namespace

WordSegmentationWeb::WordSegmentationWeb() : state_(std::make_unique<arbel::SegmenterState>()) {
  state_->lists = arbel::EmptyLists();
}

WordSegmentationWeb::~WordSegmentationWeb() = default;
WordSegmentationWeb::WordSegmentationWeb(WordSegmentationWeb&&) noexcept = default;
WordSegmentationWeb& WordSegmentationWeb::operator=(WordSegmentationWeb&&) noexcept = default;

void WordSegmentationWeb::OnStartPage(ScriptingContext& ScriptingContext) {
  application_ = ScriptingContext.Application();
  state_->lists = arbel::StandardLists();
}

void WordSegmentationWeb::OnEndPage() {
  application_.reset();
}

ApplicationStore& WordSegmentationWeb::Store() const {
  if (!application_) throw Error(ErrorNumber::kObjectNotSet);
  return *application_;
}

void WordSegmentationWeb::Config(std::u16string_view SystemPath) {
  auto load_letter = [this](size_t index, const std::u16string& path) {
    ApplicationStore& store = Store();
    const std::u16string name = LetterName(index);
    StoredValue value = store.Get(name);
    if (value.text.empty()) {
      auto dictionary = arbel::LoadLetterFile(index, path);
      if (dictionary) {
        store.Set(name, {dictionary->text(), AttachmentRegistry::Instance().Attach(dictionary)});
      }
      return dictionary;
    }
    if (auto cached = AttachmentRegistry::Instance().Find(value)) return cached;
    return std::make_shared<const DictionaryText>(std::move(value.text));
  };
  auto load_table = [this](size_t slot, const std::u16string& path) {
    ApplicationStore& store = Store();
    StoredValue value = store.Get(TableName(slot));
    if (value.text.empty()) {
      auto table = arbel::LoadTableFile(slot, path);
      if (table) store.SetText(TableName(slot), *table);
      return table;
    }
    return std::make_shared<const std::u16string>(std::move(value.text));
  };
  arbel::ConfigureState(*state_, SystemPath, load_letter, load_table);
}

std::u16string WordSegmentationWeb::ProductVersion() {
  return arbel::ShowProductNotice();
}

std::u16string WordSegmentationWeb::Segment(std::u16string_view Text) const {
  if (Text.empty()) return {};
  return arbel::Segment(*state_, Text.substr(0, std::min(Text.size(), kInputCharacters)));
}

int32_t WordSegmentationWeb::StrByte(std::u16string_view Text) const {
  return ByteLength(Text);
}

}  // namespace trovano
