#pragma once
// The code page 936 tables as glibc iconv ("CP936") defines them, computed character by
// character. Used at build time to generate the tables every library compiles in, and by the
// test that checks the generated tables against iconv. Needs nothing but iconv and the
// standard library, so the generator can be built before anything else.

#include <memory>

#include "shared/codepage936.h"

namespace trovano::detail {

// The tables, or null when iconv has no CP936 converter.
std::unique_ptr<CodePage936Tables> BuildCodePage936FromIconv();

}  // namespace trovano::detail
