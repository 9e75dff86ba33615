/*
 * Builds both code page 936 tables by asking iconv about one code or one unit at a time. Each
 * direction has its own descriptor, and the two tables are filled independently, so neither is
 * derived by inverting the other. Entries that iconv rejects keep the defaults filled in
 * beforehand.
 */
#include "shared/codepage936_iconv.h"

#include <memory>

#include "shared/iconv_descriptor.h"

namespace trovano::detail {
namespace {

constexpr char16_t kUndefined = 0xFFFF;

// Decodes one byte sequence of code page 936 to one UTF-16 unit, or kUndefined.
char16_t DecodeOne(iconv_t cd, const unsigned char* bytes, size_t count) {
  // Resets the conversion state, so a sequence rejected earlier cannot affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), count > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char out[8];
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = count;
  size_t out_left = sizeof out;
  // Exactly two output bytes means one UTF-16 unit; a surrogate pair would take four and counts as
  // undefined.
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
      in_left != 0 || sizeof out - out_left != 2) {
    return kUndefined;
  }
  // The output is little-endian: bytes 0x00 0x4E give 0x4E00.
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                               (static_cast<unsigned char>(out[1]) << 8));
}

// Encodes one UTF-16 unit; returns the unsigned code or -1 when unrepresentable.
int32_t EncodeOne(iconv_t cd, char16_t unit) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char out[8];
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = 2;
  size_t out_left = sizeof out;
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return -1;
  size_t produced = sizeof out - out_left;
  auto b = [&](size_t i) { return static_cast<int32_t>(static_cast<unsigned char>(out[i])); };
  if (produced == 1) return b(0);
  // Lead byte first, matching the index of unit_of_code: 0x81 0x40 gives 129 * 256 + 64 = 33088.
  if (produced == 2) return b(0) * 256 + b(1);
  return -1;
}

}  // namespace

std::unique_ptr<CodePage936Tables> BuildCodePage936FromIconv() {
  IconvDescriptor decoder("UTF-16LE", "CP936");
  IconvDescriptor encoder("CP936", "UTF-16LE");
  if (!decoder.valid() || !encoder.valid()) return nullptr;
  auto tables = std::make_unique<CodePage936Tables>();
  tables->unit_of_code.fill(kUndefined);
  tables->code_of_unit.fill(63);

  // Single bytes end at 0x80; a lone byte from 0x81 up keeps kUndefined.
  for (int b = 0; b < 0x81; ++b) {
    unsigned char byte = static_cast<unsigned char>(b);
    tables->unit_of_code[b] = DecodeOne(decoder.get(), &byte, 1);
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      tables->unit_of_code[lead * 256 + trail] = DecodeOne(decoder.get(), pair, 2);
    }
  }
  // The encoder decides each unit's code; a lone surrogate is never representable.
  for (int unit = 0; unit < 0x10000; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    int32_t code = EncodeOne(encoder.get(), static_cast<char16_t>(unit));
    if (code < 0) continue;
    // Two-byte codes exceed int16_t and wrap to negative: 33088 is stored as -32448, while single
    // bytes stay as they are.
    tables->code_of_unit[unit] = static_cast<int16_t>(code < 256 ? code : code - 65536);
  }
  return tables;
}

}  // namespace trovano::detail
