// VarFormatNumber: a value rendered as text, then re-read as decimal digits and
// written with a fixed number of decimals, rounded half away from zero.
#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "com/src/bstr_layout.h"
#include "com/src/number_text.h"
#include "kel.h"

namespace {

constexpr size_t kMaxText = 512;
constexpr size_t kMaxLocaleText = 16;
constexpr int kMaxExponent = 10000;

// A run of characters in a fixed buffer: every text here has a known bound,
// and FormatNumber runs once per number a page writes, so nothing of it goes
// to the heap (except a grouped integer part, which needs a separator).
template <size_t N>
struct FixedText {
  wchar_t chars[N];
  size_t length = 0;

  void assign(const wchar_t* text, size_t n) {
    std::wmemcpy(chars, text, n);
    length = n;
  }
  void push_back(wchar_t c) { chars[length++] = c; }
  void append(const wchar_t* text, size_t n) {
    std::wmemcpy(chars + length, text, n);
    length += n;
  }
  void insert_front(wchar_t c) {
    std::wmemmove(chars + 1, chars, length);
    chars[0] = c;
    ++length;
  }
  void erase_front(size_t n) {
    std::wmemmove(chars, chars + n, length - n);
    length -= n;
  }
  bool equals(const wchar_t* text) const {
    return std::wcslen(text) == length && std::wmemcmp(chars, text, length) == 0;
  }
};

using LocaleText = FixedText<kMaxLocaleText>;
using NumberText = FixedText<kMaxText + 2>;  // room for a carry out of the front

struct NumberLocale {
  LocaleText decimal_point;
  LocaleText separator;
  char grouping[kMaxLocaleText];  // group sizes from the right; 0 repeats, CHAR_MAX ends
  size_t grouping_length = 0;
};

// Locale texts are taken byte for byte; an absent, empty or overlong text
// falls back to the default.
void locale_text(const char* text, const wchar_t* fallback, LocaleText& out) {
  if (!text || !*text || std::strlen(text) >= kMaxLocaleText) {
    out.assign(fallback, std::wcslen(fallback));
    return;
  }
  out.length = 0;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
}

void number_locale(int grouping, NumberLocale& loc) {
  const struct lconv* lc = std::localeconv();
  locale_text(lc ? lc->decimal_point : nullptr, L".", loc.decimal_point);
  locale_text(lc ? lc->thousands_sep : nullptr, L"", loc.separator);
  if (grouping == -1) {
    loc.grouping[0] = 3, loc.grouping[1] = 0;
    loc.grouping_length = 2;
  } else if (grouping == -2 && lc && lc->grouping) {
    for (const char* g = lc->grouping; loc.grouping_length < kMaxLocaleText; ++g) {
      loc.grouping[loc.grouping_length++] = *g;
      if (*g == 0 || *g == CHAR_MAX) break;
    }
  }
}

// Number texts from the C library use the locale's decimal point; the parser
// below reads ".".
void normalize_decimal_point(NumberText& text, const LocaleText& decimal_point) {
  if (decimal_point.equals(L".")) return;
  const size_t n = decimal_point.length;
  for (size_t at = 0; at + n <= text.length; ++at) {
    if (std::wmemcmp(text.chars + at, decimal_point.chars, n) != 0) continue;
    text.chars[at] = L'.';
    std::wmemmove(text.chars + at + 1, text.chars + at + n, text.length - at - n);
    text.length -= n - 1;
    return;
  }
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
HRESULT render(const VARIANT& v, const NumberLocale& loc, NumberText& text) {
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
      printed(text, L"%.7G", static_cast<double>(v.fltVal));
      normalize_decimal_point(text, loc.decimal_point);
      return S_OK;
    case VT_R8:
      if (!std::isfinite(v.dblVal)) return DISP_E_TYPEMISMATCH;
      text.length = kel::format_double_g15(text.chars, v.dblVal);  // byte for byte what "%.15G" prints
      normalize_decimal_point(text, loc.decimal_point);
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
      size_t n = kel::bstr_len(v.bstrVal);
      if (!v.bstrVal || n > kMaxText) return DISP_E_TYPEMISMATCH;
      text.assign(v.bstrVal, n);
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
      size_t n = kel::bstr_len(str.bstrVal);
      if (str.vt == VT_BSTR && str.bstrVal && n <= kMaxText) {
        text.assign(str.bstrVal, n);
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
  NumberText digits;
  long point = 0;  // D: where the decimal point falls in `digits`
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
      out.digits.push_back(t[i]);
    } else if (t[i] == L'.' && before_point < 0) {
      before_point = static_cast<long>(out.digits.length);
    } else {
      break;
    }
  }
  if (out.digits.length == 0) return DISP_E_TYPEMISMATCH;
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
  long base = before_point < 0 ? static_cast<long>(out.digits.length) : before_point;
  out.point = base + exponent;
  if (out.point < -static_cast<long>(kMaxText) || out.point > static_cast<long>(kMaxText))
    return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Adds one to the last digit of `digits`, carrying left. True when the carry
// ran out of the front.
template <size_t N>
bool increment(FixedText<N>& digits) {
  for (size_t i = digits.length; i-- > 0;) {
    if (digits.chars[i] != L'9') {
      ++digits.chars[i];
      return false;
    }
    digits.chars[i] = L'0';
  }
  return true;
}

bool groups_digits(const NumberLocale& loc) {
  if (loc.separator.length == 0 || loc.grouping_length == 0) return false;
  return loc.grouping[0] != 0 && loc.grouping[0] != CHAR_MAX;
}

std::wstring grouped(const NumberText& digits, const NumberLocale& loc) {
  const std::wstring integer(digits.chars, digits.length);
  const std::wstring separator(loc.separator.chars, loc.separator.length);
  if (integer.empty() || !groups_digits(loc)) return integer;
  std::wstring out;
  size_t remaining = integer.size();
  size_t entry = 0;
  int size = 0;
  while (remaining > 0) {
    if (entry < loc.grouping_length) {
      char g = loc.grouping[entry];
      if (g == CHAR_MAX) break;  // no further grouping
      if (g != 0) {
        size = g;
        ++entry;
      }
      // An entry 0 repeats the previous size from here on.
    }
    if (remaining <= static_cast<size_t>(size)) break;
    out.insert(0, integer, remaining - size, size);
    out.insert(0, separator);
    remaining -= size;
  }
  out.insert(0, integer, 0, remaining);
  return out;
}

HRESULT format_number(const VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                      BSTR* out) {
  const int f = decimals < 0 ? 2 : decimals;
  NumberLocale loc;
  number_locale(grouping, loc);
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    value = value->pvarVal;
    if (!value) return E_INVALIDARG;
  }
  NumberText text;
  HRESULT hr = render(*value, loc, text);
  if (FAILED(hr)) return hr;
  ParsedNumber num;
  hr = parse(text, num);
  if (FAILED(hr)) return hr;

  const long n = static_cast<long>(num.digits.length);
  const long d = num.point;
  const wchar_t* digits = num.digits.chars;
  auto digit_at = [&](long pos) { return pos >= 0 && pos < n ? digits[pos] : L'0'; };
  NumberText integer;
  if (d <= 0) {
    integer.push_back(L'0');
  } else {
    integer.assign(digits, static_cast<size_t>(std::min(d, n)));
    while (integer.length < static_cast<size_t>(d)) integer.push_back(L'0');
  }
  FixedText<16> fraction;  // decimals are at most 9
  for (int k = 0; k < f; ++k) fraction.push_back(digit_at(d + k));
  size_t first = 0;
  while (first < integer.length && integer.chars[first] == L'0') ++first;
  integer.erase_front(first == integer.length ? integer.length - 1 : first);

  long cut = d + f;
  if (cut >= 0 && cut < n && digits[cut] >= L'5') {
    bool carry = f == 0 || increment(fraction);
    if (carry && increment(integer)) integer.insert_front(L'1');
  }
  if (integer.equals(L"0") && leading_digit != -1 && leading_digit != -2) integer.length = 0;

  const bool negative = num.negative;  // even when every digit came out 0
  const bool parenthesised = negative && parentheses == -1;
  // Sign, integer part, decimal point, fraction, closing parenthesis.
  FixedText<kMaxText + 2 + kMaxLocaleText + 16 + 2> result;
  if (negative) result.push_back(parenthesised ? L'(' : L'-');
  const bool with_separators = groups_digits(loc);
  std::wstring grouped_integer;
  if (with_separators)
    grouped_integer = grouped(integer, loc);
  else
    result.append(integer.chars, integer.length);
  FixedText<kMaxLocaleText + 16 + 2> tail;
  if (f > 0) {
    tail.append(loc.decimal_point.chars, loc.decimal_point.length);
    tail.append(fraction.chars, fraction.length);
  }
  if (parenthesised) tail.push_back(L')');
  BSTR s = nullptr;
  if (with_separators) {
    grouped_integer.insert(0, result.chars, result.length);
    grouped_integer.append(tail.chars, tail.length);
    s = kel::bstr_from_chars(grouped_integer.data(), grouped_integer.size());
  } else {
    result.append(tail.chars, tail.length);
    s = kel::bstr_from_chars(result.chars, result.length);
  }
  if (!s) return E_FAIL;
  *out = s;
  return S_OK;
}

}  // namespace

extern "C" HRESULT VarFormatNumber(VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                                   ULONG, BSTR* out) {
  if (decimals > 9 || !value || !out) return E_INVALIDARG;
  *out = nullptr;
  try {
    return format_number(value, decimals, leading_digit, parentheses, grouping, out);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
