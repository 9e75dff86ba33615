#pragma once
// Building dispatch tables over typed C++ classes.
//
//   const DispatchTable& SpiderTable() {
//     static const DispatchTable table(u"Spider", {
//         Method<Spider, &Spider::Base10To62>(u"Base10To62", {u"Number"}),
//         ...});
//     return table;
//   }
//   RegisterClassType<Spider>(u"Trovano.Spider", SpiderTable);
//
// The parameter types and by-reference flags come from the C++ signature: a non-const lvalue
// reference (`std::u16string&`) is a by-reference parameter, anything else is by value.
// Supported parameter and result types are those with a ValueTraits specialisation below
// (integers, booleans, doubles, strings and string views, byte arrays, vectors of those,
// Variant, and the host's ScriptingContext).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "automation/object.h"
#include "automation/registry.h"
#include "automation/variant.h"

namespace trovano::automation {

// An object of class T, created by default construction; its methods are those of `table`.
template <class T>
class __attribute__((visibility("default"))) ClassObject final : public Object {
 public:
  explicit ClassObject(const DispatchTable& table) : table_(table) {}
  template <class... A>
  explicit ClassObject(const DispatchTable& table, A&&... args)
      : table_(table), impl_(std::forward<A>(args)...) {}

  const DispatchTable& Table() const override { return table_; }
  T& impl() { return impl_; }
  const T& impl() const { return impl_; }

 private:
  const DispatchTable& table_;
  T impl_;
};

// ---- Value conversions per C++ type ----------------------------------------------------------

// ValueTraits<D>: for a decayed C++ type D, the parameter type the caller sees (kType), how a
// variant becomes a D (Load, into a Holder that lives for the call; Get gives what the
// method receives) and how a D becomes a variant (ToVariant, for results and write-back).
template <class D, class Enable = void>
struct ValueTraits;

// Scalars are held by value and converted by one function of the variant layer.
template <class T, ParamType kParamType, T (*kConvert)(const Variant&)>
struct ScalarTraits {
  static constexpr ParamType kType = kParamType;
  using Holder = T;
  static Holder Load(const Variant& v) { return kConvert(v); }
  static T& Get(Holder& h) { return h; }
  static Variant ToVariant(T value) { return Variant(value); }
};

template <>
struct ValueTraits<int32_t> : ScalarTraits<int32_t, ParamType::kInt32, ToInt32> {};
template <>
struct ValueTraits<bool> : ScalarTraits<bool, ParamType::kBool, ToBool> {};
template <>
struct ValueTraits<double> : ScalarTraits<double, ParamType::kDouble, ToDouble> {};

template <>
struct ValueTraits<std::u16string> {
  static constexpr ParamType kType = ParamType::kString;
  using Holder = std::u16string;
  static Holder Load(const Variant& v) { return ToText(v); }
  static std::u16string& Get(Holder& h) { return h; }
  static Variant ToVariant(std::u16string value) { return Variant(std::move(value)); }
};

// A string view borrows the argument's own text when it is a string (no copy of a long page).
template <>
struct ValueTraits<std::u16string_view> {
  static constexpr ParamType kType = ParamType::kString;
  struct Holder {
    std::u16string owned;
    std::u16string_view view;
  };
  static Holder Load(const Variant& v) {
    if (v.type() == VariantType::kString) return {{}, v.AsString()};
    return {ToText(v), {}};
  }
  static std::u16string_view Get(Holder& h) {
    return h.view.data() != nullptr ? h.view : std::u16string_view(h.owned);
  }
  static Variant ToVariant(std::u16string_view value) { return Variant(value); }
};

template <>
struct ValueTraits<ByteArray> {
  static constexpr ParamType kType = ParamType::kBytes;
  using Holder = ByteArray;
  static Holder Load(const Variant& v) { return ToBytes(v); }
  static ByteArray& Get(Holder& h) { return h; }
  static Variant ToVariant(ByteArray value) { return Variant(std::move(value)); }
};

template <>
struct ValueTraits<std::span<const uint8_t>> {
  static constexpr ParamType kType = ParamType::kBytes;
  using Holder = ByteArray;
  static Holder Load(const Variant& v) { return ToBytes(v); }
  static std::span<const uint8_t> Get(Holder& h) { return h; }
};

template <>
struct ValueTraits<Variant> {
  static constexpr ParamType kType = ParamType::kVariant;
  using Holder = Variant;
  static Holder Load(const Variant& v) { return v; }
  static Variant& Get(Holder& h) { return h; }
  static Variant ToVariant(Variant value) { return value; }
};

template <>
struct ValueTraits<ObjectPtr> {
  static constexpr ParamType kType = ParamType::kObject;
  using Holder = ObjectPtr;
  static Holder Load(const Variant& v);
  static ObjectPtr& Get(Holder& h) { return h; }
  static Variant ToVariant(ObjectPtr value) { return Variant(std::move(value)); }
};

// Arrays of any supported element type (a byte array is ByteArray above).
template <class E>
struct ValueTraits<std::vector<E>, std::enable_if_t<!std::is_same_v<E, uint8_t>>> {
  static constexpr ParamType kType = ParamType::kArray;
  using Holder = std::vector<E>;
  static Holder Load(const Variant& v) {
    Holder out;
    if constexpr (std::is_same_v<E, Variant>) {
      out = ToArray(v);
    } else {
      VariantArray items = ToArray(v);
      out.reserve(items.size());
      for (Variant& item : items) {
        typename ValueTraits<E>::Holder held = ValueTraits<E>::Load(item);
        out.push_back(E(ValueTraits<E>::Get(held)));
      }
    }
    return out;
  }
  static Holder& Get(Holder& h) { return h; }
  static Variant ToVariant(const Holder& value) {
    if constexpr (std::is_same_v<E, Variant>) {
      return Variant(value);
    } else {
      VariantArray items;
      items.reserve(value.size());
      for (const E& item : value) items.push_back(ValueTraits<E>::ToVariant(item));
      return Variant(std::move(items));
    }
  }
};

// ---- Parameters ------------------------------------------------------------------------------

template <class P>
struct ParamTraits {
  using Decayed = std::remove_cvref_t<P>;
  using Value = ValueTraits<Decayed>;
  using Holder = typename Value::Holder;
  static constexpr bool kByRef =
      std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  static constexpr ParamType kType = Value::kType;

  static Holder Load(const Variant& v) { return Value::Load(v); }
  static decltype(auto) Pass(Holder& h) { return Value::Get(h); }
  static void WriteBack(Holder& h, Variant& arg) {
    if constexpr (kByRef) arg = Value::ToVariant(Value::Get(h));
  }
};

template <class R>
struct ResultTraits {
  static constexpr ParamType kType = ValueTraits<std::remove_cvref_t<R>>::kType;
};
template <>
struct ResultTraits<void> {
  static constexpr ParamType kType = ParamType::kNone;
};

// ---- Member function signatures --------------------------------------------------------------

template <class F>
struct MemberFunction;
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) const> : MemberFunction<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) noexcept> : MemberFunction<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberFunction<R (C::*)(A...) const noexcept> : MemberFunction<R (C::*)(A...)> {};

namespace detail {

template <class T, auto Fn, class R, class... A, size_t... I>
Variant CallTyped(T& target, [[maybe_unused]] std::span<Variant> args, std::index_sequence<I...>) {
  // Braced initialisation converts the arguments from left to right, so the first bad one is
  // the one reported.
  std::tuple<typename ParamTraits<A>::Holder...> held{ParamTraits<A>::Load(args[I])...};
  Variant result;
  if constexpr (std::is_void_v<R>) {
    (target.*Fn)(ParamTraits<A>::Pass(std::get<I>(held))...);
  } else {
    result = ValueTraits<std::remove_cvref_t<R>>::ToVariant(
        (target.*Fn)(ParamTraits<A>::Pass(std::get<I>(held))...));
  }
  (ParamTraits<A>::WriteBack(std::get<I>(held), args[I]), ...);
  return result;
}

template <class T, auto Fn, class R, class... A>
Variant Thunk(Object& self, std::span<Variant> args, std::tuple<A...>*) {
  // The member may belong to a base of T: call it on that base.
  using Owner = typename MemberFunction<decltype(Fn)>::Class;
  Owner& target = static_cast<ClassObject<T>&>(self).impl();
  return CallTyped<Owner, Fn, R, A...>(target, args, std::index_sequence_for<A...>{});
}

template <class T, auto Fn>
Variant ThunkFor(Object& self, std::span<Variant> args) {
  using Signature = MemberFunction<decltype(Fn)>;
  return Thunk<T, Fn, typename Signature::Result>(self, args,
                                                  static_cast<typename Signature::Args*>(nullptr));
}

template <class... A>
std::vector<ParamInfo> DescribeParams(std::initializer_list<std::u16string_view> names,
                                      std::tuple<A...>*) {
  constexpr ParamType kTypes[] = {ParamTraits<A>::kType..., ParamType::kNone};
  constexpr bool kByRef[] = {ParamTraits<A>::kByRef..., false};
  if (names.size() != sizeof...(A)) {
    throw std::logic_error("dispatch table: parameter names do not match the signature");
  }
  std::vector<ParamInfo> params;
  size_t i = 0;
  for (std::u16string_view name : names) {
    params.push_back({std::u16string(name), kTypes[i], kByRef[i]});
    ++i;
  }
  return params;
}

}  // namespace detail

// One method of class T: `Fn` is a member function of T (or of a base of T).
template <class T, auto Fn>
MethodInfo Method(std::u16string_view name, std::initializer_list<std::u16string_view> params) {
  using Signature = MemberFunction<decltype(Fn)>;
  return MethodInfo{std::u16string(name),
                    detail::DescribeParams(params, static_cast<typename Signature::Args*>(nullptr)),
                    ResultTraits<typename Signature::Result>::kType, &detail::ThunkFor<T, Fn>};
}

// Registers class T under `prog_id`: CreateObject builds a ClassObject<T> with the table.
template <class T>
void RegisterClassType(std::u16string_view prog_id, const DispatchTable& (*table)()) {
  RegisterClass(prog_id,
                [table]() -> ObjectPtr { return std::make_shared<ClassObject<T>>(table()); });
}

}  // namespace trovano::automation
