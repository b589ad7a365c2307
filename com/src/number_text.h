// Number texts of the layer, byte for byte what swprintf gives for "%lld",
// "%llu" and "%.15G", without going through the wide stream machinery.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Each writes the text and a terminating NUL into `out` and returns the number
// of characters before the NUL. `out` must hold at least 32 characters.
size_t format_int64(wchar_t* out, int64_t value);
size_t format_uint64(wchar_t* out, uint64_t value);
size_t format_double_g15(wchar_t* out, double value);

}  // namespace kel
