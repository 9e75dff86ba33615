/*
 * Resolves a method name to a slot and runs the function stored there. Invoke asks Slot, which
 * searches the class's DispatchTable without regard to case, and passes the number to InvokeSlot,
 * which checks it and the argument count before calling the thunk. A caller that makes the same
 * call often can keep the slot and skip the search. The table is filled in its constructor and has
 * no method that changes it.
 */
#include "automation/object.h"

#include "shared/error.h"
#include "shared/text.h"

namespace trovano::automation {
namespace {

[[noreturn]] void MemberNotFound(std::u16string_view name) {
  throw Error(kMemberNotFound,
              "Object doesn't support this property or method: '" + ToUtf8(name) + "'");
}

}  // namespace

const char* ParamTypeName(ParamType type) {
  // With no default label, a compiler can warn when an enumerator is added without a name. The
  // names differ in places from TypeName's: kArray is "Array" here, "Variant()" there.
  switch (type) {
    case ParamType::kNone:
      return "none";
    case ParamType::kVariant:
      return "Variant";
    case ParamType::kBool:
      return "Boolean";
    case ParamType::kInt32:
      return "Long";
    case ParamType::kDouble:
      return "Double";
    case ParamType::kString:
      return "String";
    case ParamType::kBytes:
      return "Byte()";
    case ParamType::kArray:
      return "Array";
    case ParamType::kObject:
      return "Object";
  }
  return "unknown";
}

size_t DispatchTable::CaselessHash::operator()(std::u16string_view name) const noexcept {
  size_t hash = 1469598103934665603ull;  // FNV-1a over the case-folded units
  // Must fold exactly as CaselessEqual does: "Config" and "CONFIG" compare equal, so they need the
  // same hash or the lookup would miss.
  for (char16_t c : name) {
    hash ^= AsciiLower(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool DispatchTable::CaselessEqual::operator()(std::u16string_view a,
                                              std::u16string_view b) const noexcept {
  // Also keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

DispatchTable::DispatchTable(std::u16string class_name, std::vector<MethodInfo> methods)
    : class_name_(std::move(class_name)), methods_(std::move(methods)) {
  // The slot doubles as the index into methods_, so that vector must keep its order from here on.
  for (size_t slot = 0; slot < methods_.size(); ++slot) {
    // The first of two names that differ only in case wins; tables never have such pairs.
    slots_.emplace(methods_[slot].name, static_cast<int32_t>(slot));
  }
}

std::optional<int32_t> DispatchTable::Find(std::u16string_view name) const {
  auto found = slots_.find(name);
  if (found == slots_.end()) return std::nullopt;
  return found->second;
}

int32_t Object::Slot(std::u16string_view name) const {
  std::optional<int32_t> slot = Table().Find(name);
  if (!slot) MemberNotFound(name);
  return *slot;
}

Variant Object::Invoke(std::u16string_view name, std::span<Variant> args) {
  return InvokeSlot(Slot(name), args);
}

Variant Object::InvokeSlot(int32_t slot, std::span<Variant> args) {
  const std::vector<MethodInfo>& methods = Table().methods();
  // There is no name to report for a bad number, so the message carries an empty one.
  if (slot < 0 || static_cast<size_t>(slot) >= methods.size()) MemberNotFound(u"");
  const MethodInfo& method = methods[slot];
  // The match is exact, with no optional parameters. The thunk relies on this count, and since it
  // has not run yet, a refused call leaves the arguments untouched.
  if (args.size() != method.params.size()) throw Error(ErrorNumber::kWrongNumberOfArguments);
  return method.thunk(*this, args);
}

}  // namespace trovano::automation
