#pragma once
// The host's application object: a store of named values shared by every page of one web
// application, and the scripting context through which a page hands it to a component.
//
// Thread safety: every member of ApplicationStore may be called from any thread at once.
// Names are compared exactly (case-sensitive). An absent name reads as an empty value.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trovano {

// A stored value: its text, and optionally a structure a component derived from that text
// (such as a dictionary's lookup table), shared so later readers need not rebuild it. The
// attachment always belongs to the text it was stored with.
struct StoredValue {
  std::u16string text;
  std::shared_ptr<const void> attachment;
};

class ApplicationStore {
 public:
  // The value under `name`, or an empty value.
  StoredValue Get(std::u16string_view name) const;
  std::u16string GetText(std::u16string_view name) const { return Get(name).text; }
  // Calls `read` with the value under `name` (an empty value when absent) while holding the
  // store's shared lock, so a large text can be inspected without copying it. `read` must not
  // call back into this store.
  template <class Reader>
  decltype(auto) Read(std::u16string_view name, Reader&& read) const {
    static const StoredValue kEmpty;
    std::shared_lock lock(mutex_);
    auto it = values_.find(name);
    return read(it == values_.end() ? kEmpty : it->second);
  }
  void Set(std::u16string_view name, StoredValue value);
  void SetText(std::u16string_view name, std::u16string text) { Set(name, {std::move(text), {}}); }
  void Remove(std::u16string_view name);
  void Clear();
  std::vector<std::u16string> Names() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::u16string, StoredValue, std::less<>> values_;
};

// What a host page passes to a component's OnStartPage: access to its application object.
class ScriptingContext {
 public:
  explicit ScriptingContext(std::shared_ptr<ApplicationStore> application)
      : application_(std::move(application)) {}
  const std::shared_ptr<ApplicationStore>& Application() const { return application_; }

 private:
  std::shared_ptr<ApplicationStore> application_;
};

}  // namespace trovano
