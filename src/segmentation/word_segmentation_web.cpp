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

// The text a structure was built from; a stored value keeps that text beside its attachment.
std::u16string_view TextOf(const DictionaryText& dictionary) {
  return dictionary.text();
}
std::u16string_view TextOf(const std::u16string& table) {
  return table;
}

// Attachments this library stored. The store's attachments are untyped; only a pointer found
// here is known to be one of ours, and its tag says which structure it holds.
class AttachmentRegistry {
 public:
  static AttachmentRegistry& Instance() {
    static AttachmentRegistry registry;
    return registry;
  }

  template <class Built>
  std::shared_ptr<const void> Attach(std::shared_ptr<const Built> built) {
    const size_t text_size = TextOf(*built).size();
    auto* holder = new Holder{std::move(built), TagOf<Built>(), text_size};
    {
      std::lock_guard lock(mutex_);
      holders_.insert(holder);
    }
    return std::shared_ptr<const void>(holder, [](const Holder* h) {
      Instance().Forget(h);
      delete h;
    });
  }

  // The structure built from `value.text`, or null when the attachment is not ours, holds
  // another kind of structure or was built from another text.
  template <class Built>
  std::shared_ptr<const Built> Find(const StoredValue& value) {
    if (!value.attachment) return nullptr;
    std::lock_guard lock(mutex_);
    if (!holders_.count(value.attachment.get())) return nullptr;
    const auto* holder = static_cast<const Holder*>(value.attachment.get());
    if (holder->tag != TagOf<Built>() || holder->text_size != value.text.size()) return nullptr;
    return std::static_pointer_cast<const Built>(holder->built);
  }

 private:
  struct Holder {
    std::shared_ptr<const void> built;
    const void* tag;  // TagOf the structure's type
    size_t text_size;
  };

  template <class Built>
  static const void* TagOf() {
    static const char tag = 0;
    return &tag;
  }

  void Forget(const Holder* holder) {
    std::lock_guard lock(mutex_);
    holders_.erase(holder);
  }

  std::mutex mutex_;
  std::unordered_set<const void*> holders_;
};

// The structure for the value stored under `name`: the one attached to it, or one built from a
// copy of its text. When nothing is stored, `load` reads the file and what it gives is stored
// with the structure attached. Null when neither the store nor the file has the value.
template <class Built, class Load>
std::shared_ptr<const Built> SharedFromStore(ApplicationStore& store, std::u16string_view name,
                                             Load load) {
  struct Found {
    bool absent = true;
    std::shared_ptr<const Built> built;
    std::u16string text;  // filled only when nothing built is attached
  };
  Found found = store.Read(name, [](const StoredValue& value) {
    Found result;
    if (value.text.empty()) return result;
    result.absent = false;
    result.built = AttachmentRegistry::Instance().Find<Built>(value);
    if (!result.built) result.text = value.text;
    return result;
  });
  if (found.absent) {
    std::shared_ptr<const Built> loaded = load();
    if (loaded)
      store.Set(name,
                {std::u16string(TextOf(*loaded)), AttachmentRegistry::Instance().Attach(loaded)});
    return loaded;
  }
  if (found.built) return found.built;
  return std::make_shared<const Built>(std::move(found.text));
}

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

// Values read from the store are shared with the structure attached to them: a configured
// segmenter copies no dictionary text out of the store, so Config costs a few lookups once the
// first page has loaded the files.
void WordSegmentationWeb::Config(std::u16string_view SystemPath) {
  auto load_letter = [this](size_t index, const std::u16string& path) {
    return SharedFromStore<DictionaryText>(Store(), LetterName(index),
                                           [&] { return arbel::LoadLetterFile(index, path); });
  };
  auto load_table = [this](size_t slot, const std::u16string& path) {
    return SharedFromStore<std::u16string>(Store(), TableName(slot),
                                           [&] { return arbel::LoadTableFile(slot, path); });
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
