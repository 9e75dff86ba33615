#pragma once
// The byte form of a text in code page 936, written straight into a buffer sized for the worst
// case. Gives exactly the bytes of trovano::ToCodePage; it exists because page texts of many
// kilobytes are converted on every cache write.

#include <string>
#include <string_view>

namespace trovano::indexstore {

std::string CodePageBytes(std::u16string_view text);

}  // namespace trovano::indexstore
