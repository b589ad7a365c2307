// Measuring how deeply arrays are nested.
#include "engine/base/array_limits.h"

namespace {

// Levels of arrays in `v`, counted up to `limit` + 1. Recurses at most
// `limit` + 1 times, so the native stack it takes is bounded.
int array_levels(const VARIANT& v, int limit) noexcept {
  if (!(v.vt & VT_ARRAY)) return 0;
  const SAFEARRAY* sa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
  if (!sa || limit <= 0 || !(sa->fFeatures & FADF_VARIANT) || !sa->pvData) return 1;
  uint64_t count = 1;
  for (uint16_t d = 0; d < sa->cDims; ++d) count *= sa->rgsabound[d].cElements;
  const VARIANT* elements = static_cast<const VARIANT*>(sa->pvData);
  int deepest = 0;
  for (uint64_t i = 0; i < count && deepest < limit; ++i) {
    int levels = array_levels(elements[i], limit - 1);
    if (levels > deepest) deepest = levels;
  }
  return 1 + deepest;
}

}  // namespace

bool array_nesting_exceeds(const VARIANT& v, int levels) noexcept { return array_levels(v, levels) > levels; }
