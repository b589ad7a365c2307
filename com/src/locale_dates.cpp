// Dates and times in a locale's forms: written from its pictures, read in
// its numeric form, and the FormatDateTime, MonthName and WeekdayName of the
// layer.
#include "com/src/locale_dates.h"

#include <cmath>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "com/src/date_core.h"

namespace kel {

namespace {

// Writes into a fixed buffer; what does not fit is dropped (every picture of
// the table fits kDateTextMax many times over).
class TextOut {
public:
  TextOut(wchar_t* out, size_t room) : out_(out), room_(room) {}
  void put(wchar_t c) {
    if (length_ + 1 < room_) out_[length_++] = c;
  }
  void put(const wchar_t* text) {
    while (*text) put(*text++);
  }
  // `value` with at least `width` digits (a minus first when negative).
  void number(int64_t value, int width) {
    wchar_t digits[24];
    int n = 0;
    uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude);
    while (n < width) digits[n++] = L'0';
    if (value < 0) put(L'-');
    while (n > 0) put(digits[--n]);
  }
  size_t finish() {
    out_[length_] = L'\0';
    return length_;
  }

private:
  wchar_t* out_;
  size_t room_;
  size_t length_ = 0;
};

// How many times `c` repeats from `p` on.
int run_of(const wchar_t* p, wchar_t c) {
  int n = 0;
  while (p[n] == c) ++n;
  return n;
}

int twelve_hour(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

}  // namespace

size_t write_date_picture(const wchar_t* picture, const CivilTime& c, const LocaleRow& locale, wchar_t* out,
                          size_t room) {
  TextOut text(out, room);
  const LocaleNames& names = *locale.names;
  for (const wchar_t* p = picture; *p;) {
    const wchar_t f = *p;
    if (f == L'\'') {
      for (++p; *p && *p != L'\''; ++p) text.put(*p);
      if (*p) ++p;
      continue;
    }
    const int n = run_of(p, f);
    switch (f) {
      case L'd':
        if (n >= 4)
          text.put(names.days[c.weekday]);
        else if (n == 3)
          text.put(names.day_abbreviations[c.weekday]);
        else
          text.number(c.day, n);
        break;
      case L'M':
        if (n >= 4)
          text.put(names.months[c.month - 1]);
        else if (n == 3)
          text.put(names.month_abbreviations[c.month - 1]);
        else
          text.number(c.month, n);
        break;
      case L'y':
        if (n <= 2)
          text.number(((c.year % 100) + 100) % 100, n);
        else
          text.number(c.year, 4);
        break;
      case L'h':
        text.number(twelve_hour(c.hour), n > 1 ? 2 : 1);
        break;
      case L'H':
        text.number(c.hour, n > 1 ? 2 : 1);
        break;
      case L'm':
        text.number(c.minute, n > 1 ? 2 : 1);
        break;
      case L's':
        text.number(c.second, n > 1 ? 2 : 1);
        break;
      case L't':
        text.put(c.hour < 12 ? locale.am : locale.pm);
        break;
      default:
        for (int k = 0; k < n; ++k) text.put(f);
        break;
    }
    p += n;
  }
  return text.finish();
}

size_t write_general_date(double date, const LocaleRow& locale, wchar_t* out, size_t room) {
  const CivilTime c = civil_from_ole_date(date);
  // The time alone for a value in [0, 1), the date alone at midnight, else both.
  if (date >= 0.0 && date < 1.0) return write_date_picture(locale.long_time, c, locale, out, room);
  size_t n = write_date_picture(locale.short_date, c, locale, out, room);
  if ((c.hour || c.minute || c.second) && n + 2 < room) {
    out[n++] = L' ';
    n += write_date_picture(locale.long_time, c, locale, out + n, room - n);
  }
  return n;
}

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool is_date_separator(wchar_t c) { return c == L'/' || c == L'-' || c == L'.'; }

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Whether `text` starts with `word` without regard to ASCII case.
size_t starts_with(const wchar_t* text, const wchar_t* word) {
  size_t n = 0;
  for (; word[n]; ++n)
    if (upper(text[n]) != upper(word[n])) return 0;
  return n;
}

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// A locale's numeric date, with or without a time, or a time alone:
//   [blanks] f1 sep f2 sep f3 [blanks time] [blanks]
//   [blanks] time [blanks]
// where the fields come in the order of the locale's short date (day, month
// and year: one or two digits, the year two or four), the two separators are
// the same one of "/", "-" and ".", and time is h:mm or h:mm:ss with an
// optional AM or PM (or the locale's designators) after blanks. A two-digit
// year counts 0-29 as 2000-2029 and 30-99 as 1930-1999.
class LocalDateReader {
public:
  LocalDateReader(const wchar_t* text, const LocaleRow& locale) : at_(text), locale_(locale) {}

  bool read(double* out) {
    skip_blanks();
    const wchar_t* start = at_;
    bool dated = read_date();
    if (dated) {
      if (is_blank(*at_)) {
        skip_blanks();
        if (is_digit(*at_) && !read_time()) return false;
      }
    } else {
      at_ = start;
      if (!read_time()) return false;
    }
    skip_blanks();
    if (*at_ != L'\0') return false;
    *out = ole_date_from_fields(year_, month_, day_, hour_, minute_, second_);
    return true;
  }

private:
  void skip_blanks() {
    while (is_blank(*at_)) ++at_;
  }

  bool digits(int least, int most, int* out, int* count) {
    int n = 0, value = 0;
    while (n < most && is_digit(at_[n])) value = value * 10 + (at_[n++] - L'0');
    if (n < least || is_digit(at_[n])) return false;
    at_ += n;
    *out = value;
    *count = n;
    return true;
  }

  bool read_date() {
    // The order of the fields, from the short date picture.
    wchar_t order[3];
    int fields = 0;
    for (const wchar_t* p = locale_.short_date; *p && fields < 3; ++p) {
      if ((*p == L'd' || *p == L'M' || *p == L'y') && (p == locale_.short_date || p[-1] != *p)) order[fields++] = *p;
    }
    if (fields != 3) return false;
    wchar_t separator = 0;
    int year = -1, month = 0, day = 0;
    for (int k = 0; k < 3; ++k) {
      if (k > 0) {
        if (!is_date_separator(*at_) || (separator && *at_ != separator)) return false;
        separator = *at_++;
      }
      int value = 0, count = 0;
      if (order[k] == L'y') {
        if (!digits(2, 4, &value, &count) || count == 3) return false;
        year = count == 2 ? (value < 30 ? 2000 + value : 1900 + value) : value;
      } else if (!digits(1, 2, &value, &count)) {
        return false;
      } else if (order[k] == L'M') {
        month = value;
      } else {
        day = value;
      }
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    year_ = year;
    month_ = month;
    day_ = day;
    return true;
  }

  bool read_time() {
    int count = 0;
    if (!digits(1, 2, &hour_, &count) || *at_ != L':') return false;
    ++at_;
    if (!digits(2, 2, &minute_, &count)) return false;
    if (*at_ == L':') {
      ++at_;
      if (!digits(2, 2, &second_, &count)) return false;
    }
    if (minute_ > 59 || second_ > 59) return false;
    const wchar_t* before = at_;
    skip_blanks();
    if (const int pm = designator(); pm >= 0) {
      if (hour_ < 1 || hour_ > 12) return false;
      hour_ = hour_ % 12 + (pm ? 12 : 0);
    } else {
      at_ = before;
    }
    return hour_ <= 23;
  }

  // 1 for PM, 0 for AM, -1 for neither (nothing read).
  int designator() {
    const wchar_t* words[] = {L"AM", L"PM", locale_.am, locale_.pm};
    for (int k = 0; k < 4; ++k) {
      if (!*words[k]) continue;
      if (const size_t n = starts_with(at_, words[k])) {
        at_ += n;
        return k % 2;
      }
    }
    return -1;
  }

  const wchar_t* at_;
  const LocaleRow& locale_;
  // A time alone keeps the date of day 0, 1899-12-30.
  int64_t year_ = 1899;
  int month_ = 12, day_ = 30;
  int hour_ = 0, minute_ = 0, second_ = 0;
};

}  // namespace

bool read_local_date(const wchar_t* text, const LocaleRow& locale, double* out) {
  return LocalDateReader(text, locale).read(out);
}

}  // namespace kel

namespace {

HRESULT text_result(const wchar_t* chars, size_t length, BSTR* out) {
  BSTR s = kel::bstr_from_chars(chars, length);
  if (!s) return E_OUTOFMEMORY;
  *out = s;
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT VarFormatDateTime(VARIANT* value, int named_format, ULONG, BSTR* out) {
  if (!value || !out) return E_INVALIDARG;
  *out = nullptr;
  if (named_format < kel::kGeneralDate || named_format > kel::kShortTime) return E_INVALIDARG;
  VARIANT date;
  VariantInit(&date);
  HRESULT hr = VariantChangeType(&date, value, 0, VT_DATE);
  if (FAILED(hr)) return hr;
  if (named_format == kel::kGeneralDate) {
    // The text CStr gives.
    VARIANT text;
    VariantInit(&text);
    hr = VariantChangeType(&text, &date, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    *out = text.bstrVal;
    return S_OK;
  }
  const kel::LocaleRow& locale = kel::thread_locale();
  const wchar_t* picture = named_format == kel::kLongDate    ? locale.long_date
                           : named_format == kel::kShortDate ? locale.short_date
                           : named_format == kel::kLongTime  ? locale.long_time
                                                             : L"HH:mm";
  wchar_t text[kel::kDateTextMax];
  const size_t n = kel::write_date_picture(picture, kel::civil_from_ole_date(date.date), locale, text,
                                           kel::kDateTextMax);
  return text_result(text, n, out);
}

HRESULT VarMonthName(int month, int abbreviate, ULONG, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (month < 1 || month > 12) return E_INVALIDARG;
  const kel::LocaleNames& names = *kel::thread_locale().names;
  const wchar_t* name = abbreviate ? names.month_abbreviations[month - 1] : names.months[month - 1];
  return text_result(name, std::wcslen(name), out);
}

HRESULT VarWeekdayName(int weekday, int abbreviate, int first_day, ULONG, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (weekday < 1 || weekday > 7 || first_day < 0 || first_day > 7) return E_INVALIDARG;
  const kel::LocaleRow& locale = kel::thread_locale();
  if (first_day == 0) first_day = locale.first_day;
  const int day = (weekday - 1 + first_day - 1) % 7;  // 0 Sunday
  const wchar_t* name = abbreviate ? locale.names->day_abbreviations[day] : locale.names->days[day];
  return text_result(name, std::wcslen(name), out);
}

}  // extern "C"
