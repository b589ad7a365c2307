#include "com/src/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kel {

namespace {

size_t widen(wchar_t* out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = L'\0';
  return n;
}

size_t put_uint(wchar_t* out, uint64_t value) {
  wchar_t digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = L'\0';
  return n;
}

}  // namespace

size_t format_uint64(wchar_t* out, uint64_t value) { return put_uint(out, value); }

size_t format_int64(wchar_t* out, int64_t value) {
  if (value >= 0) return put_uint(out, static_cast<uint64_t>(value));
  out[0] = L'-';
  // Negated in unsigned arithmetic so that the lowest value has a magnitude.
  return 1 + put_uint(out + 1, uint64_t(0) - static_cast<uint64_t>(value));
}

size_t format_double_g15(wchar_t* out, double value) {
  if (std::isnan(value)) return widen(out, std::signbit(value) ? "-NAN" : "NAN", std::signbit(value) ? 4 : 3);
  if (std::isinf(value)) return widen(out, value < 0 ? "-INF" : "INF", value < 0 ? 4 : 3);

  // The 15 significant digits, correctly rounded as printf rounds them, and
  // the decimal exponent X of the first one. The shortest text that reads
  // back as the value is far cheaper to find than a fixed precision; when it
  // has 15 digits or fewer it is that rounding too, since a normal double
  // lies within a fifth of a unit of its 15th digit from it (subnormals,
  // with fewer bits, do not).
  char sci[40];
  std::to_chars_result res{sci, std::errc()};
  int shortest_digits = 16;
  if (std::fpclassify(value) == FP_NORMAL || value == 0) {
    res = std::to_chars(sci, sci + sizeof(sci), value, std::chars_format::scientific);
    shortest_digits = 0;
    for (const char* q = sci; q < res.ptr && *q != 'e'; ++q) shortest_digits += *q >= '0' && *q <= '9';
  }
  if (shortest_digits > 15) res = std::to_chars(sci, sci + sizeof(sci), value, std::chars_format::scientific, 14);
  *res.ptr = '\0';
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[15];
  int nd = 0;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && nd < 15) digits[nd++] = *p;
  }
  int exponent = 0;
  if (*p == 'e') {
    ++p;
    bool neg_exp = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; *p; ++p) exponent = exponent * 10 + (*p - '0');
    if (neg_exp) exponent = -exponent;
  }
  // %G drops trailing zeros of the 15 digits (no '#' flag).
  int kept = nd;
  while (kept > 1 && digits[kept - 1] == '0') --kept;

  char text[48];
  size_t n = 0;
  if (negative) text[n++] = '-';
  if (exponent >= -4 && exponent < 15) {
    // Fixed notation.
    if (exponent < 0) {
      text[n++] = '0';
      text[n++] = '.';
      for (int i = 0; i < -exponent - 1; ++i) text[n++] = '0';
      for (int i = 0; i < kept; ++i) text[n++] = digits[i];
    } else {
      for (int i = 0; i <= exponent; ++i) text[n++] = i < kept ? digits[i] : '0';
      if (kept > exponent + 1) {
        text[n++] = '.';
        for (int i = exponent + 1; i < kept; ++i) text[n++] = digits[i];
      }
    }
  } else {
    // Scientific notation, at least two exponent digits.
    text[n++] = digits[0];
    if (kept > 1) {
      text[n++] = '.';
      for (int i = 1; i < kept; ++i) text[n++] = digits[i];
    }
    text[n++] = 'E';
    text[n++] = exponent < 0 ? '-' : '+';
    int mag = exponent < 0 ? -exponent : exponent;
    char e[8];
    int ne = 0;
    do {
      e[ne++] = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag);
    if (ne < 2) e[ne++] = '0';
    while (ne) text[n++] = e[--ne];
  }
  return widen(out, text, n);
}

}  // namespace kel
