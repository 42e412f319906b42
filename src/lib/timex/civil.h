// Days of the proleptic Gregorian calendar, counted from 1970-01-01, and
// back, for any year an int64 holds the days of: the calendar's 400-year
// cycles in 64 bits, where std::chrono's years end at 32767.
#ifndef CORVANE_LIB_TIMEX_CIVIL_H_
#define CORVANE_LIB_TIMEX_CIVIL_H_

#include <cstdint>

namespace corvane::lib::timex {

// A date of the calendar; year 0 is 1 BC, month 1 to 12, day 1 to 31.
struct CivilDate {
  int64_t year;
  int month;
  int day;
};

// Days from 1970-01-01 to the date (negative before it).
int64_t DaysFromCivil(int64_t year, int month, int day);

// The date `days` after 1970-01-01: DaysFromCivil's inverse.
CivilDate CivilFromDays(int64_t days);

// The days of `month` (1 to 12) in `year`.
int DaysInMonth(int64_t year, int month);

}  // namespace corvane::lib::timex

#endif  // CORVANE_LIB_TIMEX_CIVIL_H_
