// Whole numbers from doubles, as CInt, CLng, CByte and "\" make them, and as a
// member taking a whole number takes a fraction.
#pragma once

#include <cmath>
#include <cstdint>

namespace kel {

// The double rounded to the nearest whole number, halves to the even one
// (2.5 gives 2, 3.5 gives 4); false for NaN and values outside the 64-bit range.
inline bool round_half_even(double d, int64_t* out) noexcept {
  constexpr double kTwo63 = 9223372036854775808.0;
  double r = std::nearbyint(d);  // the default rounding mode: to nearest, ties to even
  if (!(r >= -kTwo63 && r < kTwo63)) return false;
  *out = static_cast<int64_t>(r);
  return true;
}

}  // namespace kel
