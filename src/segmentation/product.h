#pragma once
// The product string and its copyright notice. Internal to libArbel.

#include <string>

namespace trovano::arbel {

inline constexpr std::u16string_view kProductVersion = u"Ollwen WordSegmentation V2.0";

// Shows the copyright notice through the message-box hook; returns the product string once the
// hook has returned.
std::u16string ShowProductNotice();

}  // namespace trovano::arbel
