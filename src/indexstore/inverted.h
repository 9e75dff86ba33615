#pragma once
// The posting text of a list of base-62 codes, as bytes (ASCII digits and commas).

#include <string>
#include <string_view>

namespace trovano::indexstore {

// See IndexWordManage::Inverted. One pass from the end of the list into a buffer reserved for
// ten digits and a comma per code.
std::string InvertedBytes(std::u16string_view list);

}  // namespace trovano::indexstore
