// VarFormatNumber, VarFormatCurrency and VarFormatPercent: a value's decimal
// digits, written with a fixed number of decimals and rounded half away from
// zero, in the thread's locale's symbols. The digits are those of the value's
// text; numbers give the same digits straight from their value.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "com/src/bstr_layout.h"
#include "com/src/locale_data.h"
#include "com/src/number_text.h"
#include "kel.h"

namespace {

constexpr size_t kMaxText = 512;
constexpr int kMaxExponent = 10000;

// A run of characters in a fixed buffer: every text here has a known bound,
// and FormatNumber runs once per number a page writes, so nothing of it goes
// to the heap but the result.
template <size_t N>
struct FixedText {
  wchar_t chars[N];
  size_t length = 0;

  void assign(const wchar_t* text, size_t n) {
    std::wmemcpy(chars, text, n);
    length = n;
  }
  void push_back(wchar_t c) { chars[length++] = c; }
};

using NumberText = FixedText<kMaxText + 1>;  // and the terminator printf writes

// The symbols of the thread's locale a number is written with.
struct NumberLocale {
  wchar_t decimal_point = L'.';
  wchar_t separator = 0;  // 0: none
  int group_size = 0;     // digits between separators; 0: not grouped
};

// `grouping` -2 takes the locale's choice (groups of three where it has a
// group symbol), -1 asks for groups of three, anything else for none; the
// server's own locale has no group symbol and never groups.
NumberLocale number_locale(const kel::LocaleRow& locale, int grouping) {
  NumberLocale loc;
  loc.decimal_point = locale.decimal;
  loc.separator = locale.group;
  if (loc.separator && (grouping == -1 || grouping == -2)) loc.group_size = 3;
  return loc;
}

// A number text as the parser below reads it: a text written in the
// locale's symbols gets "." for its decimal symbol and loses its group
// symbols.
void assign_number_text(NumberText& text, const wchar_t* chars, size_t n) {
  const kel::LocaleRow* locale = kel::thread_locale_or_null();
  if (!locale) {
    text.assign(chars, n);
    return;
  }
  const kel::LocalNumberText local(chars, n, *locale);
  text.assign(local.chars(), std::min(local.length(), n));
}

template <typename... Args>
void printed(NumberText& text, const wchar_t* format, Args... args) {
  int n = std::swprintf(text.chars, kMaxText + 1, format, args...);
  text.length = n < 0 ? 0 : static_cast<size_t>(n);
}

HRESULT decimal_text(const DECIMAL& dec, NumberText& text) {
  if (dec.scale > 28 || (dec.sign != 0 && dec.sign != DECIMAL_NEG)) return DISP_E_TYPEMISMATCH;
  unsigned __int128 mantissa = (static_cast<unsigned __int128>(dec.Hi32) << 64) | dec.Lo64;
  wchar_t reversed[40];  // at most 29 digits and the zeros before a scale of 28
  size_t n = 0;
  do {
    reversed[n++] = static_cast<wchar_t>(L'0' + static_cast<int>(mantissa % 10));
    mantissa /= 10;
  } while (mantissa != 0);
  // At least one digit before the point.
  while (n <= dec.scale) reversed[n++] = L'0';
  text.length = 0;
  if (dec.sign == DECIMAL_NEG) text.push_back(L'-');
  for (size_t i = n; i-- > 0;) {
    text.push_back(reversed[i]);
    if (dec.scale && i == dec.scale) text.push_back(L'.');
  }
  return S_OK;
}

// The value as text, before it is parsed.
HRESULT render(const VARIANT& v, NumberText& text) {
  switch (v.vt) {
    case VT_EMPTY:
      text.assign(L"0", 1);
      return S_OK;
    case VT_I2:
      printed(text, L"%d", static_cast<int>(v.iVal));
      return S_OK;
    case VT_I1:
      printed(text, L"%d", static_cast<int>(static_cast<signed char>(v.cVal)));
      return S_OK;
    case VT_I4:
      printed(text, L"%d", static_cast<int>(static_cast<int32_t>(v.llVal)));
      return S_OK;
    case VT_UI1:
      printed(text, L"%u", static_cast<unsigned>(v.bVal));
      return S_OK;
    case VT_UI2:
      printed(text, L"%u", static_cast<unsigned>(v.uiVal));
      return S_OK;
    case VT_UI4:
      printed(text, L"%llu", static_cast<unsigned long long>(v.ulVal));
      return S_OK;
    case VT_UI8:
      printed(text, L"%llu", static_cast<unsigned long long>(v.ullVal));
      return S_OK;
    case VT_I8:
      text.length = kel::format_int64(text.chars, v.llVal);
      return S_OK;
    case VT_R4:
      if (!std::isfinite(v.fltVal)) return DISP_E_TYPEMISMATCH;
      printed(text, L"%.7G", static_cast<double>(v.fltVal));  // the "C" locale's point
      return S_OK;
    case VT_R8:
      if (!std::isfinite(v.dblVal)) return DISP_E_TYPEMISMATCH;
      text.length = kel::format_double_g15(text.chars, v.dblVal);  // byte for byte what "%.15G" prints
      return S_OK;
    case VT_CY: {
      int64_t amount = v.cyVal.int64;
      unsigned long long magnitude = amount < 0 ? 0ULL - static_cast<unsigned long long>(amount)
                                                : static_cast<unsigned long long>(amount);
      printed(text, L"%ls%llu.%04llu", amount < 0 ? L"-" : L"", magnitude / 10000, magnitude % 10000);
      return S_OK;
    }
    case VT_BOOL:
      if (v.boolVal)
        text.assign(L"-1", 2);
      else
        text.assign(L"0", 1);
      return S_OK;
    case VT_BSTR: {
      size_t n = kel::text_length(v.bstrVal);
      if (!v.bstrVal || n > kMaxText) return DISP_E_TYPEMISMATCH;
      assign_number_text(text, v.bstrVal, n);
      return S_OK;
    }
    case VT_DISPATCH: {
      VARIANT str;
      VariantInit(&str);
      HRESULT hr = VariantChangeType(&str, &v, 0, VT_BSTR);
      if (FAILED(hr)) {
        VariantClear(&str);
        return hr;
      }
      size_t n = kel::text_length(str.bstrVal);
      if (str.vt == VT_BSTR && str.bstrVal && n <= kMaxText) {
        assign_number_text(text, str.bstrVal, n);
        hr = S_OK;
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
      VariantClear(&str);
      return hr;
    }
    case VT_DECIMAL:
      return decimal_text(v.decVal, text);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

struct ParsedNumber {
  bool negative = false;
  char digits[kMaxText + 1];  // ASCII digits, at most as many as the text had
  long count = 0;             // n
  long point = 0;             // D: where the decimal point falls in `digits`
};

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

HRESULT parse(const NumberText& text, ParsedNumber& out) {
  if (text.length > kMaxText) return DISP_E_TYPEMISMATCH;
  size_t i = 0, n = text.length;
  const wchar_t* t = text.chars;
  if (i < n && t[i] == L'-') {
    out.negative = true;
    if (++i == n) return DISP_E_TYPEMISMATCH;
  }
  long before_point = -1;
  for (; i < n; ++i) {
    if (is_digit(t[i])) {
      out.digits[out.count++] = static_cast<char>(t[i]);
    } else if (t[i] == L'.' && before_point < 0) {
      before_point = out.count;
    } else {
      break;
    }
  }
  if (out.count == 0) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (i < n) {
    if (t[i] != L'e' && t[i] != L'E') return DISP_E_TYPEMISMATCH;
    ++i;
    bool exponent_negative = false;
    if (i < n && (t[i] == L'+' || t[i] == L'-')) exponent_negative = t[i++] == L'-';
    if (i == n) return DISP_E_TYPEMISMATCH;
    for (; i < n; ++i) {
      if (!is_digit(t[i])) return DISP_E_TYPEMISMATCH;
      if (exponent < kMaxExponent) exponent = exponent * 10 + (t[i] - L'0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  long base = before_point < 0 ? out.count : before_point;
  out.point = base + exponent;
  return S_OK;
}

void whole_number(bool negative, uint64_t magnitude, ParsedNumber& out) {
  out.negative = negative;
  out.count = out.point = static_cast<long>(kel::format_uint64(out.digits, magnitude));
}

void signed_magnitude(int64_t value, bool* negative, uint64_t* magnitude) {
  *negative = value < 0;
  // Negated in unsigned arithmetic so that the lowest value has a magnitude.
  *magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// The sign and magnitude of a whole-number value (Empty is 0, a Boolean -1
// or 0); false for any other value.
bool whole_value(const VARIANT& v, bool* negative, uint64_t* magnitude) {
  *negative = false;
  switch (v.vt) {
    case VT_EMPTY:
      *magnitude = 0;
      return true;
    case VT_I2:
      signed_magnitude(v.iVal, negative, magnitude);
      return true;
    case VT_I1:
      signed_magnitude(static_cast<signed char>(v.cVal), negative, magnitude);
      return true;
    case VT_I4:
      signed_magnitude(static_cast<int32_t>(v.llVal), negative, magnitude);
      return true;
    case VT_I8:
      signed_magnitude(v.llVal, negative, magnitude);
      return true;
    case VT_UI1:
      *magnitude = v.bVal;
      return true;
    case VT_UI2:
      *magnitude = v.uiVal;
      return true;
    case VT_UI4:
      *magnitude = v.ulVal;
      return true;
    case VT_UI8:
      *magnitude = v.ullVal;
      return true;
    case VT_BOOL:
      signed_magnitude(v.boolVal ? -1 : 0, negative, magnitude);
      return true;
    default:
      return false;
  }
}

// The digits of the commonest values straight from the value: the same
// digits, sign and point that parsing their text gives, without the text.
// False for a value that goes through its text.
bool direct_digits(const VARIANT& v, ParsedNumber& out) {
  bool negative;
  uint64_t magnitude;
  if (whole_value(v, &negative, &magnitude)) {
    whole_number(negative, magnitude, out);
    return true;
  }
  switch (v.vt) {
    case VT_R8: {
      if (!std::isfinite(v.dblVal)) return false;
      kel::DoubleDigits d;
      kel::double_digits_g15(v.dblVal, d);
      out.negative = d.negative;
      std::memcpy(out.digits, d.digits, sizeof d.digits);
      out.count = d.count;
      out.point = d.exponent + 1;
      return true;
    }
    default:
      return false;
  }
}

HRESULT digits_of(const VARIANT& v, ParsedNumber& out) {
  if (!direct_digits(v, out)) {
    NumberText text;
    HRESULT hr = render(v, text);
    if (FAILED(hr)) return hr;
    hr = parse(text, out);
    if (FAILED(hr)) return hr;
  }
  if (out.point < -static_cast<long>(kMaxText) || out.point > static_cast<long>(kMaxText))
    return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Adds one to the last of `count` digits, carrying left. True when the carry
// ran out of the front.
bool increment(char* digits, size_t count) {
  for (size_t i = count; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Where separators go in an integer part of `length` digits: each entry is
// the number of digits before one, rightmost first. Returns how many.
size_t separator_positions(size_t length, const NumberLocale& loc, size_t* positions) {
  if (loc.group_size == 0) return 0;
  size_t count = 0;
  const auto size = static_cast<size_t>(loc.group_size);
  for (size_t remaining = length; remaining > size; remaining -= size) positions[count++] = remaining - size;
  return count;
}

constexpr std::array<uint64_t, 20> make_powers_of_ten() {
  std::array<uint64_t, 20> powers{};
  powers[0] = 1;
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}

constexpr std::array<uint64_t, 20> kPowersOfTen = make_powers_of_ten();

// A number as a whole count of units of 10^-scale: the same digits the
// general path reads, held as one integer. False for values that are not
// plain numbers.
struct ScaledNumber {
  uint64_t units = 0;
  int scale = 0;
  bool negative = false;
};

bool scaled_number(const VARIANT& v, ScaledNumber& out) {
  // A Double first: the commonest value, tested before the other kinds.
  if (v.vt == VT_R8) {
    if (!std::isfinite(v.dblVal)) return false;
    out.negative = std::signbit(v.dblVal);
    const double magnitude = std::fabs(v.dblVal);
    if (kel::hundredths_amount(magnitude, &out.units)) {
      out.scale = 2;
      return true;
    }
    kel::DoubleDigits d;
    kel::double_digits_g15(v.dblVal, d);
    for (int i = 0; i < d.count; ++i) out.units = out.units * 10 + static_cast<uint64_t>(d.digits[i] - '0');
    out.scale = d.count - 1 - d.exponent;
    return true;
  }
  switch (v.vt) {
    case VT_CY:
      // Ten-thousandths, the four decimals of the amount's text.
      signed_magnitude(v.cyVal.int64, &out.negative, &out.units);
      out.scale = 4;
      return true;
    case VT_I8:
    case VT_I4:
    case VT_I2:
      return whole_value(v, &out.negative, &out.units);
    default:
      return false;
  }
}

// "00" to "99" in order: the whole part and the decimals are written two
// digits a division.
constexpr std::array<char, 200> make_digit_pairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}

constexpr std::array<char, 200> kDigitPairs = make_digit_pairs();

// Writes the two digits of `pair` (below 100) just before `p`.
wchar_t* put_pair(wchar_t* p, uint64_t pair) {
  p -= 2;
  p[0] = static_cast<unsigned char>(kDigitPairs[2 * pair]);
  p[1] = static_cast<unsigned char>(kDigitPairs[2 * pair + 1]);
  return p;
}

// Whether numbers are written with "." and no separator: the server's own
// locale, the thread's unless a page set another.
bool locale_marks_plain() { return kel::thread_locale_or_null() == nullptr; }

// Room for any short text (22 characters at most: 20 digits, the point, the sign).
constexpr std::size_t kShortNumberChars = 48;

// A plain number with the leading digit, no parentheses, and a locale that
// writes "." and no separator (the C locale the server runs in), whose `f`
// decimals fit one 64-bit integer: rounded half away from zero in integer
// arithmetic, as the general path rounds its digits. The text ends just
// before `end` (room for kShortNumberChars): where it starts; null, with
// nothing written, for every other case.
const wchar_t* write_short_number(const VARIANT& value, int f, int leading_digit, int parentheses, wchar_t* end) {
  if (leading_digit != -1 && leading_digit != -2) return nullptr;
  if (parentheses == -1) return nullptr;
  if (value.vt != VT_R8 && value.vt != VT_I8 && value.vt != VT_I4 && value.vt != VT_I2 && value.vt != VT_CY)
    return nullptr;
  if (!locale_marks_plain()) return nullptr;
  ScaledNumber num;
  if (!scaled_number(value, num)) return nullptr;
  // The value in units of 10^-f.
  uint64_t units;
  if (num.scale <= f) {
    // An overflow check without a division: prices arrive with up == 0.
    const int up = f - num.scale;
    if (up >= 20 || __builtin_mul_overflow(num.units, kPowersOfTen[up], &units)) return nullptr;
  } else {
    const int down = num.scale - f;
    // Past 19 places every digit kept and the one rounded on are 0.
    if (down > 19) {
      units = 0;
    } else {
      const uint64_t tenths = num.units / kPowersOfTen[down - 1];
      units = tenths / 10 + (tenths % 10 >= 5 ? 1 : 0);
    }
  }
  // Written from the last decimal back: the decimals, the point, then the
  // whole part's digits (at least one), then the sign.
  wchar_t* p = end;
  int k = 0;
  for (; k + 2 <= f; k += 2) {
    p = put_pair(p, units % 100);
    units /= 100;
  }
  if (k < f) {
    *--p = static_cast<wchar_t>(L'0' + units % 10);
    units /= 10;
  }
  if (f > 0) *--p = L'.';
  while (units >= 100) {
    p = put_pair(p, units % 100);
    units /= 100;
  }
  if (units >= 10)
    p = put_pair(p, units);
  else
    *--p = static_cast<wchar_t>(L'0' + units);
  if (num.negative) *--p = L'-';
  return p;
}

// write_short_number's text as a string of its own; false where it writes none.
bool format_short_number(const VARIANT& value, int f, int leading_digit, int parentheses, BSTR* out) {
  wchar_t text[kShortNumberChars];
  wchar_t* const end = text + kShortNumberChars;
  const wchar_t* p = write_short_number(value, f, leading_digit, parentheses, end);
  if (!p) return false;
  BSTR s = kel::bstr_from_chars(p, static_cast<size_t>(end - p));
  if (!s) return false;
  *out = s;
  return true;
}

// A number's text without its sign: the whole part with the locale's
// separators, its decimal symbol and the decimals, rounded half away from
// zero, and whether the value was negative (even when every digit came out 0).
struct FormattedDigits {
  // A whole part of up to kMaxText digits, a separator after each of the
  // first two thirds of them, a point and at most 9 decimals.
  wchar_t chars[kMaxText * 2 + 16];
  size_t length = 0;
  bool negative = false;
};

// `shift` moves the decimal point right (2 for a percentage: the value times
// 100, exactly).
[[gnu::noinline]] HRESULT format_digits(const VARIANT* value, int f, int leading_digit, const NumberLocale& loc,
                                        int shift, FormattedDigits& out) {
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    value = value->pvarVal;
    if (!value) return E_INVALIDARG;
  }
  ParsedNumber num;
  HRESULT hr = digits_of(*value, num);
  if (FAILED(hr)) return hr;
  num.point += shift;

  const long n = num.count;
  const long d = num.point;
  const char* digits = num.digits;
  auto digit_at = [&](long pos) { return pos >= 0 && pos < n ? digits[pos] : '0'; };
  // The integer part, with a place in front for a carry out of it.
  char integer_room[kMaxText + 4];
  char* integer = integer_room + 1;
  size_t integer_length = 0;
  if (d <= 0) {
    integer[integer_length++] = '0';
  } else {
    integer_length = static_cast<size_t>(std::min(d, n));
    std::memcpy(integer, digits, integer_length);
    while (integer_length < static_cast<size_t>(d)) integer[integer_length++] = '0';
  }
  char fraction[16];  // decimals are at most 9
  for (int k = 0; k < f; ++k) fraction[k] = digit_at(d + k);
  while (integer_length > 1 && integer[0] == '0') {
    ++integer;
    --integer_length;
  }

  long cut = d + f;
  if (cut >= 0 && cut < n && digits[cut] >= '5') {
    bool carry = f == 0 || increment(fraction, static_cast<size_t>(f));
    if (carry && increment(integer, integer_length)) {
      *--integer = '1';
      ++integer_length;
    }
  }
  if (integer_length == 1 && integer[0] == '0' && leading_digit != -1 && leading_digit != -2) integer_length = 0;

  out.negative = num.negative;
  size_t separators[kMaxText + 2];
  const size_t separator_count = separator_positions(integer_length, loc, separators);
  wchar_t* p = out.chars;
  size_t next_separator = separator_count;  // positions run rightmost first
  for (size_t i = 0; i < integer_length; ++i) {
    if (next_separator > 0 && separators[next_separator - 1] == i) {
      *p++ = loc.separator;
      --next_separator;
    }
    *p++ = static_cast<unsigned char>(integer[i]);
  }
  if (f > 0) {
    *p++ = loc.decimal_point;
    for (int k = 0; k < f; ++k) *p++ = static_cast<unsigned char>(fraction[k]);
  }
  out.length = static_cast<size_t>(p - out.chars);
  return S_OK;
}

// Kept out of line: the short road above, taken first, then needs none of
// this frame's room for digits and separators.
[[gnu::noinline]] HRESULT format_signed(const VARIANT* value, int f, int leading_digit, int parentheses,
                                        int grouping, int shift, bool percent, BSTR* out) {
  FormattedDigits number;
  HRESULT hr = format_digits(value, f, leading_digit, number_locale(kel::thread_locale(), grouping), shift, number);
  if (FAILED(hr)) return hr;
  const bool parenthesised = number.negative && parentheses == -1;
  const size_t length = number.length + (percent ? 1 : 0) + (number.negative ? 1 : 0) + (parenthesised ? 1 : 0);
  BSTR s = kel::bstr_alloc_chars(length);
  if (!s) return E_FAIL;
  wchar_t* p = s;
  if (number.negative) *p++ = parenthesised ? L'(' : L'-';
  p = std::wmemcpy(p, number.chars, number.length) + number.length;
  if (percent) *p++ = L'%';
  if (parenthesised) *p = L')';
  *out = s;
  return S_OK;
}

HRESULT format_number(const VARIANT* value, int f, int leading_digit, int parentheses, int grouping, BSTR* out) {
  return format_signed(value, f, leading_digit, parentheses, grouping, 0, false, out);
}

// Writes `picture` into `s` (when given) with '$' standing for the currency
// symbol and 'n' for the number; the length.
size_t put_amount(const wchar_t* picture, const kel::LocaleRow& locale, const FormattedDigits& number, wchar_t* s) {
  size_t length = 0;
  const size_t symbol = std::wcslen(locale.currency);
  for (const wchar_t* c = picture; *c; ++c) {
    const wchar_t* chars = c;
    size_t n = 1;
    if (*c == L'$') {
      chars = locale.currency;
      n = symbol;
    } else if (*c == L'n') {
      chars = number.chars;
      n = number.length;
    }
    if (s) std::wmemcpy(s + length, chars, n);
    length += n;
  }
  return length;
}

// A negative amount: the locale's form (-2), in parentheses (-1), or with a
// minus where the locale's form has parentheses (0).
HRESULT format_currency(const VARIANT* value, int f, int leading_digit, int parentheses, int grouping, BSTR* out) {
  const kel::LocaleRow& locale = kel::thread_locale();
  FormattedDigits number;
  HRESULT hr = format_digits(value, f, leading_digit, number_locale(locale, grouping), 0, number);
  if (FAILED(hr)) return hr;
  const bool own_parentheses = std::wcschr(locale.negative, L'(') != nullptr;
  const wchar_t* picture = locale.positive;
  const wchar_t* before = L"";
  const wchar_t* after = L"";
  if (number.negative) {
    if (parentheses == -1) {
      before = L"(";
      after = L")";
    } else if (parentheses == -2 || !own_parentheses) {
      picture = locale.negative;
    } else {
      before = L"-";
    }
  }
  const size_t length = std::wcslen(before) + put_amount(picture, locale, number, nullptr) + std::wcslen(after);
  BSTR s = kel::bstr_alloc_chars(length);
  if (!s) return E_FAIL;
  size_t at = std::wcslen(before);
  std::wmemcpy(s, before, at);
  at += put_amount(picture, locale, number, s + at);
  std::wmemcpy(s + at, after, std::wcslen(after));
  *out = s;
  return S_OK;
}

// The value times 100 (the point moved two places, exactly) and "%".
HRESULT format_percent(const VARIANT* value, int f, int leading_digit, int parentheses, int grouping, BSTR* out) {
  return format_signed(value, f, leading_digit, parentheses, grouping, 2, true, out);
}

using Formatter = HRESULT (*)(const VARIANT*, int, int, int, int, BSTR*);

HRESULT guarded_format(Formatter format, VARIANT* value, int decimals, int leading_digit, int parentheses,
                       int grouping, BSTR* out) {
  if (decimals > 9 || !value || !out) return E_INVALIDARG;
  *out = nullptr;
  const int f = decimals < 0 ? 2 : decimals;
  try {
    return format(value, f, leading_digit, parentheses, grouping, out);
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

namespace {

// The commonest number a page formats: a Double that is an amount in
// hundredths (a price, a line's total), with two decimals. Written straight
// into `out` as write_short_number writes it (whole part, point, two
// decimals, a minus first); the length, or 0 with nothing written when the
// value is another one or the text does not fit with its NUL in `room`.
// "00" to "99" as two wide characters each, one store a pair.
constexpr std::array<uint64_t, 100> make_wide_pairs() {
  std::array<uint64_t, 100> pairs{};
  for (uint64_t i = 0; i < 100; ++i) pairs[i] = ('0' + i / 10) | ('0' + i % 10) << 32;
  return pairs;
}
constexpr std::array<uint64_t, 100> kWidePairs = make_wide_pairs();

// Writes the two digits of `pair` (below 100) just before `p`.
inline wchar_t* put_wide_pair(wchar_t* p, uint64_t pair) {
  static_assert(sizeof(wchar_t) == 4 && std::endian::native == std::endian::little);
  p -= 2;
  std::memcpy(p, &kWidePairs[pair], sizeof(uint64_t));
  return p;
}

unsigned int write_hundredths(double value, wchar_t* out, unsigned int room) {
  // Infinities and NaN are no amount either.
  uint64_t units = 0;
  if (!kel::hundredths_amount(std::fabs(value), &units) || !locale_marks_plain()) return 0;
  const bool negative = std::signbit(value);
  uint64_t whole = units / 100;
  // The whole part's digits from its bit width (log10(2) ~ 1233 / 4096),
  // one short just below a power of ten; 0 and 1 both have one ("| 1"
  // never reaches a power of ten, all even).
  const auto guess = static_cast<unsigned int>(std::bit_width(whole | 1) * 1233) >> 12;
  const unsigned int digits = guess + ((whole | 1) >= kPowersOfTen[guess] ? 1u : 0u);
  const unsigned int length = (negative ? 1u : 0u) + digits + 3;
  if (length >= room) return 0;
  wchar_t* p = out + length;
  *p = L'\0';
  p = put_wide_pair(p, units % 100);
  *--p = L'.';
  while (whole >= 100) {
    p = put_wide_pair(p, whole % 100);
    whole /= 100;
  }
  if (whole >= 10)
    p = put_wide_pair(p, whole);
  else
    *--p = static_cast<wchar_t>(L'0' + whole);
  if (negative) *--p = L'-';
  return length;
}

}  // namespace

extern "C" unsigned int VarFormatNumberChars(const VARIANT* value, int decimals, wchar_t* out, unsigned int room) {
  if (decimals > 9 || !value || !out) return 0;
  const int f = decimals < 0 ? 2 : decimals;
  if (f == 2 && value->vt == VT_R8) {
    if (const unsigned int length = write_hundredths(value->dblVal, out, room)) return length;
  }
  wchar_t text[kShortNumberChars];
  wchar_t* const end = text + kShortNumberChars;
  const wchar_t* p = write_short_number(*value, f, -2, -2, end);
  if (!p || static_cast<std::size_t>(end - p) >= room) return 0;
  const auto length = static_cast<unsigned int>(end - p);
  kel::copy_chars(out, p, length);
  out[length] = L'\0';
  return length;
}

extern "C" HRESULT VarFormatNumber(VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                                   ULONG, BSTR* out) {
  if (decimals > 9 || !value || !out) return E_INVALIDARG;
  *out = nullptr;
  const int f = decimals < 0 ? 2 : decimals;
  if (format_short_number(*value, f, leading_digit, parentheses, out)) return S_OK;
  return guarded_format(format_number, value, decimals, leading_digit, parentheses, grouping, out);
}

extern "C" HRESULT VarFormatCurrency(VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                                     ULONG, BSTR* out) {
  return guarded_format(format_currency, value, decimals, leading_digit, parentheses, grouping, out);
}

extern "C" HRESULT VarFormatPercent(VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                                    ULONG, BSTR* out) {
  return guarded_format(format_percent, value, decimals, leading_digit, parentheses, grouping, out);
}
