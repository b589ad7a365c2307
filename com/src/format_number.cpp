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

struct NumberLocale {
  std::wstring decimal_point = L".";
  std::wstring separator;
  std::string grouping;  // group sizes from the right; 0 repeats, CHAR_MAX ends
};

// Locale texts are taken byte for byte; an absent, empty or overlong text
// falls back to the default.
std::wstring locale_text(const char* text, const wchar_t* fallback) {
  if (!text || !*text || std::strlen(text) >= kMaxLocaleText) return fallback;
  std::wstring out;
  for (const char* p = text; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

NumberLocale number_locale(int grouping) {
  NumberLocale loc;
  const struct lconv* lc = std::localeconv();
  loc.decimal_point = locale_text(lc ? lc->decimal_point : nullptr, L".");
  loc.separator = locale_text(lc ? lc->thousands_sep : nullptr, L"");
  if (grouping == -1) {
    loc.grouping = std::string("\3\0", 2);
  } else if (grouping == -2 && lc && lc->grouping) {
    for (const char* g = lc->grouping; loc.grouping.size() < kMaxLocaleText; ++g) {
      loc.grouping += *g;
      if (*g == 0 || *g == CHAR_MAX) break;
    }
  }
  return loc;
}

// Number texts from the C library use the locale's decimal point; the parser
// below reads ".".
void normalize_decimal_point(std::wstring& text, const std::wstring& decimal_point) {
  if (decimal_point == L".") return;
  size_t at = text.find(decimal_point);
  if (at != std::wstring::npos) text.replace(at, decimal_point.size(), L".");
}

template <typename... Args>
std::wstring printed(const wchar_t* format, Args... args) {
  wchar_t buffer[kMaxText + 1];
  int n = std::swprintf(buffer, kMaxText + 1, format, args...);
  return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<size_t>(n));
}

HRESULT decimal_text(const DECIMAL& dec, std::wstring& text) {
  if (dec.scale > 28 || (dec.sign != 0 && dec.sign != DECIMAL_NEG)) return DISP_E_TYPEMISMATCH;
  unsigned __int128 mantissa = (static_cast<unsigned __int128>(dec.Hi32) << 64) | dec.Lo64;
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + static_cast<int>(mantissa % 10)));
    mantissa /= 10;
  } while (mantissa != 0);
  // At least one digit before the point.
  while (digits.size() <= dec.scale) digits.insert(digits.begin(), L'0');
  if (dec.scale) digits.insert(digits.end() - dec.scale, L'.');
  text = (dec.sign == DECIMAL_NEG ? L"-" : L"") + digits;
  return text.size() > kMaxText ? DISP_E_TYPEMISMATCH : S_OK;
}

// The value as text, before it is parsed.
HRESULT render(const VARIANT& v, const NumberLocale& loc, std::wstring& text) {
  switch (v.vt) {
    case VT_EMPTY:
      text = L"0";
      return S_OK;
    case VT_I2:
      text = printed(L"%d", static_cast<int>(v.iVal));
      return S_OK;
    case VT_I1:
      text = printed(L"%d", static_cast<int>(static_cast<signed char>(v.cVal)));
      return S_OK;
    case VT_I4:
      text = printed(L"%d", static_cast<int>(static_cast<int32_t>(v.llVal)));
      return S_OK;
    case VT_UI1:
      text = printed(L"%u", static_cast<unsigned>(v.bVal));
      return S_OK;
    case VT_UI2:
      text = printed(L"%u", static_cast<unsigned>(v.uiVal));
      return S_OK;
    case VT_UI4:
      text = printed(L"%llu", static_cast<unsigned long long>(v.ulVal));
      return S_OK;
    case VT_UI8:
      text = printed(L"%llu", static_cast<unsigned long long>(v.ullVal));
      return S_OK;
    case VT_I8: {
      wchar_t buffer[32];
      text.assign(buffer, kel::format_int64(buffer, v.llVal));
      return S_OK;
    }
    case VT_R4:
      if (!std::isfinite(v.fltVal)) return DISP_E_TYPEMISMATCH;
      text = printed(L"%.7G", static_cast<double>(v.fltVal));
      normalize_decimal_point(text, loc.decimal_point);
      return S_OK;
    case VT_R8: {
      if (!std::isfinite(v.dblVal)) return DISP_E_TYPEMISMATCH;
      wchar_t buffer[32];  // byte for byte what "%.15G" prints
      text.assign(buffer, kel::format_double_g15(buffer, v.dblVal));
      normalize_decimal_point(text, loc.decimal_point);
      return S_OK;
    }
    case VT_CY: {
      int64_t amount = v.cyVal.int64;
      unsigned long long magnitude =
          amount < 0 ? 0ULL - static_cast<unsigned long long>(amount) : static_cast<unsigned long long>(amount);
      text = printed(L"%ls%llu.%04llu", amount < 0 ? L"-" : L"", magnitude / 10000, magnitude % 10000);
      return S_OK;
    }
    case VT_BOOL:
      text = v.boolVal ? L"-1" : L"0";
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
  std::wstring digits;
  long point = 0;  // D: where the decimal point falls in `digits`
};

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

HRESULT parse(const std::wstring& text, ParsedNumber& out) {
  if (text.size() > kMaxText) return DISP_E_TYPEMISMATCH;
  size_t i = 0, n = text.size();
  if (i < n && text[i] == L'-') {
    out.negative = true;
    if (++i == n) return DISP_E_TYPEMISMATCH;
  }
  long before_point = -1;
  for (; i < n; ++i) {
    if (is_digit(text[i])) {
      out.digits += text[i];
    } else if (text[i] == L'.' && before_point < 0) {
      before_point = static_cast<long>(out.digits.size());
    } else {
      break;
    }
  }
  if (out.digits.empty()) return DISP_E_TYPEMISMATCH;
  long exponent = 0;
  if (i < n) {
    if (text[i] != L'e' && text[i] != L'E') return DISP_E_TYPEMISMATCH;
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) exponent_negative = text[i++] == L'-';
    if (i == n) return DISP_E_TYPEMISMATCH;
    for (; i < n; ++i) {
      if (!is_digit(text[i])) return DISP_E_TYPEMISMATCH;
      if (exponent < kMaxExponent) exponent = exponent * 10 + (text[i] - L'0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  long base = before_point < 0 ? static_cast<long>(out.digits.size()) : before_point;
  out.point = base + exponent;
  if (out.point < -static_cast<long>(kMaxText) || out.point > static_cast<long>(kMaxText)) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// Adds one to the last digit of `digits`, carrying left. True when the carry
// ran out of the front.
bool increment(std::wstring& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != L'9') {
      ++digits[i];
      return false;
    }
    digits[i] = L'0';
  }
  return true;
}

std::wstring grouped(const std::wstring& integer, const NumberLocale& loc) {
  if (loc.separator.empty() || integer.empty() || loc.grouping.empty()) return integer;
  char first = loc.grouping[0];
  if (first == 0 || first == CHAR_MAX) return integer;
  std::wstring out;
  size_t remaining = integer.size();
  size_t entry = 0;
  int size = 0;
  while (remaining > 0) {
    if (entry < loc.grouping.size()) {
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
    out.insert(0, loc.separator);
    remaining -= size;
  }
  out.insert(0, integer, 0, remaining);
  return out;
}

HRESULT format_number(const VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                      BSTR* out) {
  const int f = decimals < 0 ? 2 : decimals;
  NumberLocale loc = number_locale(grouping);
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    value = value->pvarVal;
    if (!value) return E_INVALIDARG;
  }
  std::wstring text;
  HRESULT hr = render(*value, loc, text);
  if (FAILED(hr)) return hr;
  ParsedNumber num;
  hr = parse(text, num);
  if (FAILED(hr)) return hr;

  const long n = static_cast<long>(num.digits.size());
  const long d = num.point;
  auto digit_at = [&](long pos) { return pos >= 0 && pos < n ? num.digits[pos] : L'0'; };
  std::wstring integer;
  if (d <= 0) {
    integer = L"0";
  } else {
    integer = num.digits.substr(0, static_cast<size_t>(std::min(d, n)));
    integer.append(static_cast<size_t>(d - static_cast<long>(integer.size())), L'0');
  }
  std::wstring fraction;
  for (int k = 0; k < f; ++k) fraction += digit_at(d + k);
  size_t first = integer.find_first_not_of(L'0');
  integer.erase(0, first == std::wstring::npos ? integer.size() - 1 : first);

  long cut = d + f;
  if (cut >= 0 && cut < n && num.digits[cut] >= L'5') {
    bool carry = f == 0 || increment(fraction);
    if (carry && increment(integer)) integer.insert(integer.begin(), L'1');
  }
  if (integer == L"0" && leading_digit != -1 && leading_digit != -2) integer.clear();

  std::wstring result;
  const bool negative = num.negative;  // even when every digit came out 0
  const bool parenthesised = negative && parentheses == -1;
  if (negative) result += parenthesised ? L'(' : L'-';
  result += grouped(integer, loc);
  if (f > 0) result += loc.decimal_point + fraction;
  if (parenthesised) result += L')';

  BSTR s = kel::bstr_from_chars(result.data(), result.size());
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
