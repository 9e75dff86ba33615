/*
 * Wraps the host's store and scripting context as late-bound objects, and unpacks such objects
 * again when a method takes them as arguments. A context object holds a ScriptingContext; asking
 * it for the application builds a wrapper over the store that context returns. Values therefore
 * live in the store, not in the wrappers, which may come and go.
 */
#include "automation/host_objects.h"

#include "shared/error.h"

namespace trovano::automation {
namespace {

const DispatchTable& ApplicationTable() {
  static const DispatchTable table(
      u"Application",
      {
          Method<ApplicationHost, &ApplicationHost::Value>(u"Value", {u"Name"}),
          Method<ApplicationHost, &ApplicationHost::SetValue>(u"SetValue", {u"Name", u"Value"}),
          Method<ApplicationHost, &ApplicationHost::Remove>(u"Remove", {u"Name"}),
          Method<ApplicationHost, &ApplicationHost::RemoveAll>(u"RemoveAll", {}),
          Method<ApplicationHost, &ApplicationHost::Count>(u"Count", {}),
      });
  return table;
}

const DispatchTable& ScriptingContextTable() {
  static const DispatchTable table(
      u"ScriptingContext",
      {
          Method<ScriptingContextHost, &ScriptingContextHost::Application>(u"Application", {}),
      });
  return table;
}

}  // namespace

// A new wrapper is made on every call, so two results are different objects; comparing their
// pointers says nothing about whether they share a store.
ObjectPtr ScriptingContextHost::Application() const {
  return MakeApplication(context_.Application());
}

std::shared_ptr<ApplicationObject> MakeApplication(std::shared_ptr<ApplicationStore> store) {
  // ApplicationHost dereferences its store without a check, so a null one must be replaced here.
  if (!store) store = std::make_shared<ApplicationStore>();
  return std::make_shared<ApplicationObject>(ApplicationTable(), std::move(store));
}

std::shared_ptr<ScriptingContextObject> MakeScriptingContext(
    std::shared_ptr<ApplicationStore> store) {
  return std::make_shared<ScriptingContextObject>(ScriptingContextTable(),
                                                  ScriptingContext(std::move(store)));
}

ValueTraits<ScriptingContext>::Holder ValueTraits<ScriptingContext>::Load(const Variant& v) {
  // Tested before the cast, which would turn a null object into Error 13 instead of 91.
  if (v.IsNothing()) throw Error(ErrorNumber::kObjectNotSet);
  if (v.type() != VariantType::kObject) throw Error(ErrorNumber::kTypeMismatch);
  // Another class's object, such as an ApplicationObject, has the right variant type but fails
  // this cast. The result shares ownership, keeping the context alive while the holder exists.
  auto context = std::dynamic_pointer_cast<ScriptingContextObject>(v.AsObject());
  if (!context) throw Error(ErrorNumber::kTypeMismatch);
  return context;
}

ObjectPtr ValueTraits<ObjectPtr>::Load(const Variant& v) {
  if (v.IsNothing()) throw Error(ErrorNumber::kObjectNotSet);
  if (v.type() != VariantType::kObject) throw Error(ErrorNumber::kTypeMismatch);
  return v.AsObject();
}

}  // namespace trovano::automation
