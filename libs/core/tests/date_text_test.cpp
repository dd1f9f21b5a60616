// Date and time text per language, checked against coreutils date, with TZ=UTC and the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "core/config/ProductTables.h"
#include "core/tests/TestTools.h"
#include "core/text/DateText.h"

namespace mrv {
namespace {

// Checks date and time text by formatting the same seconds twice, once with the functions under
// test and once with the date command, and comparing the strings. The suite set-up pins zone and
// locale for this process and, through the environment, for the commands that DateCommand starts,
// so both sides agree on month names. Fixed values cover the fallback for an unknown or null
// language, times that can't be converted, and the calendar helpers.
class DateTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "UTC", 1);
        ::setenv("LC_ALL", "C", 1);
        ::tzset();
        std::setlocale(LC_ALL, "C");
    }

    static std::string DateCommand(time_t t, const char* format)
    {
        // The single quotes keep a format with a space, such as "%d/%m/%y %H:%M", one shell
        // argument.
        std::string out = test::RunCommand("date -u -d @" + std::to_string(int64_t(t)) + " '+" + format + "'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

constexpr time_t kDayZero = 1014768000;  // day numbers of the scripts count from here

TEST_F(DateTextTest, DayNumberZeroPerLanguage)
{
    EXPECT_EQ(FormatDate(kDayZero, LanguageTable::English), "27-Feb-2002");
    EXPECT_EQ(FormatDate(kDayZero, LanguageTable::BrazilianPortuguese), "27/02/02");
    // Compared by address: a record equal in content but elsewhere is not Brazilian Portuguese.
    const LanguageRecord copy = *LanguageTable::BrazilianPortuguese;
    EXPECT_EQ(FormatDate(kDayZero, &copy), "27-Feb-2002");
    EXPECT_EQ(FormatDate(kDayZero, nullptr), "27-Feb-2002");
}

TEST_F(DateTextTest, EveryLanguageMatchesDateCommand)
{
    // The second value is 1234 days, one hour, two minutes and three seconds after day zero:
    // 15-Jul-2005 01:02:03.
    const time_t times[] = {0, kDayZero + 86400 * 1234 + 3723, 1700000000, 951782400 /* 2000-02-29 */};
    for (uint32_t id = 0; id < LanguageTable::kCount; ++id) {
        const LanguageRecord* language = LanguageTable::Get(id);
        const bool br = language == LanguageTable::BrazilianPortuguese;
        for (time_t t : times) {
            EXPECT_EQ(FormatDate(t, language), DateCommand(t, br ? "%d/%m/%y" : "%d-%b-%Y")) << language->code;
            EXPECT_EQ(FormatDateTime(t, language), DateCommand(t, br ? "%d/%m/%y %H:%M" : "%d-%b-%Y %H:%M"))
                << language->code;
            EXPECT_EQ(FormatTimeOfDay(t), DateCommand(t, "%H:%M:%S"));
        }
    }
}

TEST_F(DateTextTest, UnconvertibleTimeGivesEmptyText)
{
    // Seconds this large give a year that does not fit the int in struct tm.
    const time_t huge = time_t(INT64_MAX);
    EXPECT_EQ(FormatDate(huge, LanguageTable::English), "");
    EXPECT_EQ(FormatTimeOfDay(huge), "");
    int32_t y = 1, m = 1, d = 1;
    EXPECT_FALSE(GetUtcDate(huge, y, m, d));
}

TEST_F(DateTextTest, CalendarHelpers)
{
    // Before 1582 every fourth year is leap, so 1500 is and 1700 is not. There is no year 0: -1
    // stands where 0 would, so -1 and -5 are leap and -4 is not.
    struct {
        int32_t year;
        bool leap;
    } years[] = {{1500, true}, {1700, false}, {2000, true}, {1900, false}, {2024, true}, {2023, false},
                 {-1, true},   {-4, false},   {-5, true},   {4, true},     {1582, false}};
    for (const auto& y : years) EXPECT_EQ(IsLeapYear(y.year), y.leap) << y.year;

    int32_t year, month, day;
    ASSERT_TRUE(GetUtcDate(kDayZero, year, month, day));
    EXPECT_EQ(year, 2002);
    // Months count from 0, while the year is the full one.
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 27);

    // The clock may pass a minute boundary between the two readings, hence the allowance of one.
    const uint32_t before = uint32_t(::time(nullptr) / 60);
    const uint32_t minutes = GetTimeInMinutes();
    EXPECT_GE(minutes, before);
    EXPECT_LE(minutes, before + 1);

    const struct tm t = MakeCalendarTime(1, 2, 3, 4, 5, 2020, 6, 7, 0);
    EXPECT_EQ(t.tm_year, 120);
    EXPECT_EQ(t.tm_mday, 4);
    EXPECT_EQ(t.tm_mon, 5);

    // The result is 0 for an equal day of the month, even in another month and year, 1 for the day
    // after and -1 for other gaps such as 5 against 7.
    const struct tm a = MakeCalendarTime(0, 0, 0, 5, 3, 2020, 0, 0, 0);
    EXPECT_EQ(CompareDaySteps(a, MakeCalendarTime(0, 0, 0, 5, 1, 2019, 0, 0, 0)), 0);
    EXPECT_EQ(CompareDaySteps(a, MakeCalendarTime(0, 0, 0, 4, 3, 2020, 0, 0, 0)), 1);
    EXPECT_EQ(CompareDaySteps(MakeCalendarTime(0, 0, 0, 1, 3, 2020, 0, 0, 0),
                              MakeCalendarTime(0, 0, 0, 31, 2, 2020, 0, 0, 0)),
              1);  // next month
    EXPECT_EQ(CompareDaySteps(a, MakeCalendarTime(0, 0, 0, 7, 3, 2020, 0, 0, 0)), -1);
}

}  // namespace
}  // namespace mrv
