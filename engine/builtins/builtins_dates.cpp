// Built-ins: the current date and time, the parts of a date, Timer, DateAdd,
// the format functions (FormatNumber, FormatCurrency, FormatPercent,
// FormatDateTime), month and weekday names, and the run's locale (SetLocale,
// GetLocale).
#include <cmath>
#include <cstring>

#include "engine/base/integer_values.h"
#include "engine/builtins/builtin_args.h"
#include "engine/builtins/calendar.h"

using calendar::put_date;

namespace {

double now_date() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  double d = 0;
  SystemTimeToVariantTime(&st, &d);
  return d;
}

// The date and time fields DateAdd can change.
enum class Field { Year, Month, Day, Hour, Minute, Second };

// The field an interval of DateAdd changes, and by how many units a step.
Field field_of_interval(calendar::Interval interval, int64_t* factor) {
  using calendar::Interval;
  *factor = interval == Interval::Quarter ? 3 : interval == Interval::Week ? 7 : 1;
  switch (interval) {
    case Interval::Year:
      return Field::Year;
    case Interval::Quarter:
    case Interval::Month:
      return Field::Month;
    case Interval::Hour:
      return Field::Hour;
    case Interval::Minute:
      return Field::Minute;
    case Interval::Second:
      return Field::Second;
    default:
      return Field::Day;
  }
}

WORD* field_of(SYSTEMTIME& st, Field f) {
  switch (f) {
    case Field::Year:
      return &st.wYear;
    case Field::Month:
      return &st.wMonth;
    case Field::Day:
      return &st.wDay;
    case Field::Hour:
      return &st.wHour;
    case Field::Minute:
      return &st.wMinute;
    default:
      return &st.wSecond;
  }
}

// Seconds per unit of the fields that count linearly in the date.
double seconds_of(Field f) {
  switch (f) {
    case Field::Day:
      return 86400.0;
    case Field::Hour:
      return 3600.0;
    case Field::Minute:
      return 60.0;
    default:
      return 1.0;
  }
}

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A month or year step keeps the day of the month, or takes the month's last
// day when the day does not exist there (January 31 plus a month is February
// 28 or 29, never March).
void keep_day_in_month(SYSTEMTIME& st) {
  static constexpr WORD kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st.wMonth < 1 || st.wMonth > 12) return;
  WORD last = st.wMonth == 2 && is_leap_year(st.wYear) ? WORD(29) : kDays[st.wMonth - 1];
  if (st.wDay > last) st.wDay = last;
}

// The date `amount` units of `field` after `st`. Fields that stay within
// their 16 bits go back through the date conversion as they are (a day past
// the end of its month counts on into the next); an amount that would push a
// field below 0 or past 16 bits is added in signed arithmetic instead of
// wrapping the field around.
HRESULT add_to_date(SYSTEMTIME st, Field field, int64_t amount, double* out) {
  WORD* slot = field_of(st, field);
  // Year and month amounts this large name no year SYSTEMTIME can hold;
  // refusing them first keeps the sums below from overflowing.
  constexpr int64_t kFarthest = int64_t(0x10000) * 12;
  if ((field == Field::Year || field == Field::Month) && (amount > kFarthest || amount < -kFarthest)) {
    return E_INVALIDARG;
  }
  int64_t value;
  bool past_any_field = __builtin_add_overflow(int64_t(*slot), amount, &value);  // then added as time below
  if (field == Field::Month && (value < 1 || value > 12)) {
    // Months carry into years, which gives what the conversion gives for
    // months 0, 13 and 14 and a real date for the others.
    int64_t months = int64_t(st.wYear) * 12 + (value - 1);
    int64_t year = months >= 0 ? months / 12 : -((-months + 11) / 12);
    int64_t month = months - year * 12 + 1;
    if (year < 0 || year > 0xFFFF) return E_INVALIDARG;
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    keep_day_in_month(st);
    SystemTimeToVariantTime(&st, out);
    return S_OK;
  }
  if (!past_any_field && value >= 0 && value <= 0xFFFF) {
    *slot = static_cast<WORD>(value);
    if (field == Field::Year || field == Field::Month) keep_day_in_month(st);
    SystemTimeToVariantTime(&st, out);
    return S_OK;
  }
  if (field == Field::Year) return E_INVALIDARG;  // a year SYSTEMTIME cannot hold
  double base = 0;
  SystemTimeToVariantTime(&st, &base);
  *out = base + static_cast<double>(amount) * seconds_of(field) / 86400.0;
  return S_OK;
}

// A FormatNumber option: a whole number (a Boolean as -1 or 0).
HRESULT format_option(BuiltinArgs& args, UINT k, int* out) {
  if (args.omitted(k)) {
    *out = -2;  // vbUseDefault
    return S_OK;
  }
  int64_t value;
  HRESULT hr = args.integer(k, &value);
  if (FAILED(hr)) return hr;
  *out = static_cast<int>(static_cast<uint32_t>(value));
  return S_OK;
}

}  // namespace

HRESULT builtin_now(const BuiltinCall& call) {
  put_date(call.result, now_date());
  return S_OK;
}

HRESULT builtin_date(const BuiltinCall& call) {
  put_date(call.result, std::floor(now_date()));
  return S_OK;
}

HRESULT builtin_time(const BuiltinCall& call) {
  double d = now_date();
  put_date(call.result, d - std::floor(d));
  return S_OK;
}

HRESULT builtin_date_part_field(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = args.value(0, &x);
  if (FAILED(hr)) return hr;
  // Year(Null) is Null, as a NULL date cell reads.
  if (x->vt == VT_NULL) return null_result(call);
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, x, 0, VT_DATE);
  if (FAILED(hr)) {
    VariantClear(&converted);
    return conversion_failure(hr, *x);
  }
  SYSTEMTIME st;
  VariantTimeToSystemTime(converted.date, &st);
  // Weekday(d, first) counts from `first` (1 = Sunday .. 7 = Saturday; 0,
  // the locale's first day).
  int first = 1;
  if (call.id == 118) {
    hr = calendar::first_day_argument(args, 1, 1, &first);
    if (FAILED(hr)) return hr;
  }
  int64_t field;
  switch (call.id) {
    case 115:
      field = st.wYear;
      break;
    case 116:
      field = st.wMonth;
      break;
    case 117:
      field = st.wDay;
      break;
    case 118:
      field = (st.wDayOfWeek + 1 - first + 7) % 7 + 1;
      break;
    case 119:
      field = st.wHour;
      break;
    case 120:
      field = st.wMinute;
      break;
    case 121:
      field = st.wSecond;
      break;
    default:
      return E_NOTIMPL;
  }
  put_i8(call.result, field);
  return S_OK;
}

HRESULT builtin_timer(const BuiltinCall& call) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  put_r8(call.result, st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond + st.wMilliseconds / 1000.0);
  return S_OK;
}

HRESULT builtin_date_add(const BuiltinCall& call) {
  BuiltinArgs args(call);
  std::wstring_view interval;
  int64_t number;
  double date;
  HRESULT hr = args.text(0, &interval);
  if (SUCCEEDED(hr)) hr = args.integer(1, &number);
  if (SUCCEEDED(hr)) hr = args.date(2, &date);
  if (FAILED(hr)) return hr;
  calendar::Interval found;
  hr = calendar::interval_of(interval, &found);
  if (FAILED(hr)) return hr;
  int64_t factor;
  const Field field = field_of_interval(found, &factor);
  int64_t amount;
  if (__builtin_mul_overflow(number, factor, &amount)) return E_INVALIDARG;
  SYSTEMTIME st;
  VariantTimeToSystemTime(date, &st);
  double out;
  hr = add_to_date(st, field, amount, &out);
  if (FAILED(hr)) return hr;
  put_date(call.result, out);
  return S_OK;
}

namespace {

// FormatNumber(number) and FormatNumber(number, digits) with plain numbers,
// read in place as the argument reader would read them: a Double or a
// Currency as it stands, an integer of any width as the VT_I8 of its value
// (in `wide`). Null for any other call, which the argument reader takes.
const VARIANT* plain_format_call(const BuiltinCall& call, VARIANT* wide, int* digits) {
  if (!call.args || call.count < 1 || call.count > 2) return nullptr;
  const VARIANT* v = BuiltinArgs::in_place(call, 0);
  if (!v) return nullptr;
  if (v->vt != VT_R8 && v->vt != VT_CY) {
    if (!is_integer_of_any_width(v->vt)) return nullptr;
    std::memset(wide, 0, sizeof(VARIANT));
    wide->vt = VT_I8;
    wide->llVal = integer_value(*v);
    v = wide;
  }
  *digits = -1;
  if (call.count == 1) return v;
  const VARIANT* d = BuiltinArgs::in_place(call, 1);
  if (!d || !is_integer_of_any_width(d->vt)) return nullptr;
  const int64_t n = integer_value(*d);
  if (n < -1 || n > 9) return nullptr;
  *digits = static_cast<int>(n);
  return v;
}

// A text the layer made (when `hr` says it did), as the call's result.
// Takes the text by its address: read after the call that made it.
HRESULT text_result(const BuiltinCall& call, HRESULT hr, const BSTR* text) {
  if (FAILED(hr)) return hr;
  std::memset(call.result, 0, sizeof(VARIANT));
  call.result->vt = VT_BSTR;
  call.result->bstrVal = *text;
  return S_OK;
}

// VarFormatNumber, VarFormatCurrency or VarFormatPercent.
using Formatter = HRESULT (*)(VARIANT*, int, int, int, int, ULONG, BSTR*);

// Formatting only reads the value, while the arguments keep it.
HRESULT format_into(const BuiltinCall& call, Formatter format, const VARIANT* value, int digits, int leading,
                    int parentheses, int grouping) {
  BSTR text = nullptr;
  return text_result(call, format(const_cast<VARIANT*>(value), digits, leading, parentheses, grouping, 0, &text),
                     &text);
}

// Out of line, so that a plain call needs none of the argument reader's frame.
[[gnu::noinline]] HRESULT format_of_args(const BuiltinCall& call, Formatter format) {
  BuiltinArgs args(call);
  const VARIANT* expression;
  int64_t digits;
  int leading, parentheses, grouping;
  HRESULT hr = args.value(0, &expression);
  if (SUCCEEDED(hr)) hr = args.optional_integer(1, -1, &digits);
  if (SUCCEEDED(hr)) hr = format_option(args, 2, &leading);
  if (SUCCEEDED(hr)) hr = format_option(args, 3, &parentheses);
  if (SUCCEEDED(hr)) hr = format_option(args, 4, &grouping);
  if (FAILED(hr)) return hr;
  return format_into(call, format, expression, static_cast<int>(static_cast<uint32_t>(digits)), leading, parentheses,
                     grouping);
}

// An option that is True or False (a whole number: 0 is False); False when
// missing.
HRESULT flag_option(BuiltinArgs& args, UINT k, int* out) {
  int64_t value;
  HRESULT hr = args.optional_integer(k, 0, &value);
  if (FAILED(hr)) return hr;
  *out = value != 0;
  return S_OK;
}

}  // namespace

HRESULT builtin_format_number(const BuiltinCall& call) {
  VARIANT wide;
  int plain_digits;
  if (const VARIANT* plain = plain_format_call(call, &wide, &plain_digits))
    return format_into(call, VarFormatNumber, plain, plain_digits, -2, -2, -2);
  return format_of_args(call, VarFormatNumber);
}

// FormatCurrency and FormatPercent read their arguments as FormatNumber
// does.
HRESULT builtin_format_currency(const BuiltinCall& call) { return format_of_args(call, VarFormatCurrency); }
HRESULT builtin_format_percent(const BuiltinCall& call) { return format_of_args(call, VarFormatPercent); }

// FormatDateTime(date[, format]): format 0-4 (vbGeneralDate .. vbShortTime).
HRESULT builtin_format_date_time(const BuiltinCall& call) {
  BuiltinArgs args(call);
  double date;
  int64_t form;
  HRESULT hr = args.date(0, &date);
  if (SUCCEEDED(hr)) hr = args.optional_integer(1, kel::kGeneralDate, &form);
  if (FAILED(hr)) return hr;
  if (form < kel::kGeneralDate || form > kel::kShortTime) return E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  put_date(&value, date);
  BSTR text = nullptr;
  return text_result(call, VarFormatDateTime(&value, static_cast<int>(form), 0, &text), &text);
}

// MonthName(month[, abbreviate]) and WeekdayName(weekday[, abbreviate[,
// firstdayofweek]]): names in the locale's language.
HRESULT builtin_month_name(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t month;
  int abbreviate;
  HRESULT hr = args.integer(0, &month);
  if (SUCCEEDED(hr)) hr = flag_option(args, 1, &abbreviate);
  if (FAILED(hr)) return hr;
  if (month < 1 || month > 12) return E_INVALIDARG;
  BSTR text = nullptr;
  return text_result(call, VarMonthName(static_cast<int>(month), abbreviate, 0, &text), &text);
}

HRESULT builtin_weekday_name(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t weekday;
  int abbreviate, first_day = 0;
  HRESULT hr = args.integer(0, &weekday);
  if (SUCCEEDED(hr)) hr = flag_option(args, 1, &abbreviate);
  // Sunday first unless told otherwise, as Weekday counts: WeekdayName(Weekday(d))
  // names d's day in every locale.
  if (SUCCEEDED(hr)) hr = calendar::first_day_argument(args, 2, 1, &first_day);
  if (FAILED(hr)) return hr;
  if (weekday < 1 || weekday > 7) return E_INVALIDARG;
  BSTR text = nullptr;
  return text_result(call, VarWeekdayName(static_cast<int>(weekday), abbreviate, first_day, 0, &text), &text);
}

// SetLocale(lcid): the run's locale from here on (0 is the server's own);
// the locale it replaces is the result. An LCID the system does not build
// is refused and the locale stays.
HRESULT builtin_set_locale(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t lcid;
  HRESULT hr = args.integer(0, &lcid);
  if (FAILED(hr)) return hr;
  if (lcid == 0) lcid = LOCALE_SYSTEM_DEFAULT;
  const LCID previous = GetThreadLocale();
  if (lcid < 0 || lcid > INT32_MAX || !SetThreadLocale(static_cast<LCID>(lcid))) return E_INVALIDARG;
  put_i8(call.result, previous);
  return S_OK;
}

HRESULT builtin_get_locale(const BuiltinCall& call) {
  put_i8(call.result, GetThreadLocale());
  return S_OK;
}
