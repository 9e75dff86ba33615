#pragma once
// Base-62 codes of identifiers and the URL hash code. Pure functions.

#include <cstdint>
#include <string>
#include <string_view>

namespace trovano {

// Digits of `number` in the alphabet 0-9A-Za-z, most significant first; 0 gives "".
// A negative number gives "" (callers only pass identifiers of 0 or more).
std::u16string Base10To62(int32_t number);

// Inverse of Base10To62; "" gives 0, leading "0" digits add nothing. A value above
// 2,147,483,647 fails with Error 6; a character outside the alphabet fails with Error 5.
int32_t Base62To10(std::u16string_view code);

// The URL hash code: L, S, the code sum, the weighted code sum and the 8-digit piece sum,
// concatenated. Error 6 when the sum or the weighted sum passes 2,147,483,647.
std::u16string URLHashCode(std::u16string_view url);

}  // namespace trovano
