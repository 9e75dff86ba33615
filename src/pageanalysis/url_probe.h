#pragma once
// The HEAD probe behind Spider::GetTrueURL, with its time-outs as parameters so that tests can
// exercise a stalled server without waiting half a minute. Callers use Spider::GetTrueURL.

#include <chrono>
#include <string>
#include <string_view>

namespace trovano::detail {

struct ProbeTimeouts {
  std::chrono::milliseconds connect{10'000};  // establishing the connection
  std::chrono::milliseconds total{30'000};    // the whole request, connection included
};

// Spider::GetTrueURL with the given time-outs. Never throws.
__attribute__((visibility("default"))) std::u16string ProbeURL(std::u16string_view url,
                                                               std::u16string_view spider_header,
                                                               ProbeTimeouts timeouts) noexcept;

}  // namespace trovano::detail
