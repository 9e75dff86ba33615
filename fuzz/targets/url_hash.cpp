// URLHashCode over any address: decimal digits and "-" only, the same with or without a
// leading "http://", and no failure but Error 6.
#include "fuzz_common.h"
#include "shared/identifier_codes.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string url = fuzz::TextOf(data, size);
  try {
    const std::u16string hash = URLHashCode(url);
    FUZZ_CHECK(!hash.empty());
    for (char16_t c : hash) FUZZ_CHECK((c >= u'0' && c <= u'9') || c == u'-');
    FUZZ_CHECK(URLHashCode(url) == hash);
    if (url.substr(0, 7) != u"http://") FUZZ_CHECK(URLHashCode(u"http://" + url) == hash);
  } catch (const Error& error) {
    FUZZ_CHECK(error.number() == 6);
  }
  return 0;
}
