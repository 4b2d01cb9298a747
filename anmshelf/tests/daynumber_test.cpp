/*
 * Pins the day count in which 1 January 2000 is day 1, converting dates to numbers and back, first
 * on chosen dates and then on a running calendar.
 */
#include "anmshelf/daynumber.h"

#include <gtest/gtest.h>

using namespace anmshelf;

TEST(DayNumber, KnownDays) {
    struct Case {
        // Day 0 is a valid date, 31 December 1999. 2100 has no 29 February, so 36584 and 36585 are
        // 28 February and 1 March.
        int y, m, d;
        int32_t day;
    } cases[] = {
        {2000, 1, 1, 1},   {2000, 3, 1, 61},  {2001, 1, 1, 367},   {2004, 3, 1, 1522},
        {1999, 12, 31, 0}, {2000, 2, 29, 60}, {2100, 3, 1, 36585}, {2100, 2, 28, 36584},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dayNumberFromDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        CalendarDate back = dateFromDayNumber(c.day);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
}

// Walks the calendar independently, day by day, and checks both directions on each day.
TEST(DayNumber, EveryDayTo2100RoundTrips) {
    const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t expected = 1;
    for (int y = 2000; y <= 2100; ++y) {
        // 2000 is a leap year by the 400 rule; 2100 fails both halves.
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        for (int m = 1; m <= 12; ++m) {
            int n = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
            for (int d = 1; d <= n; ++d, ++expected) {
                ASSERT_EQ(dayNumberFromDate(y, m, d), expected) << y << "-" << m << "-" << d;
                CalendarDate back = dateFromDayNumber(expected);
                ASSERT_TRUE(back.year == y && back.month == m && back.day == d) << expected;
            }
        }
    }
    // The loop leaves expected one past the last day.
    EXPECT_EQ(dayNumberFromDate(2100, 12, 31), expected - 1);
}
