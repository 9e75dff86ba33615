/*
 * Forwards to the shared functions, adding only the check for an empty word.
 */
#include "pageanalysis/index.h"

#include "shared/error.h"
#include "shared/identifier_codes.h"
#include "shared/initial_letter.h"

namespace trovano {

std::u16string Index::GetPinYin(std::u16string_view Word) const {
  if (Word.empty()) throw Error(ErrorNumber::kInvalidArgument);
  return PinYinInitialLetter(Word);
}

std::u16string Index::Base10To62(int32_t Number) const {
  // Without the qualifier the name would resolve to this method and recurse endlessly.
  return trovano::Base10To62(Number);
}

int32_t Index::Base62To10(std::u16string_view Code) const {
  return trovano::Base62To10(Code);
}

}  // namespace trovano
