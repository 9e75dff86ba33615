#include "shared/identifier_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "shared/codepage936.h"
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

// The decimal digits of a character code of 1..255 (none for 0), four bytes wide so that they
// are copied with one store.
struct CodeDigits {
  std::array<char, 3> text;
  uint8_t count;
};
constexpr std::array<CodeDigits, 256> kCodeDigits = [] {
  std::array<CodeDigits, 256> table{};
  for (int code = 1; code < 256; ++code) {
    CodeDigits& d = table[static_cast<size_t>(code)];
    if (code >= 100) d.text[d.count++] = static_cast<char>('0' + code / 100);
    if (code >= 10) d.text[d.count++] = static_cast<char>('0' + code / 10 % 10);
    d.text[d.count++] = static_cast<char>('0' + code % 10);
  }
  return table;
}();
static_assert(sizeof(CodeDigits) == 4);

// Writes the digits of a code of 0 or more at `out` (which has room for 5 digits and 3 more
// bytes) and returns how many were written.
size_t WriteCodeDigits(int32_t code, char* out) {
  if (code < 256) [[likely]] {
    const CodeDigits& d = kCodeDigits[static_cast<size_t>(code)];
    std::memcpy(out, &d, sizeof d);
    return d.count;
  }
  return static_cast<size_t>(std::to_chars(out, out + 5, code).ptr - out);
}

// The number that `count` decimal digits spell.
int64_t DecimalValue(const char* digits, size_t count) {
  int64_t value = 0;
  for (size_t k = 0; k < count; ++k) value = value * 10 + (digits[k] - '0');
  return value;
}

// The number that 8 decimal digits spell. On a little-endian machine the digits are read as one
// 64-bit word and combined in pairs, fours and eights with three multiplications.
int64_t EightDigitValue(const char* digits) {
  if constexpr (std::endian::native != std::endian::little) return DecimalValue(digits, 8);
  uint64_t word;
  std::memcpy(&word, digits, 8);
  word = (word & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;             // 10 x first + second of each pair
  word = (word & 0x00FF00FF00FF00FF) * 6553601 >> 16;         // 100 x first + second pair
  word = (word & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;  // 10000 x first + second four
  return static_cast<int64_t>(word);
}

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
  if (u.starts_with(u"http://")) u.remove_prefix(7);

  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The URL is read in chunks. A chunk's codes add to the sums at most 256 x 32767 x (length)
  // each, far from the 64-bit limit, and the sums never decrease (only codes above 0 count), so
  // testing them at the end of each chunk fails exactly the URLs that a test after each code
  // fails. A chunk's digits are summed in 8-digit pieces; the unfinished piece is carried.
  constexpr size_t kChunk = 256;
  std::array<char, 8 + kChunk * 5 + 3> digits;
  const auto& codes = detail::CodePage936().code_of_unit;
  int64_t slashes = 0;
  int64_t sum = 0;
  int64_t weighted = 0;
  int64_t piece_sum = 0;
  size_t pending = 0;  // digits at the start of `digits` not yet summed
  for (size_t chunk = 0; chunk < u.size(); chunk += kChunk) {
    const size_t end = std::min(u.size(), chunk + kChunk);
    // The chunk's weighted sum without a multiplication a character: with s_k the sum of the
    // chunk's codes up to position k, the sum of (k + 1) x code over positions 1..n is
    // (n + 1) x s_n minus the sum of the s_k.
    int64_t chunk_sum = 0;
    int64_t running = 0;
    for (size_t i = chunk; i < end; ++i) {
      const char16_t unit = u[i];
      slashes += unit == u'/';
      const int32_t code = std::max<int32_t>(codes[unit], 0);
      chunk_sum += code;
      running += chunk_sum;
      pending += WriteCodeDigits(code, digits.data() + pending);
    }
    sum += chunk_sum;
    weighted += static_cast<int64_t>(end + 1) * chunk_sum - running;
    if (sum > kMax || weighted > kMax) throw Error(ErrorNumber::kOverflow);
    const size_t whole = pending / 8 * 8;
    for (size_t p = 0; p < whole; p += 8) piece_sum += EightDigitValue(digits.data() + p);
    std::memmove(digits.data(), digits.data() + whole, pending - whole);
    pending -= whole;
  }
  piece_sum += DecimalValue(digits.data(), pending);

  // L, S (-1 for an empty u, which splits into no elements), the sums, and the piece sum when
  // some code gave digits (exactly when the code sum is above 0).
  std::array<char, 5 * 20> text;
  char* out = text.data();
  char* const text_end = text.data() + text.size();
  out = std::to_chars(out, text_end, u.size()).ptr;
  out = std::to_chars(out, text_end, u.empty() ? int64_t{-1} : slashes).ptr;
  out = std::to_chars(out, text_end, sum).ptr;
  out = std::to_chars(out, text_end, weighted).ptr;
  if (sum > 0) out = std::to_chars(out, text_end, piece_sum).ptr;
  return std::u16string(text.data(), out);
}

}  // namespace trovano
