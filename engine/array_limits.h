// How large and how deeply nested the script's arrays may grow. Beyond these
// limits an array is refused with "Invalid array index", so that a page
// sizing an array from a request cannot take the server's memory, and
// copying, releasing or walking nested arrays stays within the native stack.
#pragma once

#include <cstdint>

#include "kel.h"

// Elements one array may take (2^24).
constexpr uint64_t kMaxArrayElements = uint64_t(1) << 24;

// Levels of arrays nested in arrays.
constexpr int kMaxArrayNesting = 64;

// What a built-in returns for an array beyond these limits: the run ends with
// "Invalid array index", as ReDim ends it.
constexpr HRESULT kInvalidArrayIndex = static_cast<HRESULT>(0x800A0206u);

// What an element access returns for subscripts that address no element
// (out of the bounds, not a number, or not one per dimension): unlike the
// limits above it is an ordinary run-time error, which On Error traps.
constexpr HRESULT kNoSuchElement = static_cast<HRESULT>(0x800A0009u);

// Whether `v` holds arrays nested more than `levels` deep (an array of plain
// values is one level). Looks no deeper than it needs to.
bool array_nesting_exceeds(const VARIANT& v, int levels) noexcept;
