// A GUID's text, written digit by digit: "{8-4-4-4-12}" and a NUL.
#pragma once

#include "kel.h"

namespace kel {

constexpr int kGuidTextChars = 39;  // with the NUL

// Writes kGuidTextChars characters into `out`, hex digits in upper or lower case.
void write_guid_text(const GUID& guid, wchar_t* out, bool upper);

}  // namespace kel
