// The steady clock as the program uses it: nanoseconds in unsigned 64-bit integers. Tests can
// install their own clock source.
#pragma once

#include <cstdint>

namespace mrv {

using SteadyClockSource = uint64_t (*)();

// std::chrono::steady_clock in nanoseconds, or the installed source.
uint64_t SteadyNowNs();
inline uint64_t SteadyNowMs() { return SteadyNowNs() / 1000000u; }
inline uint64_t NsToMs(uint64_t ns) { return ns / 1000000u; }
inline double NsToSeconds(uint64_t ns) { return static_cast<double>(ns) * 1e-9; }

// Installs a clock source (null restores the steady clock). For tests.
void SetSteadyClockSource(SteadyClockSource source);

}  // namespace mrv
