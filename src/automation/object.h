#pragma once
// Object: an automation object that is called late-bound, by method name, with variant
// arguments. Each class describes its methods in a DispatchTable, in slot order, with the type
// of every parameter and whether it is passed by reference.
//
// Invoke(name, args):
//   - the name is matched without regard to (ASCII) case; an unknown name fails with Error 438;
//   - a wrong number of arguments fails with Error 450 before anything runs;
//   - each argument is converted to its parameter's type (see variant.h for the rules and
//     errors); a by-reference argument receives the parameter's value after the call;
//   - an error of the method itself reaches the caller unchanged (a trovano::Error).
//
// Thread safety: objects are apartment-threaded. One object must not be called from two
// threads at once; distinct objects may. Dispatch tables are immutable once built.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "automation/variant.h"

namespace trovano::automation {

// Error number of a call to a name the object does not have.
inline constexpr int32_t kMemberNotFound = 438;

// What a parameter or a result is, as the caller sees it.
enum class ParamType {
  kNone,     // (results only) the method returns nothing
  kVariant,  // any value
  kBool,
  kInt32,
  kDouble,
  kString,
  kBytes,
  kArray,
  kObject,
};

__attribute__((visibility("default"))) const char* ParamTypeName(ParamType type);

struct ParamInfo {
  std::u16string name;
  ParamType type = ParamType::kVariant;
  bool by_ref = false;
};

class Object;
// Runs one method on `self` with `args` already counted (args.size() == params.size()).
using MethodThunk = Variant (*)(Object& self, std::span<Variant> args);

struct MethodInfo {
  std::u16string name;
  std::vector<ParamInfo> params;
  ParamType result = ParamType::kNone;
  MethodThunk thunk = nullptr;
};

// The methods of one class in slot order, with a case-insensitive index by name.
class __attribute__((visibility("default"))) DispatchTable {
 public:
  DispatchTable(std::u16string class_name, std::vector<MethodInfo> methods);

  const std::u16string& class_name() const { return class_name_; }
  const std::vector<MethodInfo>& methods() const { return methods_; }
  // Slot of the method called `name` (any case), or nullopt.
  std::optional<int32_t> Find(std::u16string_view name) const;

 private:
  struct CaselessHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const noexcept;
  };
  struct CaselessEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept;
  };

  std::u16string class_name_;
  std::vector<MethodInfo> methods_;
  std::unordered_map<std::u16string, int32_t, CaselessHash, CaselessEqual> slots_;
};

class __attribute__((visibility("default"))) Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  virtual const DispatchTable& Table() const = 0;
  const std::u16string& ClassName() const { return Table().class_name(); }

  // Calls the method called `name`. See the file comment for the rules.
  Variant Invoke(std::u16string_view name, std::span<Variant> args);
  // The same with the slot already found (Slot()); a slot out of range fails with Error 438.
  Variant InvokeSlot(int32_t slot, std::span<Variant> args);
  // Slot of `name`; an unknown name fails with Error 438.
  int32_t Slot(std::u16string_view name) const;

  // Held by a client that may call from several threads (the Python module) for the length
  // of each call, so that the object keeps to one thread at a time. Recursive: a call may
  // re-enter the same object on its own thread (a message-box hook calling back).
  std::recursive_mutex& ApartmentMutex() const { return apartment_mutex_; }

 private:
  mutable std::recursive_mutex apartment_mutex_;
};

}  // namespace trovano::automation
