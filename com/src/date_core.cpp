// OLE dates: the day-number rules, the conversions to and from struct tm, and
// the date text parser.
#include "com/src/date_core.h"

#include <cmath>
#include <ctime>

#include "com/src/locale_dates.h"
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

double date_from_tm(const struct tm& t) {
  return kel::ole_date_from_fields(static_cast<int64_t>(t.tm_year) + 1900, static_cast<int64_t>(t.tm_mon) + 1,
                                   t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Date text, read whole or not at all:
//   [blanks] yyyy(/|-)m(/|-)d [(blank|T) time [zone]] [blanks]
//   [blanks] h:mm:ss [blanks]
// where time is h:mm or h:mm:ss[.fraction] and zone is Z, +hh, +hhmm or
// +hh:mm (or -). The year has four digits, month, day and hour one or two,
// minutes and seconds two; the date's two separators are the same.
class DateTextReader {
public:
  explicit DateTextReader(const wchar_t* text) : m_at(text) {}

  HRESULT read(double* out) {
    skip_blanks();
    DateTextReader time(m_at);
    if (read_date_and_time()) return finish(out);
    if (time.read_time_alone()) return time.finish(out);
    return E_INVALIDARG;
  }

private:
  static bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
  static bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

  void skip_blanks() {
    while (is_blank(*m_at)) ++m_at;
  }

  // Between `least` and `most` digits as a number; false, reading nothing
  // that counts, when there are fewer or more.
  bool digits(int least, int most, int* out) {
    int n = 0, value = 0;
    while (n < most && is_digit(m_at[n])) value = value * 10 + (m_at[n++] - L'0');
    if (n < least || is_digit(m_at[n])) return false;
    m_at += n;
    *out = value;
    return true;
  }

  // Two digits whatever follows them (the hours of a +hhmm zone).
  bool two_digits(int* out) {
    if (!is_digit(m_at[0]) || !is_digit(m_at[1])) return false;
    *out = (m_at[0] - L'0') * 10 + (m_at[1] - L'0');
    m_at += 2;
    return true;
  }

  bool take(wchar_t c) {
    if (*m_at != c) return false;
    ++m_at;
    return true;
  }

  static bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

  static int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
  }

  bool read_date_and_time() {
    if (!digits(4, 4, &m_year)) return false;
    wchar_t separator = *m_at;
    if (separator != L'/' && separator != L'-') return false;
    ++m_at;
    if (!digits(1, 2, &m_month) || !take(separator) || !digits(1, 2, &m_day)) return false;
    if (m_month < 1 || m_month > 12 || m_day < 1 || m_day > days_in_month(m_year, m_month)) return false;
    // A time follows one blank or a T; a blank followed by no digit may
    // only start the trailing blanks.
    if (*m_at == L'T' || (*m_at == L' ' && is_digit(m_at[1]))) {
      ++m_at;
      return read_time(true) && read_zone();
    }
    return true;
  }

  bool read_time_alone() { return read_time(false) && m_has_seconds && !m_has_fraction; }

  bool read_time(bool fraction_allowed) {
    if (!digits(1, 2, &m_hour) || !take(L':') || !digits(2, 2, &m_minute)) return false;
    if (take(L':')) {
      if (!digits(2, 2, &m_second)) return false;
      m_has_seconds = true;
      if (fraction_allowed && *m_at == L'.' && is_digit(m_at[1])) {
        ++m_at;
        m_has_fraction = true;
        // Rounded to the nearest second: only the first digit decides.
        if (*m_at >= L'5') m_round_up = true;
        while (is_digit(*m_at)) ++m_at;
      }
    }
    return m_hour <= 23 && m_minute <= 59 && m_second <= 59;
  }

  bool read_zone() {
    if (take(L'Z')) {
      m_has_zone = true;
      return true;
    }
    wchar_t sign = *m_at;
    if (sign != L'+' && sign != L'-') return true;
    ++m_at;
    int hours = 0, minutes = 0;
    if (!two_digits(&hours)) return false;
    if (take(L':')) {
      if (!digits(2, 2, &minutes)) return false;
    } else if (is_digit(*m_at) && !digits(2, 2, &minutes)) {
      return false;
    }
    if (hours > 23 || minutes > 59) return false;
    m_has_zone = true;
    m_zone_seconds = (hours * 3600 + minutes * 60) * (sign == L'-' ? -1 : 1);
    return true;
  }

  HRESULT finish(double* out) {
    skip_blanks();
    if (*m_at != L'\0') return E_INVALIDARG;
    int64_t second = int64_t(m_second) + (m_round_up ? 1 : 0);
    if (!m_has_zone) {
      *out = kel::ole_date_from_fields(m_year, m_month, m_day, m_hour, m_minute, second);
      return S_OK;
    }
    return local_from_zoned(second, out);
  }

  // A time with a zone names an instant: the local time of that instant.
  HRESULT local_from_zoned(int64_t second, double* out) const {
    double utc = kel::ole_date_from_fields(m_year, m_month, m_day, m_hour, m_minute, second - m_zone_seconds);
    constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 as an OLE date
    std::time_t instant = static_cast<std::time_t>(std::llround((utc - kUnixEpochDay) * 86400.0));
    struct tm local;
    if (!localtime_r(&instant, &local)) return E_INVALIDARG;
    *out = date_from_tm(local);
    return S_OK;
  }

  const wchar_t* m_at;
  // The time alone keeps the date of day 0, 1899-12-30.
  int m_year = 1899, m_month = 12, m_day = 30;
  int m_hour = 0, m_minute = 0, m_second = 0;
  bool m_has_seconds = false;
  bool m_has_fraction = false;
  bool m_round_up = false;
  bool m_has_zone = false;
  int m_zone_seconds = 0;  // east of UTC is positive
};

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

HRESULT VarDateFromStr(const wchar_t* text, LCID lcid, ULONG, double* out) {
  if (!text || !out) return E_INVALIDARG;
  const kel::LocaleRow* locale = kel::locale_for(lcid);
  if (!locale) return E_INVALIDARG;
  // The ISO forms read under every locale; a locale of its own adds its
  // numeric date.
  const HRESULT hr = DateTextReader(text).read(out);
  if (SUCCEEDED(hr) || locale == &kel::server_locale()) return hr;
  return kel::read_local_date(text, *locale, out) ? S_OK : hr;
}

}  // extern "C"
