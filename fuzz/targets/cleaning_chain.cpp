// The cleaning chain in both forms.
//   The scanners give exactly what the regular-expression chain gives (inputs up to 4 KB; the
//   regular expressions may stop with Error 28 on a pathological page, then nothing is
//   compared);
//   the plain text holds no control character 9-13 or 28 and no blank at either end;
//   the block text holds no control character 9-13 or 28.
#include "shared/cleaning_chain.h"
#include "fuzz_common.h"

using namespace trovano;

namespace {

bool IsControl(char16_t c) {
  return (c >= 9 && c <= 13) || c == 28;
}

void CompareWithOracle(std::u16string_view html, CleaningForm form) {
  const std::u16string fast = CleanHtml(html, form);
  try {
    const std::u16string oracle = CleanHtmlWithRegExp(html, form);
    FUZZ_CHECK(fast == oracle);
  } catch (const Error& error) {
    FUZZ_CHECK(error.number() == 28);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string html = fuzz::TextOf(data, size);
  if (html.size() <= 4096) {
    CompareWithOracle(html, CleaningForm::kText);
    CompareWithOracle(html, CleaningForm::kBlock);
  } else {
    CleanHtml(html, CleaningForm::kText);
    CleanHtml(html, CleaningForm::kBlock);
  }

  const std::u16string plain = HtmlToPlainText(html);
  for (char16_t c : plain) FUZZ_CHECK(!IsControl(c));
  if (!plain.empty()) FUZZ_CHECK(plain.front() != u' ' && plain.back() != u' ');

  const std::u16string blocks = HtmlToBlocks(html);
  for (char16_t c : blocks) FUZZ_CHECK(!IsControl(c));
  return 0;
}
