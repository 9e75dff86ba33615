#pragma once
// The host's objects as automation objects: the application object (the application-wide
// store of named values) and the scripting context a page hands to a component's
// OnStartPage. They are made by the host, not by CreateObject.
//
//   Application methods: Value(Name) -> String (an absent name reads as ""),
//                        SetValue(Name, Value), Remove(Name), RemoveAll(), Count() -> Long.
//   ScriptingContext methods: Application() -> the application object.
//
// Thread safety: the store itself may be used from any thread (see application_store.h).

#include <memory>
#include <string>
#include <string_view>

#include "automation/dispatch.h"
#include "platform/application_store.h"

namespace trovano::automation {

class __attribute__((visibility("default"))) ApplicationHost {
 public:
  explicit ApplicationHost(std::shared_ptr<ApplicationStore> store) : store_(std::move(store)) {}
  const std::shared_ptr<ApplicationStore>& store() const { return store_; }

  std::u16string Value(std::u16string_view Name) const { return store_->GetText(Name); }
  void SetValue(std::u16string_view Name, std::u16string Value) {
    store_->SetText(Name, std::move(Value));
  }
  void Remove(std::u16string_view Name) { store_->Remove(Name); }
  void RemoveAll() { store_->Clear(); }
  int32_t Count() const { return static_cast<int32_t>(store_->Names().size()); }

 private:
  std::shared_ptr<ApplicationStore> store_;
};

class __attribute__((visibility("default"))) ScriptingContextHost {
 public:
  explicit ScriptingContextHost(ScriptingContext context) : context_(std::move(context)) {}
  ScriptingContext& context() { return context_; }

  ObjectPtr Application() const;

 private:
  ScriptingContext context_;
};

using ApplicationObject = ClassObject<ApplicationHost>;
using ScriptingContextObject = ClassObject<ScriptingContextHost>;

// New host objects over `store` (a fresh store when null).
__attribute__((visibility("default"))) std::shared_ptr<ApplicationObject> MakeApplication(
    std::shared_ptr<ApplicationStore> store = nullptr);
__attribute__((visibility("default"))) std::shared_ptr<ScriptingContextObject> MakeScriptingContext(
    std::shared_ptr<ApplicationStore> store);

// Parameters of these types take a ScriptingContext object (Nothing: Error 91; any other
// value: Error 13).
template <>
struct ValueTraits<ScriptingContext> {
  static constexpr ParamType kType = ParamType::kObject;
  using Holder = std::shared_ptr<ScriptingContextObject>;
  __attribute__((visibility("default"))) static Holder Load(const Variant& v);
  static ScriptingContext& Get(Holder& h) { return h->impl().context(); }
  static Variant ToVariant(const ScriptingContext& context) {
    return Variant(ObjectPtr(MakeScriptingContext(context.Application())));
  }
};

template <>
struct ValueTraits<std::shared_ptr<ScriptingContext>> {
  static constexpr ParamType kType = ParamType::kObject;
  using Holder = std::shared_ptr<ScriptingContext>;
  static Holder Load(const Variant& v) {
    auto object = ValueTraits<ScriptingContext>::Load(v);
    return std::shared_ptr<ScriptingContext>(object, &object->impl().context());
  }
  static Holder& Get(Holder& h) { return h; }
  static Variant ToVariant(const Holder& context) {
    if (!context) return Variant(ObjectPtr());
    return ValueTraits<ScriptingContext>::ToVariant(*context);
  }
};

}  // namespace trovano::automation
