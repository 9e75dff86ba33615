// A page's term counts decoded from any bytes: a truncated or overlong varint fails with
// Error 13 and nothing else; entries whose keys ascend encode again to the same entries.
#include "app/store/term_postings.h"
#include "fuzz_common.h"

using namespace trovano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<host::TermEntry> entries;
  try {
    entries = host::DecodeTermEntries(fuzz::AsChars(data, size));
  } catch (const Error& e) {
    FUZZ_CHECK(e.number() == 13);
    return 0;
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i - 1].key >= entries[i].key) return 0;  // not a list the encoder takes
  }
  const std::vector<host::TermEntry> again =
      host::DecodeTermEntries(host::EncodeTermEntries(entries));
  FUZZ_CHECK(again.size() == entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    FUZZ_CHECK(again[i].key == entries[i].key);
    FUZZ_CHECK(again[i].counts.packed() == entries[i].counts.packed());
  }
  return 0;
}
