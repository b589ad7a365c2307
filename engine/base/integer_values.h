// Whole numbers of every width as the engine works with them: narrower
// integers (CByte, CInt and CLng make them; components return them) meet the
// engine's own VT_I8 as the VT_I8 of their value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel.h"

inline bool is_narrow_integer(VARTYPE vt) noexcept { return vt == VT_UI1 || vt == VT_I2 || vt == VT_I4; }
inline bool is_integer_of_any_width(VARTYPE vt) noexcept { return vt == VT_I8 || is_narrow_integer(vt); }

// Whether a For loop counting in whole numbers stays in (or enters) its body
// with its counter at `value`: up to the limit for a positive step, down to
// it otherwise (a step of 0 that entered stays for good).
inline bool counts_within(int64_t value, int64_t limit, int64_t step) noexcept {
  return step > 0 ? value <= limit : value >= limit;
}

// The value of a VT_UI1, VT_I2, VT_I4 or VT_I8: a VT_I4 carries all 64 bits.
inline int64_t integer_value(const VARIANT& v) noexcept {
  switch (v.vt) {
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    default:
      return v.llVal;
  }
}

// Room for the decimal text of any 64-bit whole number: 20 digits and a sign.
constexpr std::size_t kWholeNumberChars = 21;

// The number of characters write_whole_number writes for `n`.
inline std::size_t whole_number_length(int64_t n) noexcept {
  uint64_t magnitude = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::size_t length = n < 0 ? 2 : 1;
  for (; magnitude >= 10; magnitude /= 10) ++length;
  return length;
}

// Writes the decimal text of `n` (the text CStr gives) so that it ends just
// before `end`, and returns where it starts.
inline wchar_t* write_whole_number(wchar_t* end, int64_t n) noexcept {
  wchar_t* p = end;
  // Negated in unsigned arithmetic so that the lowest value has a magnitude.
  uint64_t magnitude = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // Two digits a division while more than two are left: the pair's own
  // split is a small number's, which costs a multiply.
  while (magnitude >= 100) {
    const auto pair = static_cast<uint32_t>(magnitude % 100);
    magnitude /= 100;
    *--p = static_cast<wchar_t>(L'0' + pair % 10);
    *--p = static_cast<wchar_t>(L'0' + pair / 10);
  }
  if (magnitude >= 10) {
    *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  }
  *--p = static_cast<wchar_t>(L'0' + magnitude);
  if (n < 0) *--p = L'-';
  return p;
}
