// Spider's identifier codes; the other methods live in spider_*.cpp by theme.
#include "pageanalysis/spider.h"

#include "shared/identifier_codes.h"

namespace trovano {

std::u16string Spider::Base10To62(int32_t Number) const {
  return trovano::Base10To62(Number);
}

int32_t Spider::Base62To10(std::u16string_view Code) const {
  return trovano::Base62To10(Code);
}

std::u16string Spider::URLHashCode(std::u16string_view URL) const {
  return trovano::URLHashCode(URL);
}

}  // namespace trovano
