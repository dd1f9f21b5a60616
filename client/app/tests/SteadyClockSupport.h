// A steady clock the test sets by hand: SetSteadyClockSource(&Now), then g_nowNs moves it.
#pragma once

#include <cstdint>

namespace mrv::test {

inline uint64_t g_nowNs = 0;
inline uint64_t Now() { return g_nowNs; }

}  // namespace mrv::test
