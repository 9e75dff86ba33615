#pragma once
// Variant: the value of a late-bound call (an argument, a result or an element of an array).
//
// A variant is empty or holds one of: a boolean, a signed 32-bit integer, a double, a string
// (UTF-16), a byte array, an array of variants, or an object (a null object is "Nothing").
// The To* functions convert a variant to the type of a method parameter with the usual
// coercion rules of late binding; they fail with the numbered trovano::Error:
//   13 (type mismatch)  the value cannot stand for that type ("x" as an integer, an array as a
//                       string, Nothing as a string, an object of another class);
//   6  (overflow)       a number outside the signed 32-bit range;
//   91 (object not set) Nothing where an object is required.
//
// Thread safety: a Variant is a plain value; distinct variants may be used from distinct
// threads. Objects held by variants are shared (reference counted) and follow their own rules.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trovano::automation {

class Object;
class Variant;
using ObjectPtr = std::shared_ptr<Object>;
using ByteArray = std::vector<uint8_t>;
using VariantArray = std::vector<Variant>;

enum class VariantType { kEmpty, kBool, kInt32, kDouble, kString, kBytes, kArray, kObject };

class __attribute__((visibility("default"))) Variant {
 public:
  Variant() = default;
  Variant(bool value) : value_(value) {}
  Variant(int32_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(std::u16string value) : value_(std::move(value)) {}
  Variant(std::u16string_view value) : value_(std::u16string(value)) {}
  Variant(const char16_t* value) : value_(std::u16string(value)) {}
  Variant(ByteArray value) : value_(std::move(value)) {}
  Variant(VariantArray value) : value_(std::move(value)) {}
  Variant(ObjectPtr value) : value_(std::move(value)) {}
  // Narrow strings and wider integers are not variants: convert them explicitly.
  Variant(const char*) = delete;
  Variant(int64_t) = delete;

  VariantType type() const { return static_cast<VariantType>(value_.index()); }
  bool IsEmpty() const { return type() == VariantType::kEmpty; }
  // An object variant holding no object.
  bool IsNothing() const { return type() == VariantType::kObject && !AsObject(); }

  // Direct access; the variant must hold that type (checked only by the standard library).
  bool AsBool() const { return std::get<bool>(value_); }
  int32_t AsInt32() const { return std::get<int32_t>(value_); }
  double AsDouble() const { return std::get<double>(value_); }
  const std::u16string& AsString() const { return std::get<std::u16string>(value_); }
  const ByteArray& AsBytes() const { return std::get<ByteArray>(value_); }
  const VariantArray& AsArray() const { return std::get<VariantArray>(value_); }
  VariantArray& AsArray() { return std::get<VariantArray>(value_); }
  const ObjectPtr& AsObject() const { return std::get<ObjectPtr>(value_); }

  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  std::variant<std::monostate, bool, int32_t, double, std::u16string, ByteArray, VariantArray,
               ObjectPtr>
      value_;
};

// The name of a type as messages show it ("String", "Long", ...).
__attribute__((visibility("default"))) const char* TypeName(VariantType type);

// ---- Conversions by parameter type ---------------------------------------------------------

// Integers as themselves; true -> -1, false -> 0; empty -> 0; doubles rounded half to even;
// strings holding a decimal number (blanks around it allowed, "1.5" and "1e3" too). Past the
// 32-bit range: Error 6. Anything else: Error 13.
__attribute__((visibility("default"))) int32_t ToInt32(const Variant& value);
// Numbers, booleans (-1 / 0), empty (0) and numeric strings. Anything else: Error 13.
__attribute__((visibility("default"))) double ToDouble(const Variant& value);
// Non-zero numbers are true; strings "True"/"False" (any case) or numeric; empty is false.
__attribute__((visibility("default"))) bool ToBool(const Variant& value);
// Strings as themselves; integers in decimal; doubles in their shortest exact form; booleans
// as "True"/"False"; empty as "". Byte arrays, arrays and objects: Error 13.
__attribute__((visibility("default"))) std::u16string ToText(const Variant& value);
// A byte array, or an array whose elements are all integers 0..255. Anything else: Error 13.
__attribute__((visibility("default"))) ByteArray ToBytes(const Variant& value);
// An array; a byte array becomes an array of integers. Anything else: Error 13.
__attribute__((visibility("default"))) VariantArray ToArray(const Variant& value);

// The value as a line of output: the text of scalars, arrays as [a, b] with strings quoted.
__attribute__((visibility("default"))) std::u16string DisplayText(const Variant& value);

}  // namespace trovano::automation
