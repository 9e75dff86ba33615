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
  // What one attachment holds: a letter dictionary or a character table, built from the text
  // stored with it.
  struct Holder {
    std::shared_ptr<const DictionaryText> dictionary;
    std::shared_ptr<const std::u16string> table;
  };

  static AttachmentRegistry& Instance() {
    static AttachmentRegistry registry;
    return registry;
  }

  std::shared_ptr<const void> Attach(Holder contents) {
    auto* holder = new Holder{std::move(contents)};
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
  std::shared_ptr<const DictionaryText> FindDictionary(const StoredValue& value) {
    const Holder* holder = Ours(value);
    if (!holder || !holder->dictionary) return nullptr;
    return holder->dictionary->text().size() == value.text.size() ? holder->dictionary : nullptr;
  }

  // The table stored as `value.text`, shared, or null as for FindDictionary.
  std::shared_ptr<const std::u16string> FindTable(const StoredValue& value) {
    const Holder* holder = Ours(value);
    if (!holder || !holder->table) return nullptr;
    return holder->table->size() == value.text.size() ? holder->table : nullptr;
  }

 private:
  const Holder* Ours(const StoredValue& value) {
    if (!value.attachment) return nullptr;
    std::lock_guard lock(mutex_);
    if (!holders_.count(value.attachment.get())) return nullptr;
    return static_cast<const Holder*>(value.attachment.get());
  }

  void Forget(const Holder* holder) {
    std::lock_guard lock(mutex_);
    holders_.erase(holder);
  }

  std::mutex mutex_;
  std::unordered_set<const void*> holders_;
};

// What a stored value offers a loader: the structure built from it, else its text.
template <class Built>
struct Cached {
  bool absent = true;
  std::shared_ptr<const Built> built;
  std::u16string text;  // filled only when nothing built is attached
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

// Values read from the store are shared with the structure attached to them: a configured
// segmenter copies no dictionary text out of the store, so Config costs a few lookups once the
// first page has loaded the files.
void WordSegmentationWeb::Config(std::u16string_view SystemPath) {
  auto load_letter = [this](size_t index, const std::u16string& path) {
    ApplicationStore& store = Store();
    const std::u16string name = LetterName(index);
    auto cached = store.Read(name, [](const StoredValue& value) {
      Cached<DictionaryText> found;
      if (value.text.empty()) return found;
      found.absent = false;
      found.built = AttachmentRegistry::Instance().FindDictionary(value);
      if (!found.built) found.text = value.text;
      return found;
    });
    if (cached.absent) {
      auto dictionary = arbel::LoadLetterFile(index, path);
      if (dictionary) {
        store.Set(name, {dictionary->text(), AttachmentRegistry::Instance().Attach({dictionary, {}})});
      }
      return dictionary;
    }
    if (cached.built) return cached.built;
    return std::make_shared<const DictionaryText>(std::move(cached.text));
  };
  auto load_table = [this](size_t slot, const std::u16string& path) {
    ApplicationStore& store = Store();
    auto cached = store.Read(TableName(slot), [](const StoredValue& value) {
      Cached<std::u16string> found;
      if (value.text.empty()) return found;
      found.absent = false;
      found.built = AttachmentRegistry::Instance().FindTable(value);
      if (!found.built) found.text = value.text;
      return found;
    });
    if (cached.absent) {
      auto table = arbel::LoadTableFile(slot, path);
      if (table) {
        store.Set(TableName(slot), {*table, AttachmentRegistry::Instance().Attach({{}, table})});
      }
      return table;
    }
    if (cached.built) return cached.built;
    return std::make_shared<const std::u16string>(std::move(cached.text));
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
