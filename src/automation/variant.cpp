/*
 * Converts variants to the types that methods take and renders them as text for display. Each
 * conversion switches on the stored type: scalars convert among themselves, arrays and bytes
 * convert into each other, and what does not fit fails with a type mismatch or, when a number is
 * too large, an overflow. Text goes through ParseDecimal, after ParseInteger when an integer is
 * wanted. DisplayText adds forms for arrays, bytes and objects and leaves scalars to ToText.
 */
#include "automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "automation/object.h"
#include "shared/error.h"
#include "shared/text.h"

namespace trovano::automation {
namespace {

// Being noreturn, this can end a function that returns a value, as the default branches below do.
[[noreturn]] void TypeMismatch() {
  throw Error(ErrorNumber::kTypeMismatch);
}
[[noreturn]] void Overflow() {
  throw Error(ErrorNumber::kOverflow);
}

// Rounds half to even, as numeric conversions to an integer do, and checks the range.
int32_t RoundToInt32(double value) {
  // NaN compares false with both limits, so it would pass the range check and reach a cast with no
  // defined result.
  if (std::isnan(value)) Overflow();
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is checked after
  // rounding, so 2147483647.4 is accepted, while 2147483647.5 becomes 2147483648 and overflows.
  double rounded = std::nearbyint(value);
  if (rounded < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    Overflow();
  }
  return static_cast<int32_t>(rounded);
}

// A decimal number written in ASCII with blanks around it allowed ("1.5", "-2", "1e3");
// nullopt for anything else. Overflow past the range of a double fails with Error 6.
std::optional<double> ParseDecimal(std::u16string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > 400) return std::nullopt;
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    // Must come before the narrowing: U+0131 cut to one byte would be 0x31, the digit 1.
    if (c > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  const char* begin = narrow.data();
  if (*begin == '+') ++begin;  // from_chars takes no plus sign
  double value = 0;
  auto [end, error] = std::from_chars(begin, narrow.data() + narrow.size(), value);
  // "1e400" ends here with Error 6 rather than as text that is not a number.
  if (error == std::errc::result_out_of_range) Overflow();
  // Parsing stops at the first character that does not fit, so "12abc" reads 12 but leaves end
  // short of the text and is refused.
  if (error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;  // "inf", "nan" are not numbers here
  return value;
}

int32_t TextToInt32(const std::u16string& text) {
  try {
    return ParseInteger(text);
  } catch (const Error& error) {
    // Only a type mismatch moves on to the decimal form; an overflow from ParseInteger reaches the
    // caller as it is.
    if (error.number() != static_cast<int32_t>(ErrorNumber::kTypeMismatch)) throw;
  }
  std::optional<double> value = ParseDecimal(text);
  if (!value) TypeMismatch();
  return RoundToInt32(*value);
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return AsciiLower(a) == AsciiLower(b);
}

std::u16string DoubleText(double value) {
  char buffer[64];
  // Writes the shortest text that reads back as the same double, so 0.1 gives "0.1" and 3.0 gives
  // "3".
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return u"";
  return FromUtf8(std::string_view(buffer, end - buffer));
}

void AppendQuoted(std::u16string& out, const std::u16string& text) {
  out += u'"';
  for (char16_t c : text) {
    // Escaping keeps the end of the string clear: a"b is shown as "a\"b".
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  out += u'"';
}

}  // namespace

const char* TypeName(VariantType type) {
  switch (type) {
    case VariantType::kEmpty:
      return "Empty";
    case VariantType::kBool:
      return "Boolean";
    case VariantType::kInt32:
      return "Long";
    case VariantType::kDouble:
      return "Double";
    case VariantType::kString:
      return "String";
    case VariantType::kBytes:
      return "Byte()";
    case VariantType::kArray:
      return "Variant()";
    case VariantType::kObject:
      return "Object";
  }
  return "Unknown";
}

int32_t ToInt32(const Variant& value) {
  switch (value.type()) {
    case VariantType::kEmpty:
      return 0;
    case VariantType::kBool:
      return value.AsBool() ? -1 : 0;
    case VariantType::kInt32:
      return value.AsInt32();
    case VariantType::kDouble:
      return RoundToInt32(value.AsDouble());
    case VariantType::kString:
      return TextToInt32(value.AsString());
    default:
      TypeMismatch();
  }
}

double ToDouble(const Variant& value) {
  switch (value.type()) {
    case VariantType::kEmpty:
      return 0;
    case VariantType::kBool:
      return value.AsBool() ? -1 : 0;
    case VariantType::kInt32:
      return value.AsInt32();
    case VariantType::kDouble:
      return value.AsDouble();
    case VariantType::kString: {
      std::optional<double> number = ParseDecimal(value.AsString());
      if (!number) TypeMismatch();
      return *number;
    }
    default:
      TypeMismatch();
  }
}

bool ToBool(const Variant& value) {
  switch (value.type()) {
    case VariantType::kEmpty:
      return false;
    case VariantType::kBool:
      return value.AsBool();
    case VariantType::kInt32:
      return value.AsInt32() != 0;
    case VariantType::kDouble:
      // No rounding takes place: 0.4 is True, although ToInt32 would make it 0. NaN is True as
      // well.
      return value.AsDouble() != 0;
    case VariantType::kString: {
      std::u16string_view text = Trim(value.AsString());
      // The words are tried before the number, in any case and with blanks around them. Other text
      // must be a number: "0" is False, "yes" a type mismatch.
      if (EqualsIgnoringCase(text, u"true")) return true;
      if (EqualsIgnoringCase(text, u"false")) return false;
      std::optional<double> number = ParseDecimal(text);
      if (!number) TypeMismatch();
      return *number != 0;
    }
    default:
      TypeMismatch();
  }
}

std::u16string ToText(const Variant& value) {
  switch (value.type()) {
    case VariantType::kEmpty:
      return u"";
    case VariantType::kBool:
      return value.AsBool() ? u"True" : u"False";
    case VariantType::kInt32:
      return IntegerText(value.AsInt32());
    case VariantType::kDouble:
      return DoubleText(value.AsDouble());
    case VariantType::kString:
      return value.AsString();
    default:
      TypeMismatch();
  }
}

ByteArray ToBytes(const Variant& value) {
  if (value.type() == VariantType::kBytes) return value.AsBytes();
  if (value.type() != VariantType::kArray) TypeMismatch();
  ByteArray bytes;
  bytes.reserve(value.AsArray().size());
  for (const Variant& item : value.AsArray()) {
    // Elements are not converted: a Double 5 or the text "5" fails although ToInt32 would accept
    // it, and so does 256. One bad element fails the whole array.
    if (item.type() != VariantType::kInt32 || item.AsInt32() < 0 || item.AsInt32() > 255) {
      TypeMismatch();
    }
    bytes.push_back(static_cast<uint8_t>(item.AsInt32()));
  }
  return bytes;
}

VariantArray ToArray(const Variant& value) {
  if (value.type() == VariantType::kArray) return value.AsArray();
  if (value.type() != VariantType::kBytes) TypeMismatch();
  VariantArray items;
  items.reserve(value.AsBytes().size());
  // Bytes become Long values from 0 to 255, which is what ToBytes accepts, so the two conversions
  // undo each other.
  for (uint8_t byte : value.AsBytes()) items.emplace_back(static_cast<int32_t>(byte));
  return items;
}

std::u16string DisplayText(const Variant& value) {
  switch (value.type()) {
    case VariantType::kBytes: {
      std::u16string out = u"[";
      for (size_t i = 0; i < value.AsBytes().size(); ++i) {
        if (i > 0) out += u", ";
        out += IntegerText(value.AsBytes()[i]);
      }
      return out + u"]";
    }
    case VariantType::kArray: {
      std::u16string out = u"[";
      bool first = true;
      for (const Variant& item : value.AsArray()) {
        if (!first) out += u", ";
        first = false;
        // Strings are quoted only inside an array, which keeps their commas apart from the
        // separators. Nested arrays recurse, and an Empty element leaves a gap: 1, Empty, "a" is
        // shown as [1, , "a"].
        if (item.type() == VariantType::kString) {
          AppendQuoted(out, item.AsString());
        } else {
          out += DisplayText(item);
        }
      }
      return out + u"]";
    }
    case VariantType::kObject:
      // An object variant may hold no object, so the pointer is tested before its class name is
      // read.
      return value.AsObject() ? u"<" + value.AsObject()->ClassName() + u">" : u"Nothing";
    default:
      // Bytes, arrays and objects are handled above, so the types left are those ToText can
      // convert.
      return ToText(value);
  }
}

}  // namespace trovano::automation
