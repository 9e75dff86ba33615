#include "url_hash_code_reference.h"

#include <cstdint>
#include <limits>

#include "shared/codepage936.h"
#include "shared/error.h"

namespace trovano::testing {
namespace {

// Writes the integer text of `value` at `out` and returns the end (at most 20 characters).
char16_t* AppendDecimal(char16_t* out, int64_t value) {
  if (value < 0) {
    *out++ = u'-';
    value = -value;
  }
  char16_t digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

}  // namespace

std::u16string ReferenceURLHashCode(std::u16string_view url) {
  std::u16string_view u = url;
  if (u.substr(0, 7) == u"http://") u.remove_prefix(7);

  const int64_t length = static_cast<int64_t>(u.size());
  int64_t slashes = -1;
  if (!u.empty()) {
    slashes = 0;
    for (char16_t c : u) slashes += c == u'/';
  }

  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const auto& codes = detail::CodePage936().code_of_unit;
  int64_t sum = 0;
  int64_t weighted = 0;
  // The piece sum adds the digit string cut into 8-digit pieces; pieces are accumulated as the
  // digits arrive, so the digit string itself is never built.
  int64_t piece_sum = 0;
  int64_t piece = 0;
  int piece_digits = 0;
  bool any_digit = false;
  for (int64_t i = 0; i < length; ++i) {
    int32_t c = codes[u[static_cast<size_t>(i)]];
    if (c <= 0) continue;
    sum += c;
    weighted += (i + 1) * c;
    if (sum > kMax || weighted > kMax) throw Error(ErrorNumber::kOverflow);
    any_digit = true;
    // Append the 1 to 3 digits of c to the current piece, closing it at 8 digits.
    const int count = c >= 100 ? 3 : (c >= 10 ? 2 : 1);
    if (piece_digits + count < 8) {
      piece = piece * (count == 3 ? 1000 : (count == 2 ? 100 : 10)) + c;
      piece_digits += count;
      continue;
    }
    const int digits[3] = {c / 100, c / 10 % 10, c % 10};
    for (int k = 3 - count; k < 3; ++k) {
      piece = piece * 10 + digits[k];
      if (++piece_digits == 8) {
        piece_sum += piece;
        piece = 0;
        piece_digits = 0;
      }
    }
  }
  piece_sum += piece;

  char16_t buffer[96];
  char16_t* out = buffer;
  out = AppendDecimal(out, length);
  out = AppendDecimal(out, slashes);
  out = AppendDecimal(out, sum);
  out = AppendDecimal(out, weighted);
  if (any_digit) out = AppendDecimal(out, piece_sum);
  return std::u16string(buffer, out);
}

}  // namespace trovano::testing
