// Calendar arithmetic of OLE dates, shared by the date functions of the layer.
#pragma once

#include <cstdint>

namespace kel {

// Days between 0000-03-01 and 1899-12-30 (OLE day 0).
constexpr int64_t kOleEpochDays = 693899;

// The OLE date of a calendar date and time of day. Fields are not validated:
// a day past the end of its month counts on into the next month, month 0 is
// December of the year before.
double ole_date_from_fields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// A date broken down to the second. `weekday` counts from 0 = Sunday.
struct CivilTime {
  int64_t year;
  int month;  // 1-12
  int day;    // 1-31
  int hour;
  int minute;
  int second;
  int weekday;
};

// Breaks an OLE date down: the whole part is the day (floor), the fraction the
// time of day rounded to the second and kept on the same day (at most
// 23:59:59). NaN and dates too far out for a year to be told are pinned to the
// earliest or latest day the layer represents.
CivilTime civil_from_ole_date(double date);

}  // namespace kel
