#pragma once
// The URL hash code as first written (a code at a time, each 8-digit piece closed as its last
// digit arrives): the reference the library's faster form is compared with.

#include <string>
#include <string_view>

namespace trovano::testing {

std::u16string ReferenceURLHashCode(std::u16string_view url);

}  // namespace trovano::testing
