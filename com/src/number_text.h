// Number texts of the layer, byte for byte what swprintf gives for "%lld",
// "%llu" and "%.15G", without going through the wide stream machinery.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel.h"

namespace kel {

// Each writes the text and a terminating NUL into `out` and returns the number
// of characters before the NUL. `out` must hold at least 32 characters.
size_t format_int64(wchar_t* out, int64_t value);
size_t format_uint64(wchar_t* out, uint64_t value);
size_t format_uint64(char* out, uint64_t value);
size_t format_double_g15(wchar_t* out, double value);

// The decimal digits of a finite double as "%.15G" prints them: at most 15
// ASCII digits with no trailing zeros (zero is the one digit "0"), so the
// value is 0.d1d2... times 10 to the power `exponent` + 1.
struct DoubleDigits {
  char digits[16];
  int count;
  int exponent;   // decimal exponent of the first digit
  bool negative;  // the sign bit: -0 counts
};
void double_digits_g15(double value, DoubleDigits& out);

// Whether a positive magnitude below 10^13 is m / 100 for a whole m of at
// most 15 digits (an amount in hundredths, as prices are): then m / 100 is
// also the magnitude's 15-digit rounding, and m is written to `hundredths`.
// Inline: every number a page formats is tried here first.
inline bool hundredths_amount(double magnitude, uint64_t* hundredths) {
  constexpr uint64_t kHundredthsLimit = 1000000000000000;  // 16 digits
  if (!(magnitude < 1e13)) return false;
  // Any nearby integer will do: the check below decides.
  const uint64_t m = static_cast<uint64_t>(magnitude * 100 + 0.5);
  if (m == 0 || m >= kHundredthsLimit || static_cast<double>(m) / 100 != magnitude) return false;
  *hundredths = m;
  return true;
}

// The text VariantChangeType gives a value that needs no string of its own to
// find it (empty, null and the numbers), written into `out` (at least 32
// characters) with its length in `length`. False for every other type.
bool plain_text(const VARIANT& v, wchar_t* out, size_t* length);

// Reading a text as a number. A number text is: optional blanks (space, tab,
// CR, LF), an optional sign, digits with an optional decimal point (at least
// one digit), an optional exponent ("e" or "E", an optional sign, digits) and
// optional blanks. "&H" with 1 to 16 hexadecimal digits and "&O" with 1 to 22
// octal digits (either case, blanks around) read as the literal of those
// digits would: up to 4 hexadecimal digits are a 16-bit two's-complement
// value, up to 8 a 32-bit one, more a 64-bit one ("&H41" is 65, "&HFFFF" -1,
// "&H10000" 65536, "&HFFFFFFFF" -1, "&H100000000" 4294967296); more digits do
// not fit. Nothing else reads as a number: no "nan", "inf" or "0x10".
// Each gives E_INVALIDARG for a text that is not a number text and
// DISP_E_OVERFLOW for one whose value does not fit the result.
HRESULT read_number_text(const wchar_t* text, size_t length, double* out);
// The same for a whole number text (no point, no exponent) into 64 bits.
HRESULT read_integer_text(const wchar_t* text, size_t length, int64_t* out);

// A hexadecimal or octal text as above: its digits' value as unsigned bits,
// and the width (16, 32 or 64) a literal of those digits has. E_INVALIDARG
// for any other text, DISP_E_OVERFLOW for too many digits.
struct RadixText {
  uint64_t bits;
  int width;
};
HRESULT scan_radix_text(const wchar_t* text, size_t length, RadixText* out);

}  // namespace kel
