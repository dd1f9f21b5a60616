// Date and time text through localtime and strftime.
#include "core/text/DateText.h"

#include "core/config/ProductTables.h"

namespace mrv {

namespace {

std::string FormatLocal(time_t time, const char* format)
{
    struct tm parts;
    // The re-entrant form: other threads format dates too.
    if (localtime_r(&time, &parts) == nullptr) {
        return std::string();
    }
    char text[256];
    const size_t n = strftime(text, sizeof(text), format, &parts);
    return std::string(text, n);
}

}  // namespace

std::string FormatDate(time_t time, const LanguageRecord* language)
{
    return FormatLocal(time, language == LanguageTable::BrazilianPortuguese ? "%d/%m/%y" : "%d-%b-%Y");
}

std::string FormatDateTime(time_t time, const LanguageRecord* language)
{
    return FormatLocal(time, language == LanguageTable::BrazilianPortuguese ? "%d/%m/%y %H:%M" : "%d-%b-%Y %H:%M");
}

std::string FormatTimeOfDay(time_t time) { return FormatLocal(time, "%H:%M:%S"); }

bool IsLeapYear(int32_t year)
{
    if (year < 0) {
        return (int64_t(year) + 1) % 4 == 0;
    }
    if (year < 1582) {
        return year % 4 == 0;
    }
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t GetTimeInMinutes() { return uint32_t(::time(nullptr) / 60); }

bool GetUtcDate(time_t time, int32_t& year, int32_t& month, int32_t& day)
{
    struct tm parts;
    if (gmtime_r(&time, &parts) == nullptr) {
        return false;
    }
    year = parts.tm_year + 1900;
    month = parts.tm_mon;
    day = parts.tm_mday;
    return true;
}

struct tm MakeCalendarTime(int second, int minute, int hour, int day, int month, int fullYear, int weekday,
                           int dayOfYear, int daylightSaving)
{
    struct tm t = {};
    t.tm_sec = second;
    t.tm_min = minute;
    t.tm_hour = hour;
    t.tm_mday = day;
    t.tm_mon = month;
    t.tm_year = fullYear - 1900;
    t.tm_wday = weekday;
    t.tm_yday = dayOfYear;
    t.tm_isdst = daylightSaving;
    return t;
}

int CompareDaySteps(const struct tm& a, const struct tm& b)
{
    if (a.tm_mday == b.tm_mday) {
        return 0;
    }
    if (a.tm_mday == b.tm_mday + 1 || a.tm_mon == b.tm_mon + 1 || a.tm_year == b.tm_year + 1) {
        return 1;
    }
    return -1;
}

}  // namespace mrv
