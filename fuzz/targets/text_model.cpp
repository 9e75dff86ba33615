// The text model: UTF-8, UTF-16 code units and code page 936 bytes, integer text, lists.
//   FromUtf8(ToUtf8(t)) == t for any text (lone surrogates included);
//   FromCodePage(ToCodePage(t)) == t for any text that came from FromCodePage;
//   ByteLength(t) == ToCodePage(t).size();
//   ParseInteger either fails with Error 13/6 or gives v with ParseInteger(IntegerText(v)) == v;
//   Join(Split(t, c), c) == t.
#include <cstring>

#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::AsChars(data, size);
  const std::u16string units = fuzz::TextOf(data, size);

  FUZZ_CHECK(FromUtf8(ToUtf8(units)) == units);
  const std::u16string from_utf8 = FromUtf8(bytes);
  FUZZ_CHECK(FromUtf8(ToUtf8(from_utf8)) == from_utf8);

  const std::u16string from_code_page = FromCodePage(bytes);
  FUZZ_CHECK(from_code_page.size() <= bytes.size());
  const std::string code_page_bytes = ToCodePage(from_code_page);
  FUZZ_CHECK(FromCodePage(code_page_bytes) == from_code_page);
  FUZZ_CHECK(static_cast<size_t>(ByteLength(units)) == ToCodePage(units).size());

  try {
    const int32_t value = ParseInteger(units);
    FUZZ_CHECK(ParseInteger(IntegerText(value)) == value);
  } catch (const Error& error) {
    FUZZ_CHECK(error.number() == 13 || error.number() == 6);
  }
  if (size >= 8) {
    int64_t wide;
    std::memcpy(&wide, data, 8);
    const std::u16string text = IntegerText(wide);
    if (wide >= INT32_MIN && wide <= INT32_MAX) {
      FUZZ_CHECK(ParseInteger(text) == wide);
    } else {
      try {
        ParseInteger(text);
        fuzz::Fail("an integer outside int32 parsed");
      } catch (const Error& error) {
        FUZZ_CHECK(error.number() == 6);
      }
    }
  }

  const char16_t separator = units.empty() ? u',' : units.back();
  FUZZ_CHECK(Join(Split(units, separator), separator) == units);
  FUZZ_CHECK(Split(units, separator).size() == SplitView(units, separator).size());
  FUZZ_CHECK(Trim(units).size() <= units.size());
  return 0;
}
