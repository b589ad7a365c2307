// Built-ins: the current date and time, the parts of a date, Timer, DateAdd,
// FormatNumber, and the date and format functions that exist by name only.
#include <cmath>
#include <cstring>

#include "engine/builtins/builtin_args.h"
#include "engine/base/integer_values.h"

namespace {

double now_date() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  double d = 0;
  SystemTimeToVariantTime(&st, &d);
  return d;
}

void put_date(VARIANT* result, double d) {
  result->vt = VT_DATE;
  result->date = d;
}

bool equals_ignoring_case(std::wstring_view a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = a[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    if (c != b[i]) return false;
  }
  return true;
}

// The date and time fields DateAdd can change.
enum class Field { Year, Month, Day, Hour, Minute, Second };

struct Interval {
  const wchar_t* name;
  Field field;
  int64_t factor;
};

constexpr Interval kIntervals[] = {
    {L"yyyy", Field::Year, 1}, {L"q", Field::Month, 3},  {L"m", Field::Month, 1}, {L"y", Field::Day, 1},
    {L"d", Field::Day, 1},     {L"w", Field::Day, 1},    {L"ww", Field::Day, 7},  {L"h", Field::Hour, 1},
    {L"n", Field::Minute, 1},  {L"s", Field::Second, 1},
};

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

// Tags and lines of the name-only functions, by id.
struct NameOnly {
  DISPID id;
  const char* tag;
  int line;
};

constexpr NameOnly kNameOnly[] = {
    {124, "vbDateDiff", 2391},       {125, "vbDatePart", 2396},       {126, "vbDateSerial", 2401},
    {127, "vbDateValue", 2406},      {128, "vbTimeSerial", 2411},     {129, "vbTimeValue", 2416},
    {130, "vbFormatCurrency", 2421}, {131, "vbFormatDateTime", 2426}, {133, "vbFormatPercent", 2436},
};

// A FormatNumber option: a whole number (a Boolean as -1 or 0).
HRESULT format_option(BuiltinArgs& args, UINT k, int* out) {
  if (!args.given(k)) {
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
  // the system's first day, is Sunday here).
  int64_t first = 1;
  if (call.id == 118) {
    hr = args.integer_or(1, 1, &first);
    if (FAILED(hr)) return hr;
    if (first < 0 || first > 7) return E_INVALIDARG;
    if (first == 0) first = 1;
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
  const Interval* found = nullptr;
  for (const Interval& i : kIntervals) {
    if (equals_ignoring_case(interval, i.name)) found = &i;
  }
  if (!found) return E_INVALIDARG;
  int64_t amount;
  if (__builtin_mul_overflow(number, found->factor, &amount)) return E_INVALIDARG;
  SYSTEMTIME st;
  VariantTimeToSystemTime(date, &st);
  double out;
  hr = add_to_date(st, found->field, amount, &out);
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

// Formatting only reads the value, while the arguments keep it.
HRESULT format_number_into(const BuiltinCall& call, const VARIANT* value, int digits, int leading, int parentheses,
                           int grouping) {
  BSTR text = nullptr;
  HRESULT hr = VarFormatNumber(const_cast<VARIANT*>(value), digits, leading, parentheses, grouping, 0, &text);
  if (FAILED(hr)) return hr;
  std::memset(call.result, 0, sizeof(VARIANT));
  call.result->vt = VT_BSTR;
  call.result->bstrVal = text;
  return S_OK;
}

// Out of line, so that a plain call needs none of the argument reader's frame.
[[gnu::noinline]] HRESULT format_number_of_args(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* expression;
  int64_t digits;
  int leading, parentheses, grouping;
  HRESULT hr = args.value(0, &expression);
  if (SUCCEEDED(hr)) hr = args.integer_or(1, -1, &digits);
  if (SUCCEEDED(hr)) hr = format_option(args, 2, &leading);
  if (SUCCEEDED(hr)) hr = format_option(args, 3, &parentheses);
  if (SUCCEEDED(hr)) hr = format_option(args, 4, &grouping);
  if (FAILED(hr)) return hr;
  return format_number_into(call, expression, static_cast<int>(static_cast<uint32_t>(digits)), leading, parentheses,
                            grouping);
}

}  // namespace

HRESULT builtin_format_number(const BuiltinCall& call) {
  VARIANT wide;
  int plain_digits;
  if (const VARIANT* plain = plain_format_call(call, &wide, &plain_digits))
    return format_number_into(call, plain, plain_digits, -2, -2, -2);
  return format_number_of_args(call);
}

HRESULT builtin_not_implemented(const BuiltinCall& call) {
  for (const NameOnly& n : kNameOnly) {
    if (n.id == call.id) {
      engine_gap_report(n.tag, n.line);
      return E_NOTIMPL;
    }
  }
  return E_NOTIMPL;
}
