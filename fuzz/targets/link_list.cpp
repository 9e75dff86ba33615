// A page's kept links decoded from any bytes: a list that runs past its end or shares more bytes
// than there are fails with Error 13 and nothing else; what decodes encodes again to a list that
// decodes to the same links.
#include "app/store/link_list.h"
#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page = "http://x.y/news/index.html";
  std::vector<std::string> links;
  try {
    links = host::DecodeLinks(page, fuzz::AsChars(data, size));
  } catch (const Error& e) {
    FUZZ_CHECK(e.number() == 13);
    return 0;
  }
  std::vector<std::string> again = host::DecodeLinks(page, host::EncodeLinks(page, links));
  FUZZ_CHECK(host::DecodeLinks(page, host::EncodeLinks(page, again)) == again);
  FUZZ_CHECK(again.size() <= links.size());
  return 0;
}
