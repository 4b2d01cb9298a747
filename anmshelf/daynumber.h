// Day numbers of the catalogue: days since 1999-12-31, Gregorian calendar.
#pragma once

#include <cstdint>

namespace anmshelf {

struct CalendarDate {
    int year;
    int month;
    int day;
};

int32_t dayNumberFromDate(int year, int month, int day);
CalendarDate dateFromDayNumber(int32_t dayNumber);

} // namespace anmshelf
