// The tables compiled into the libraries are exactly what iconv computes on this machine.

#include <gtest/gtest.h>

#include "shared/codepage936.h"
#include "shared/codepage936_iconv.h"

namespace trovano::detail {
namespace {

TEST(CodePage936Test, CompiledTablesMatchIconv) {
  auto reference = BuildCodePage936FromIconv();
  ASSERT_TRUE(reference);
  const CodePage936Tables& compiled = CodePage936();
  EXPECT_TRUE(compiled.code_of_unit == reference->code_of_unit);
  EXPECT_TRUE(compiled.unit_of_code == reference->unit_of_code);
  // A few landmarks, so a table of all-zero or shifted entries cannot pass with both sides.
  EXPECT_EQ(compiled.unit_of_code[0xB0A1], u'啊');
  EXPECT_EQ(compiled.code_of_unit[u'啊'], static_cast<int16_t>(0xB0A1 - 65536));
  EXPECT_EQ(compiled.code_of_unit[u'A'], 'A');
  EXPECT_EQ(compiled.unit_of_code[0xFFFF], 0xFFFF);
}

}  // namespace
}  // namespace trovano::detail
