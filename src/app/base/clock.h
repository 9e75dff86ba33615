#pragma once
// The host's one clock for elapsed times: a steady clock, never set back.
//
// Thread safety: pure functions.

#include <chrono>

namespace trovano::host {

using SteadyClock = std::chrono::steady_clock;

// Seconds from `start` to now.
inline double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

}  // namespace trovano::host
