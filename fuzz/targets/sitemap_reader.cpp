// The sitemap reader over any bytes (XML, gzip, neither): it returns entries or fails with
// Error 13, never more entries than its bound, and every entry has an address.
#include "app/crawl/sitemap.h"
#include "fuzz_common.h"
#include "shared/error.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    host::Sitemap sitemap = host::ParseSitemap(bytes);
    FUZZ_CHECK(sitemap.pages.size() + sitemap.sitemaps.size() <= host::kMaxSitemapEntries);
    for (const auto& entry : sitemap.pages) FUZZ_CHECK(!entry.loc.empty());
    for (const auto& entry : sitemap.sitemaps) FUZZ_CHECK(!entry.loc.empty());
  } catch (const Error& error) {
    FUZZ_CHECK(error.number() == 13);
  }
  for (const std::string& address : host::SitemapAddresses(bytes)) {
    FUZZ_CHECK(address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0);
  }
  host::W3cDateTime(bytes);
  return 0;
}
