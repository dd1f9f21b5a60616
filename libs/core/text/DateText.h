// Points in time as display text for the player's language, and small calendar helpers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace mrv {

struct LanguageRecord;

// Local time "%d-%b-%Y", or "%d/%m/%y" for Brazilian Portuguese; empty when the time cannot be
// broken down.
std::string FormatDate(time_t time, const LanguageRecord* language);
// As FormatDate with " %H:%M" after the date.
std::string FormatDateTime(time_t time, const LanguageRecord* language);
// Local time "%H:%M:%S".
std::string FormatTimeOfDay(time_t time);

// Julian before 1582, Gregorian from then on; a negative year is a leap year when year + 1 is
// a multiple of 4.
bool IsLeapYear(int32_t year);

// Whole minutes since 1970.
uint32_t GetTimeInMinutes();

// UTC year (full), month (0 for January) and day of month; false when time cannot be broken down.
bool GetUtcDate(time_t time, int32_t& year, int32_t& month, int32_t& day);

// A broken-down time with the year stored as year - 1900.
struct tm MakeCalendarTime(int second, int minute, int hour, int day, int month, int fullYear, int weekday,
                           int dayOfYear, int daylightSaving);

// 0 when the days of month match; 1 when a's day of month, month or year (in that order) is
// exactly one more than b's; else -1.
int CompareDaySteps(const struct tm& a, const struct tm& b);

}  // namespace mrv
