#include "shared/identifier_codes.h"

#include <limits>

#include "shared/error.h"
#include "shared/text.h"

namespace trovano {
namespace {

constexpr char16_t kAlphabet[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  if (c >= u'a' && c <= u'z') return c - u'a' + 36;
  return -1;
}

void AppendDecimal(std::u16string& out, int64_t value) { out += IntegerText(value); }

}  // namespace

std::u16string Base10To62(int32_t number) {
  char16_t buffer[8];
  char16_t* end = buffer + 8;
  char16_t* p = end;
  while (number > 0) {
    *--p = kAlphabet[number % 62];
    number /= 62;
  }
  return std::u16string(p, end);
}

int32_t Base62To10(std::u16string_view code) {
  int64_t value = 0;
  for (char16_t c : code) {
    int digit = DigitValue(c);
    if (digit < 0) throw Error(ErrorNumber::kInvalidArgument, "not a base-62 digit");
    value = value * 62 + digit;
    if (value > std::numeric_limits<int32_t>::max()) throw Error(ErrorNumber::kOverflow);
  }
  return static_cast<int32_t>(value);
}

std::u16string URLHashCode(std::u16string_view url) {
  std::u16string_view u = url;
  if (u.substr(0, 7) == u"http://") u.remove_prefix(7);

  const int64_t length = static_cast<int64_t>(u.size());
  int64_t slashes = -1;
  if (!u.empty()) {
    slashes = 0;
    for (char16_t c : u) slashes += c == u'/';
  }

  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t sum = 0;
  int64_t weighted = 0;
  // The piece sum adds the digit string cut into 8-digit pieces; pieces are accumulated as the
  // digits arrive, so the digit string itself is never built.
  int64_t piece_sum = 0;
  int64_t piece = 0;
  int piece_digits = 0;
  bool any_digit = false;
  auto push_digit = [&](int d) {
    piece = piece * 10 + d;
    if (++piece_digits == 8) {
      piece_sum += piece;
      piece = 0;
      piece_digits = 0;
    }
  };
  for (int64_t i = 0; i < length; ++i) {
    int32_t c = CharCode(u[static_cast<size_t>(i)]);
    if (c <= 0) continue;
    sum += c;
    weighted += (i + 1) * c;
    if (sum > kMax || weighted > kMax) throw Error(ErrorNumber::kOverflow);
    any_digit = true;
    if (c >= 100) push_digit(c / 100);
    if (c >= 10) push_digit(c / 10 % 10);
    push_digit(c % 10);
  }
  piece_sum += piece;

  std::u16string out;
  out.reserve(40);
  AppendDecimal(out, length);
  AppendDecimal(out, slashes);
  AppendDecimal(out, sum);
  AppendDecimal(out, weighted);
  if (any_digit) AppendDecimal(out, piece_sum);
  return out;
}

}  // namespace trovano
