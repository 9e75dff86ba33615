// IsUTF8 over any bytes, against what the bit-pattern walk implies: a "yes" without the
// byte-order mark means at least one byte of 0x80 or more and none of 0xF0 or more (four-byte
// sequences stop the walk); strict UTF-8 of one to three bytes a character with a multi-byte
// character, at least three bytes long, is always a "yes".
#include <algorithm>
#include <span>

#include "fuzz_common.h"
#include "pageanalysis/spider.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Spider spider;
  const bool utf8 = spider.IsUTF8(std::span<const uint8_t>(data, size));
  if (size < 3) FUZZ_CHECK(!utf8);
  const std::string_view bytes = fuzz::AsChars(data, size);
  const bool has_high = std::any_of(data, data + size, [](uint8_t b) { return b >= 0x80; });
  const bool has_four_byte_lead =
      std::any_of(data, data + size, [](uint8_t b) { return b >= 0xF0; });
  if (utf8 && !bytes.starts_with("\xEF\xBB\xBF")) FUZZ_CHECK(has_high && !has_four_byte_lead);
  const bool strict_utf8 = ToUtf8(FromUtf8(bytes)) == bytes;
  if (strict_utf8 && size >= 3 && has_high && !has_four_byte_lead) FUZZ_CHECK(utf8);
  return 0;
}
