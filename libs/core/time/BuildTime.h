// The program's build time, stamped into persistent caches so stale ones are recognised.
#pragma once

#include <ctime>

namespace mrv {

// Local time of "Mmm dd yyyy" and "hh:mm:ss" taken as standard time; 0 when either text does
// not scan.
time_t ParseBuildTime(const char* dateText, const char* timeText);
// The compile time of this library.
time_t GetBuildTime();

}  // namespace mrv
