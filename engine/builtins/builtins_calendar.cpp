// Built-ins of calendar arithmetic: DateSerial, TimeSerial, DateValue,
// TimeValue, DateDiff and DatePart, with the helpers the date built-ins share.
#include <cmath>
#include <ctime>
#include <cwchar>

#include "engine/builtins/builtin_args.h"
#include "engine/builtins/calendar.h"

namespace calendar {

namespace {

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

struct IntervalName {
  const wchar_t* name;
  Interval interval;
};

constexpr IntervalName kIntervals[] = {
    {L"yyyy", Interval::Year}, {L"q", Interval::Quarter}, {L"m", Interval::Month}, {L"y", Interval::DayOfYear},
    {L"d", Interval::Day},     {L"w", Interval::Weekday}, {L"ww", Interval::Week}, {L"h", Interval::Hour},
    {L"n", Interval::Minute},  {L"s", Interval::Second},
};

// Whether `a` is `b` (lower case) without regard to ASCII case.
bool equals_ignoring_case(std::wstring_view a, const wchar_t* b) noexcept {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = a[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// The first day the week of year `year` counts as its week 1.
int64_t first_week_start(int64_t year, int first_day, int first_week) {
  const int64_t january1 = day_number(year, 1, 1);
  const int offset = (weekday_of_day(january1) - first_day + 7) % 7;  // days of the week before January 1
  const int64_t start = january1 - offset;
  switch (first_week) {
    case 2:  // the first week with four days in the year
      return 7 - offset >= 4 ? start : start + 7;
    case 3:  // the first week wholly in the year
      return offset == 0 ? start : start + 7;
    default:  // the week of January 1
      return start;
  }
}

}  // namespace

int64_t day_number(int64_t year, int64_t month, int64_t day) {
  const int64_t months = year * 12 + (month - 1);
  const int64_t y = floor_div(months, 12);
  struct tm t = {};
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_mon = static_cast<int>(months - y * 12);
  t.tm_mday = 1;
  return static_cast<int64_t>(tm_double(t)) + (day - 1);
}

Moment moment_of(double date) {
  struct tm t;
  double_tm(&t, date);
  Moment m;
  m.year = int64_t(t.tm_year) + 1900;
  m.month = t.tm_mon + 1;
  m.dom = t.tm_mday;
  m.hour = t.tm_hour;
  m.minute = t.tm_min;
  m.second = t.tm_sec;
  m.weekday = t.tm_wday + 1;
  m.day = day_number(m.year, m.month, m.dom);
  return m;
}

void put_date(VARIANT* result, double date) noexcept {
  result->vt = VT_DATE;
  result->date = date;
}

HRESULT interval_of(std::wstring_view name, Interval* out) noexcept {
  for (const IntervalName& i : kIntervals) {
    if (equals_ignoring_case(name, i.name)) {
      *out = i.interval;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT first_day_argument(BuiltinArgs& args, UINT k, int fallback, int* out) {
  int64_t first;
  HRESULT hr = args.optional_integer(k, fallback, &first);
  if (FAILED(hr)) return hr;
  if (first < 0 || first > 7) return E_INVALIDARG;
  if (first == 0 && !GetLocaleWeekRules(0, out, nullptr)) return E_INVALIDARG;
  if (first != 0) *out = static_cast<int>(first);
  return S_OK;
}

HRESULT first_week_argument(BuiltinArgs& args, UINT k, int* out) {
  int64_t first;
  HRESULT hr = args.optional_integer(k, 1, &first);
  if (FAILED(hr)) return hr;
  if (first < 0 || first > 3) return E_INVALIDARG;
  if (first == 0 && !GetLocaleWeekRules(0, nullptr, out)) return E_INVALIDARG;
  if (first != 0) *out = static_cast<int>(first);
  return S_OK;
}

int week_of_year(int64_t day, int64_t year, int first_day, int first_week) {
  int64_t start = first_week_start(year, first_day, first_week);
  if (day < start) {
    start = first_week_start(year - 1, first_day, first_week);
  } else if (first_week == 2 && day >= first_week_start(year + 1, first_day, first_week)) {
    return 1;
  }
  return static_cast<int>((day - start) / 7 + 1);
}

}  // namespace calendar

using namespace calendar;

namespace {

// Bounds on the parts of DateSerial and TimeSerial: beyond them no date of
// the range can come out, and the sums below cannot overflow.
constexpr int64_t kMostYears = 100000;
constexpr int64_t kMostMonths = kMostYears * 12;
constexpr int64_t kMostDays = kMostYears * 366;
constexpr int64_t kMostSeconds = kMostDays * 86400;

bool within(int64_t value, int64_t most) { return value >= -most && value <= most; }

HRESULT three_integers(BuiltinArgs& args, int64_t* a, int64_t* b, int64_t* c) {
  HRESULT hr = args.integer(0, a);
  if (SUCCEEDED(hr)) hr = args.integer(1, b);
  if (SUCCEEDED(hr)) hr = args.integer(2, c);
  return hr;
}

// The date of a date argument, or of a text that reads as one; a time
// alone written h:mm reads too.
HRESULT date_or_short_time(BuiltinArgs& args, UINT k, double* out) {
  HRESULT hr = args.date(k, out);
  if (hr != DISP_E_TYPEMISMATCH) return hr;
  const VARIANT* v = nullptr;
  if (FAILED(args.value(k, &v)) || v->vt != VT_BSTR || !v->bstrVal) return hr;
  // h:mm, blanks around: the same time with seconds.
  std::wstring_view text(v->bstrVal, SysStringLen(v->bstrVal));
  const size_t first = text.find_first_not_of(L" \t");
  const size_t last = text.find_last_not_of(L" \t");
  if (first == std::wstring_view::npos) return hr;
  std::wstring time(text.substr(first, last - first + 1));
  const size_t colon = time.find(L':');
  if (colon == std::wstring::npos || colon == 0 || colon > 2 || time.size() != colon + 3 ||
      time.find_first_not_of(L"0123456789:") != std::wstring::npos ||
      time.find(L':', colon + 1) != std::wstring::npos)
    return hr;
  time += L":00";
  double read = 0;
  if (FAILED(VarDateFromStr(time.c_str(), 0, 0, &read))) return hr;
  *out = read;
  return S_OK;
}

}  // namespace

// DateSerial(year, month, day): months and days out of their range count on
// (month 13 is January of the next year, day 0 the last day of the month
// before); years 0-29 are 2000-2029, 30-99 1930-1999; the date must fall in
// the years 100-9999.
HRESULT builtin_date_serial(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t year, month, day;
  HRESULT hr = three_integers(args, &year, &month, &day);
  if (FAILED(hr)) return hr;
  if (year >= 0 && year <= 29) year += 2000;
  if (year >= 30 && year <= 99) year += 1900;
  if (!within(year, kMostYears) || !within(month, kMostMonths) || !within(day, kMostDays)) return E_INVALIDARG;
  const double date = static_cast<double>(day_number(year, month, day));
  if (!in_date_range(date)) return E_INVALIDARG;
  put_date(call.result, date);
  return S_OK;
}

// TimeSerial(hour, minute, second): the time those parts add up to, counted
// on from midnight of day 0 (25 hours is 1:00 the next day).
HRESULT builtin_time_serial(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t hour, minute, second;
  HRESULT hr = three_integers(args, &hour, &minute, &second);
  if (FAILED(hr)) return hr;
  if (!within(hour, kMostSeconds / 3600) || !within(minute, kMostSeconds / 60) || !within(second, kMostSeconds))
    return E_INVALIDARG;
  const double date = static_cast<double>(hour * 3600 + minute * 60 + second) / 86400.0;
  if (!in_date_range(date)) return E_INVALIDARG;
  put_date(call.result, date);
  return S_OK;
}

// DateValue(date) and TimeValue(date): the date's whole day, or its time of
// day alone.
namespace {
HRESULT date_part_of(const BuiltinCall& call, bool time_of_day) {
  BuiltinArgs args(call);
  double date;
  HRESULT hr = date_or_short_time(args, 0, &date);
  if (FAILED(hr)) return hr;
  put_date(call.result, time_of_day ? date - std::floor(date) : std::floor(date));
  return S_OK;
}
}  // namespace

HRESULT builtin_date_value(const BuiltinCall& call) { return date_part_of(call, false); }
HRESULT builtin_time_value(const BuiltinCall& call) { return date_part_of(call, true); }

namespace {

// Where a moment stands on the scale of an interval: DateDiff counts the
// boundaries crossed between two moments as the difference of their places.
int64_t place_on(Interval interval, const Moment& m, int first_day) {
  switch (interval) {
    case Interval::Year:
      return m.year;
    case Interval::Quarter:
      return m.year * 4 + (m.month - 1) / 3;
    case Interval::Month:
      return m.year * 12 + (m.month - 1);
    case Interval::Week:
      // The first day of the moment's week.
      return m.day - (m.weekday - first_day + 7) % 7;
    case Interval::Hour:
      return m.day * 24 + m.hour;
    case Interval::Minute:
      return (m.day * 24 + m.hour) * 60 + m.minute;
    case Interval::Second:
      return ((m.day * 24 + m.hour) * 60 + m.minute) * 60 + m.second;
    default:  // days
      return m.day;
  }
}

}  // namespace

// DateDiff(interval, date1, date2[, firstdayofweek[, firstweekofyear]]):
// the boundaries of the interval between the two dates ("d" counts
// midnights, "w" whole weeks of seven days, "ww" first days of the week).
HRESULT builtin_date_diff(const BuiltinCall& call) {
  BuiltinArgs args(call);
  std::wstring_view name;
  Interval interval;
  double from, to;
  int first_day = 1, first_week = 1;
  HRESULT hr = args.text(0, &name);
  if (SUCCEEDED(hr)) hr = interval_of(name, &interval);
  if (SUCCEEDED(hr)) hr = args.date(1, &from);
  if (SUCCEEDED(hr)) hr = args.date(2, &to);
  if (SUCCEEDED(hr)) hr = first_day_argument(args, 3, 1, &first_day);
  if (SUCCEEDED(hr)) hr = first_week_argument(args, 4, &first_week);
  if (FAILED(hr)) return hr;
  const Moment a = moment_of(from), b = moment_of(to);
  int64_t difference = place_on(interval, b, first_day) - place_on(interval, a, first_day);
  if (interval == Interval::Week) difference /= 7;
  if (interval == Interval::Weekday) difference /= 7;  // whole weeks, toward zero
  put_i8(call.result, difference);
  return S_OK;
}

// DatePart(interval, date[, firstdayofweek[, firstweekofyear]]): one part of
// the date; Null for a Null date.
HRESULT builtin_date_part(const BuiltinCall& call) {
  BuiltinArgs args(call);
  std::wstring_view name;
  Interval interval;
  int first_day = 1, first_week = 1;
  HRESULT hr = args.text(0, &name);
  if (SUCCEEDED(hr)) hr = interval_of(name, &interval);
  if (SUCCEEDED(hr)) hr = first_day_argument(args, 2, 1, &first_day);
  if (SUCCEEDED(hr)) hr = first_week_argument(args, 3, &first_week);
  if (FAILED(hr)) return hr;
  const VARIANT* given = nullptr;
  if (SUCCEEDED(args.value(1, &given)) && given->vt == VT_NULL) return null_result(call);
  double date;
  hr = args.date(1, &date);
  if (FAILED(hr)) return hr;
  const Moment m = moment_of(date);
  int64_t part = 0;
  switch (interval) {
    case Interval::Year:
      part = m.year;
      break;
    case Interval::Quarter:
      part = (m.month - 1) / 3 + 1;
      break;
    case Interval::Month:
      part = m.month;
      break;
    case Interval::DayOfYear:
      part = m.day - day_number(m.year, 1, 1) + 1;
      break;
    case Interval::Day:
      part = m.dom;
      break;
    case Interval::Weekday:
      part = (m.weekday - first_day + 7) % 7 + 1;
      break;
    case Interval::Week:
      part = week_of_year(m.day, m.year, first_day, first_week);
      break;
    case Interval::Hour:
      part = m.hour;
      break;
    case Interval::Minute:
      part = m.minute;
      break;
    case Interval::Second:
      part = m.second;
      break;
  }
  put_i8(call.result, part);
  return S_OK;
}
