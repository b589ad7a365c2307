// OLE dates: the day-number rules, the conversions to and from struct tm, and
// the date text parser.
#include "com/src/date_core.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "kel.h"

namespace kel {

namespace {

// Day counts are pinned to this range (about 1.5 billion years either way) so
// that the calendar arithmetic never overflows and every year fits an int.
constexpr int64_t kMaxDays = int64_t(1) << 39;

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Whole days since 0000-03-01 of an OLE date, floor; NaN counts as the lowest day.
int64_t days_since_march_epoch(double date) {
  double shifted = std::floor(date + static_cast<double>(kOleEpochDays));
  if (!(shifted >= static_cast<double>(-kMaxDays))) return -kMaxDays;  // also NaN
  if (shifted > static_cast<double>(kMaxDays)) return kMaxDays;
  return static_cast<int64_t>(shifted);
}

}  // namespace

double ole_date_from_fields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  // January and February (and month numbers of 0 or less) count as months 13
  // and 14 of the year before, so that the leap day ends the counted year.
  int64_t y = year;
  int64_t m = month;
  if (m < 3) {
    y -= 1;
    m += 12;
  }
  // Divisions truncate toward zero, as the day-number rule has it.
  int64_t n = 365 * y + y / 4 - y / 100 + y / 400 + (153 * m - 457) / 5 + day - 1 - kOleEpochDays;
  return (static_cast<double>(second) + (static_cast<double>(hour) * 3600.0 + static_cast<double>(minute) * 60.0)) /
             86400 +
         static_cast<double>(n);
}

CivilTime civil_from_ole_date(double date) {
  CivilTime out{};
  int64_t a = days_since_march_epoch(date);

  // Civil date from days since 0000-03-01 in 400-year eras of 146097 days,
  // the year starting on 1 March.
  int64_t era = floor_div(a, 146097);
  int64_t doe = a - era * 146097;                                       // [0, 146096]
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  int64_t mp = (5 * doy + 2) / 153;                                     // March = 0
  out.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (out.month <= 2 ? 1 : 0);

  int64_t wd = (a + 3) % 7;
  out.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);

  // Time of day rounded to the second; 23:59:59.6 stays on the same day.
  double fraction = (date + static_cast<double>(kOleEpochDays) - static_cast<double>(a)) * 86400 + 0.5;
  int64_t s = 0;
  if (fraction >= 0 && fraction < 86400) {
    s = static_cast<int64_t>(fraction);
  } else if (fraction >= 86400) {
    s = 86399;
  }  // NaN or a date pinned from below: midnight
  if (s > 86399) s = 86399;
  out.hour = static_cast<int>(s / 3600);
  out.minute = static_cast<int>((s % 3600) / 60);
  out.second = static_cast<int>(s % 60);
  return out;
}

}  // namespace kel

namespace {

// strptime formats tried in order; the first that matches the start of the text wins.
constexpr const char* kDateFormats[] = {
    "%Y/%m/%d %H:%M:%S", "%Y/%m/%d %H:%M", "%Y/%m/%d", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d",
};

double date_from_tm(const struct tm& t) {
  return kel::ole_date_from_fields(static_cast<int64_t>(t.tm_year) + 1900, static_cast<int64_t>(t.tm_mon) + 1,
                                   t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

HRESULT parse_date_text(const wchar_t* text, double* out) {
  // The text as UTF-8; short texts (every date is) stay on the stack.
  char small[128];
  std::string large;
  size_t size = utf32_utf8(nullptr, 0, text);
  char* utf8 = small;
  if (size > sizeof(small)) {
    large.resize(size);
    utf8 = large.data();
  }
  utf32_utf8(utf8, size, text);

  // The record is shared by every attempt on purpose: fields that a failed
  // attempt read (the hour of "2024/01/02 10") stay for the next one.
  struct tm t;
  std::memset(&t, 0, sizeof(t));
  for (const char* format : kDateFormats) {
    if (strptime(utf8, format, &t)) {
      *out = date_from_tm(t);
      return S_OK;
    }
  }
  if (strptime(utf8, "%H:%M:%S", &t)) {
    // A time alone is the time of day 0.
    t.tm_year = -1;
    t.tm_mon = 11;
    t.tm_mday = 30;
    *out = tm_double(t);
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace

extern "C" {

double tm_double(struct tm t) { return date_from_tm(t); }

struct tm* double_tm(struct tm* out, double date) {
  if (!out) return out;
  kel::CivilTime c = kel::civil_from_ole_date(date);
  out->tm_sec = c.second;
  out->tm_min = c.minute;
  out->tm_hour = c.hour;
  out->tm_mday = c.day;
  out->tm_mon = c.month - 1;
  out->tm_year = static_cast<int>(c.year - 1900);
  out->tm_wday = c.weekday;
  out->tm_yday = -1;
  out->tm_isdst = -1;
  out->tm_zone = nullptr;
  return out;
}

HRESULT VarDateFromStr(const wchar_t* text, LCID, ULONG, double* out) {
  if (!text || !out) return E_INVALIDARG;
  try {
    return parse_date_text(text, out);
  } catch (...) {
    return E_OUTOFMEMORY;  // only the UTF-8 copy of a very long text can throw
  }
}

}  // extern "C"
