// Build time from the compiler's date and time texts.
#include "core/time/BuildTime.h"

#include <cstdio>
#include <cstring>

namespace mrv {

// Scans both texts into calendar fields and lets mktime turn them into a timestamp. GetBuildTime
// passes the compiler's own date and time, so its value is fixed when this source is compiled.
time_t ParseBuildTime(const char* dateText, const char* timeText) {
  if (!dateText || !timeText) return 0;
  char month[8] = {};
  int day = 0, year = 0;
  if (std::sscanf(dateText, "%7s %d %d", month, &day, &year) != 3) return 0;
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* found = std::strlen(month) == 3 ? std::strstr(kMonths, month) : nullptr;
  // Only offsets divisible by 3 begin a month: "Mar" at 6 gives month 2, while "anF" at 1 is
  // refused.
  if (!found || (found - kMonths) % 3 != 0) return 0;
  int hours = 0, minutes = 0, seconds = 0;
  if (std::sscanf(timeText, "%d:%d:%d", &hours, &minutes, &seconds) != 3) return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = static_cast<int>((found - kMonths) / 3);
  tm.tm_mday = day;
  tm.tm_hour = hours;
  tm.tm_min = minutes;
  tm.tm_sec = seconds;
  tm.tm_isdst = 0;
  return std::mktime(&tm);
}

time_t GetBuildTime() { return ParseBuildTime(__DATE__, __TIME__); }

}  // namespace mrv
