// Calendar helpers the date built-ins share: a date as whole days and its
// fields, intervals by name, and the week arguments (first day of the week,
// first week of the year) with the locale's own for 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/builtins/builtin_args.h"

namespace calendar {

// A date split into its fields (rounded to the second, as Year and Hour
// read it) and its day number: whole days since 1899-12-30, the day its
// fields name.
struct Moment {
  int64_t day;
  int64_t year;
  int month, dom, hour, minute, second;
  int weekday;  // 1 Sunday .. 7 Saturday
};
Moment moment_of(double date);

// The day number of a calendar date (fields not validated: day 0 is the
// last day of the month before, month 13 January of the next year).
int64_t day_number(int64_t year, int64_t month, int64_t day);

// The weekday of a day number, 1 Sunday .. 7 Saturday.
inline int weekday_of_day(int64_t day) { return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1; }

// The dates a page may hold: 100-01-01 to 9999-12-31 (whole days).
constexpr double kFirstDate = -657434;
constexpr double kLastDate = 2958465;
inline bool in_date_range(double date) { return date >= kFirstDate && date < kLastDate + 1; }

void put_date(VARIANT* result, double date) noexcept;

// The intervals of DateAdd, DateDiff and DatePart.
enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };
// E_INVALIDARG for a text that names none.
HRESULT interval_of(std::wstring_view name, Interval* out) noexcept;

// Argument k as a first day of the week (1 Sunday .. 7 Saturday; 0, the
// locale's first day, given as that day), `fallback` when missing;
// E_INVALIDARG outside 0..7.
HRESULT first_day_argument(BuiltinArgs& args, UINT k, int fallback, int* out);
// Argument k as a first week of the year (1 January 1, 2 the first week of
// four days, 3 the first full week; 0 the locale's), vbFirstJan1 when
// missing; E_INVALIDARG outside 0..3.
HRESULT first_week_argument(BuiltinArgs& args, UINT k, int* out);

// The week of the year of `day` (of `year`), weeks starting on `first_day`,
// week 1 as `first_week` says. With the week of four days a late-December
// day that belongs to the next year's week 1 is week 1 (ISO 8601 for
// vbMonday, vbFirstFourDays).
int week_of_year(int64_t day, int64_t year, int first_day, int first_week);

}  // namespace calendar
