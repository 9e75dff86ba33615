// Base62To10 over any text, and its inverse:
//   a code decodes to v (then Base10To62(v) is the code without leading zeros) or fails with
//   Error 5 (a character outside the alphabet) or 6 (past 2,147,483,647);
//   Base62To10(Base10To62(n)) == n for every n >= 0.
#include <cstring>

#include "fuzz_common.h"
#include "shared/identifier_codes.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string code = fuzz::TextOf(data, size);
  try {
    const int32_t value = Base62To10(code);
    FUZZ_CHECK(value >= 0);
    const size_t first = code.find_first_not_of(u'0');
    const std::u16string_view significant = first == std::u16string::npos
                                                ? std::u16string_view()
                                                : std::u16string_view(code).substr(first);
    FUZZ_CHECK(Base10To62(value) == significant);
  } catch (const Error& error) {
    FUZZ_CHECK(error.number() == 5 || error.number() == 6);
  }
  if (size >= 4) {
    int32_t number;
    std::memcpy(&number, data, 4);
    const std::u16string encoded = Base10To62(number);
    if (number <= 0) {
      FUZZ_CHECK(encoded.empty());
    } else {
      FUZZ_CHECK(encoded.size() <= 6);
      FUZZ_CHECK(Base62To10(encoded) == number);
    }
  }
  return 0;
}
