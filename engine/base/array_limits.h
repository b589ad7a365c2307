// How large and how deeply nested the script's arrays may grow. Beyond these
// limits an array is refused with error 7 "Out of memory", so that a page
// sizing an array from a request cannot take the server's memory, and
// copying, releasing or walking nested arrays stays within the native stack.
// Also where a subscript lies in its dimension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/script_errors.h"
#include "kel.h"

// Elements one array may take (2^24).
constexpr uint64_t kMaxArrayElements = uint64_t(1) << 24;

// Levels of arrays nested in arrays.
constexpr int kMaxArrayNesting = 64;

// Where `subscript` lies in dimension `dim` of `array`, counted from the
// dimension's lower bound; a subscript below the bound wraps to a huge
// offset, so one unsigned compare against cElements checks both ends.
inline uint64_t element_offset(const SAFEARRAY* array, std::size_t dim, long long subscript) noexcept {
  return static_cast<uint64_t>(subscript) - static_cast<uint64_t>(array->rgsabound[dim].lLbound);
}

// Whether `v` holds arrays nested more than `levels` deep (an array of plain
// values is one level). Looks no deeper than it needs to.
bool array_nesting_exceeds(const VARIANT& v, int levels) noexcept;
