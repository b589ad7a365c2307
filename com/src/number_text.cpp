#include "com/src/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace kel {

namespace {

constexpr int kG15 = 15;

size_t put_ascii(wchar_t* out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = L'\0';
  return n;
}

size_t decimal_length(uint64_t value) {
  size_t n = 1;
  for (uint64_t bound = 10; n < 20 && value >= bound; bound *= 10) ++n;
  return n;
}

// Written from the last digit back, two at a time: one division per pair.
// Returns the number of digits; a NUL follows them.
template <typename Char>
size_t put_uint(Char* out, uint64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const size_t n = decimal_length(value);
  Char* p = out + n;
  *p = 0;
  while (value >= 100) {
    const size_t pair = static_cast<size_t>(value % 100) * 2;
    value /= 100;
    *--p = static_cast<Char>(kPairs[pair + 1]);
    *--p = static_cast<Char>(kPairs[pair]);
  }
  if (value >= 10) {
    *--p = static_cast<Char>(kPairs[value * 2 + 1]);
    *--p = static_cast<Char>(kPairs[value * 2]);
  } else {
    *--p = static_cast<Char>('0' + value);
  }
  return n;
}

// Reads the digits and the exponent of what std::to_chars writes in
// scientific form ("d[.ddd]e+XX", no sign: the magnitude is given).
// Keeps at most `limit` digits and returns how many the text had.
int read_scientific(const char* text, const char* end, char* digits, int limit, int& exponent) {
  int count = 0;
  const char* p = text;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count < limit) digits[count] = *p;
    ++count;
  }
  exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    const bool negative = *p == '-';
    for (++p; p < end; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return count;
}

int without_trailing_zeros(const char* digits, int count) {
  while (count > 1 && digits[count - 1] == '0') --count;
  return count;
}

// Whole numbers and amounts in hundredths, the commonest values a page shows,
// without the general digit search: when m / 100 rounds to the value and m
// has at most 15 digits, m / 100 is the value's 15-digit rounding (a 15-digit
// number within half a unit of the last place of a normal double is its
// rounding; see below). False when the value is not such an amount.
bool hundredths_digits(double magnitude, DoubleDigits& out) {
  uint64_t m;
  if (!hundredths_amount(magnitude, &m)) return false;
  const int n = static_cast<int>(put_uint(out.digits, m));
  out.count = without_trailing_zeros(out.digits, n);
  out.exponent = n - 1 - 2;
  return true;
}

}  // namespace

size_t format_uint64(wchar_t* out, uint64_t value) { return put_uint(out, value); }
size_t format_uint64(char* out, uint64_t value) { return put_uint(out, value); }

size_t format_int64(wchar_t* out, int64_t value) {
  if (value >= 0) return put_uint(out, static_cast<uint64_t>(value));
  out[0] = L'-';
  // Negated in unsigned arithmetic so that the lowest value has a magnitude.
  return 1 + put_uint(out + 1, uint64_t(0) - static_cast<uint64_t>(value));
}

// The 15 significant digits, correctly rounded as printf rounds them (exact
// halves to even). The shortest text that reads back as the value is far
// cheaper to find than a fixed precision, and for a normal number it gives
// the same digits in every case but one:
// - with 15 digits or fewer it is that rounding, since a normal double lies
//   within a fifth of a unit of its 15th digit from it (subnormals, with
//   fewer bits, do not);
// - with 16 or 17 digits, no halfway point between two 15-digit numbers can
//   lie between the value and its shortest text (that point, with 16 digits,
//   would be a shorter or closer text that reads back as the value), so
//   rounding the shortest text gives the value's rounding; unless the
//   shortest text is such a halfway point itself (16 digits ending in 5),
//   where only the exact digits tell which way the value lies.
void double_digits_g15(double value, DoubleDigits& out) {
  out.negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  if (magnitude == 0) {
    out.digits[0] = '0';
    out.count = 1;
    out.exponent = 0;
    return;
  }
  if (hundredths_digits(magnitude, out)) return;
  char text[40];
  if (std::fpclassify(magnitude) == FP_NORMAL) {
    const std::to_chars_result res = std::to_chars(text, text + sizeof(text), magnitude,
                                                   std::chars_format::scientific);
    char shortest[20];
    const int n = read_scientific(text, res.ptr, shortest, 20, out.exponent);
    if (n <= kG15) {
      std::memcpy(out.digits, shortest, static_cast<size_t>(n));
      out.count = n;  // the shortest text has no trailing zeros
      return;
    }
    if (!(n == 16 && shortest[15] == '5')) {
      std::memcpy(out.digits, shortest, kG15);
      int count = kG15;
      if (shortest[kG15] >= '5') {
        // Round up; a carry out of the first digit leaves "1" a place higher.
        while (count > 0 && out.digits[count - 1] == '9') --count;
        if (count == 0) {
          out.digits[0] = '1';
          out.count = 1;
          ++out.exponent;
          return;
        }
        ++out.digits[count - 1];
      }
      out.count = without_trailing_zeros(out.digits, count);
      return;
    }
  }
  const std::to_chars_result res = std::to_chars(text, text + sizeof(text), magnitude, std::chars_format::scientific,
                                                 kG15 - 1);
  read_scientific(text, res.ptr, out.digits, kG15, out.exponent);
  out.count = without_trailing_zeros(out.digits, kG15);
}

size_t format_double_g15(wchar_t* out, double value) {
  if (std::isnan(value)) return put_ascii(out, std::signbit(value) ? "-NAN" : "NAN", std::signbit(value) ? 4 : 3);
  if (std::isinf(value)) return put_ascii(out, value < 0 ? "-INF" : "INF", value < 0 ? 4 : 3);

  DoubleDigits d;
  double_digits_g15(value, d);
  const char* digits = d.digits;
  const int kept = d.count;
  const int exponent = d.exponent;
  wchar_t* p = out;
  if (d.negative) *p++ = L'-';
  if (exponent >= -4 && exponent < kG15) {
    // Fixed notation.
    if (exponent < 0) {
      *p++ = L'0';
      *p++ = L'.';
      for (int i = 0; i < -exponent - 1; ++i) *p++ = L'0';
      for (int i = 0; i < kept; ++i) *p++ = digits[i];
    } else {
      for (int i = 0; i <= exponent; ++i) *p++ = i < kept ? digits[i] : '0';
      if (kept > exponent + 1) {
        *p++ = L'.';
        for (int i = exponent + 1; i < kept; ++i) *p++ = digits[i];
      }
    }
  } else {
    // Scientific notation, at least two exponent digits.
    *p++ = digits[0];
    if (kept > 1) {
      *p++ = L'.';
      for (int i = 1; i < kept; ++i) *p++ = digits[i];
    }
    *p++ = L'E';
    *p++ = exponent < 0 ? L'-' : L'+';
    int mag = exponent < 0 ? -exponent : exponent;
    if (mag >= 100) *p++ = static_cast<wchar_t>(L'0' + mag / 100);
    *p++ = static_cast<wchar_t>(L'0' + mag / 10 % 10);
    *p++ = static_cast<wchar_t>(L'0' + mag % 10);
  }
  *p = L'\0';
  return static_cast<size_t>(p - out);
}

bool plain_text(const VARIANT& v, wchar_t* out, size_t* length) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      out[0] = L'\0';
      *length = 0;
      return true;
    case VT_I2:
      *length = format_int64(out, v.iVal);
      return true;
    case VT_I4:
    case VT_I8:
      *length = format_int64(out, v.llVal);
      return true;
    case VT_UI1:
      *length = format_int64(out, v.bVal);
      return true;
    case VT_UI8:
      *length = format_uint64(out, v.ullVal);
      return true;
    case VT_R8:
      *length = format_double_g15(out, v.dblVal);
      return true;
    default:
      return false;
  }
}

namespace {

bool is_number_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool is_decimal_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The number inside its blanks, or false when the text is not a number text.
struct NumberSpan {
  const wchar_t* begin;  // the sign or first digit
  const wchar_t* end;    // after the last digit
  bool whole;            // no point and no exponent
};

bool scan_number_text(const wchar_t* text, size_t length, NumberSpan* span) {
  if (!text) return false;
  const wchar_t* p = text;
  const wchar_t* end = text + length;
  while (p < end && is_number_blank(*p)) ++p;
  span->begin = p;
  if (p < end && (*p == L'+' || *p == L'-')) ++p;
  size_t digits = 0;
  for (; p < end && is_decimal_digit(*p); ++p) ++digits;
  span->whole = true;
  if (p < end && *p == L'.') {
    span->whole = false;
    for (++p; p < end && is_decimal_digit(*p); ++p) ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (*p == L'e' || *p == L'E')) {
    span->whole = false;
    ++p;
    if (p < end && (*p == L'+' || *p == L'-')) ++p;
    const wchar_t* exponent = p;
    while (p < end && is_decimal_digit(*p)) ++p;
    if (p == exponent) return false;
  }
  span->end = p;
  while (p < end && is_number_blank(*p)) ++p;
  return p == end;
}

int hex_digit_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

// "&H" and 1 to 16 hexadecimal digits, or "&O" and 1 to 22 octal digits,
// either case, inside optional blanks: the digits' value as 64 unsigned bits
// and how wide a literal of those digits is. Pages build such texts to decode
// URLs and hex escapes. More digits, or octal digits beyond 64 bits, do not
// fit; anything else is not such a text.
HRESULT scan_radix_text(const wchar_t* text, size_t length, RadixText* out) {
  if (!text) return E_INVALIDARG;
  const wchar_t* p = text;
  const wchar_t* end = text + length;
  while (p < end && is_number_blank(*p)) ++p;
  if (end - p < 3 || p[0] != L'&') return E_INVALIDARG;
  const auto radix = static_cast<wchar_t>(p[1] | 0x20);  // lower case
  if (radix != L'h' && radix != L'o') return E_INVALIDARG;
  const bool hex = radix == L'h';
  const unsigned shift = hex ? 4 : 3;
  const size_t most_digits = hex ? 16 : 22;
  size_t digits = 0;
  bool beyond = false;  // a set bit was shifted out past 64
  uint64_t value = 0;
  for (p += 2; p < end; ++p) {
    const int digit = hex_digit_value(*p);
    if (digit < 0 || (!hex && digit > 7)) break;
    if (value >> (64 - shift)) beyond = true;
    value = (value << shift) | static_cast<unsigned>(digit);
    ++digits;
  }
  if (digits == 0) return E_INVALIDARG;
  while (p < end && is_number_blank(*p)) ++p;
  if (p != end) return E_INVALIDARG;
  if (digits > most_digits || beyond) return DISP_E_OVERFLOW;
  out->bits = value;
  // Up to 4 hexadecimal digits (octal below 2^16 in up to 6 digits) write a
  // 16-bit value, up to 8 (octal below 2^32) a 32-bit one, more 64 bits.
  if (hex)
    out->width = digits <= 4 ? 16 : digits <= 8 ? 32 : 64;
  else
    out->width = digits <= 6 && value < 0x10000 ? 16 : value < 0x100000000 ? 32 : 64;
  return S_OK;
}

namespace {

// The value a literal of the text's digits has: its bits as a two's-complement
// number of its width ("&HFFFF" is -1, "&H8000" -32768, "&HFFFFFFFF" -1,
// "&H10000" 65536).
HRESULT read_radix_text(const wchar_t* text, size_t length, int64_t* out) {
  RadixText r;
  const HRESULT hr = scan_radix_text(text, length, &r);
  if (FAILED(hr)) return hr;
  if (r.width == 16)
    *out = static_cast<int16_t>(r.bits);
  else if (r.width == 32)
    *out = static_cast<int32_t>(r.bits);
  else
    *out = static_cast<int64_t>(r.bits);
  return S_OK;
}

// For a number text out of the double range: whether it is a large one. The
// text's own exponent decides; digits before the point add to it.
bool exponent_is_positive(const char* p) {
  if (*p == '-') ++p;
  long long places = 0;  // the power of ten of the first significant digit
  bool seen = false, point = false;
  for (; *p && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (!seen && *p == '0') {
      if (point) --places;
      continue;
    }
    if (!seen) seen = true;
    if (!point) ++places;
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    long long e = 0;
    for (; *p; ++p)
      if (e < 100000000) e = e * 10 + (*p - '0');
    places += negative ? -e : e;
  }
  return places > 0;
}

}  // namespace

HRESULT read_number_text(const wchar_t* text, size_t length, double* out) {
  NumberSpan span;
  if (!scan_number_text(text, length, &span)) {
    // Tried only once the decimal form fails: decimal texts pay nothing.
    int64_t whole = 0;
    const HRESULT hr = read_radix_text(text, length, &whole);
    if (SUCCEEDED(hr)) *out = static_cast<double>(whole);
    return hr;
  }
  // Only ASCII was accepted: a narrow copy reads without the locale (on the
  // stack for any ordinary number).
  const auto n = static_cast<size_t>(span.end - span.begin);
  char small[64];
  std::string large;
  char* narrow = small;
  if (n >= sizeof(small)) {
    large.resize(n);
    narrow = large.data();
  }
  for (size_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(span.begin[i]);
  narrow[n] = '\0';
  const char* first = narrow;
  if (*first == '+') ++first;  // from_chars takes no plus sign
  double value = 0;
  const std::from_chars_result res = std::from_chars(first, narrow + n, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the double range either way: too large does not fit, too small
    // reads as zero.
    if (exponent_is_positive(first)) return DISP_E_OVERFLOW;
    value = 0;
  } else if (res.ec != std::errc()) {
    return E_INVALIDARG;
  }
  *out = value + 0.0;  // "-0" reads as 0
  return S_OK;
}

HRESULT read_integer_text(const wchar_t* text, size_t length, int64_t* out) {
  NumberSpan span;
  if (!scan_number_text(text, length, &span)) return read_radix_text(text, length, out);
  if (!span.whole) return E_INVALIDARG;
  const wchar_t* p = span.begin;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t value = 0;
  for (; p < span.end; ++p) {
    const auto digit = static_cast<unsigned>(*p - L'0');
    if (value > (limit - digit) / 10) return DISP_E_OVERFLOW;
    value = value * 10 + digit;
  }
  *out = negative ? static_cast<int64_t>(uint64_t(0) - value) : static_cast<int64_t>(value);
  return S_OK;
}

}  // namespace kel
