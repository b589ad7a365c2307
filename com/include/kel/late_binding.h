// The small pieces every hand-written IDispatch needs: how many arguments a
// call has and which one the script wrote first, whether it is a property
// write, and a member name table searched without regard to ASCII case.
// Header-only, so a component library uses it without linking anything.
#pragma once

#include <cstddef>

#include "kel.h"

namespace kel {

// The number of arguments; a null DISPPARAMS or a null array counts as none.
inline UINT arg_count(const DISPPARAMS* params) noexcept { return params && params->rgvarg ? params->cArgs : 0; }

// Argument i in the order the script wrote them (DISPPARAMS holds them last
// first); i must be below the count.
inline VARIANT* script_arg(const DISPPARAMS* params, UINT i) noexcept {
  return &params->rgvarg[params->cArgs - 1 - i];
}

// Both kinds of property write: Let and Set.
inline constexpr WORD kPutFlags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
inline bool is_put(WORD flags) noexcept { return (flags & kPutFlags) != 0; }

struct MemberName {
  const wchar_t* name;
  DISPID id;
};

// Equal but for the case of ASCII letters. Member names are ASCII and the
// process runs in the "C" locale, where no other letter has a case.
inline bool same_member_name(const wchar_t* a, const wchar_t* b) noexcept {
  for (;; ++a, ++b) {
    wchar_t x = *a, y = *b;
    if (x >= L'A' && x <= L'Z') x += 32;
    if (y >= L'A' && y <= L'Z') y += 32;
    if (x != y) return false;
    if (!x) return true;
  }
}

// The first entry of a table named `name`; null when there is none or the
// name is null.
inline const MemberName* find_member(const MemberName* table, size_t count, const wchar_t* name) noexcept {
  if (!name) return nullptr;
  for (size_t i = 0; i < count; ++i)
    if (same_member_name(name, table[i].name)) return &table[i];
  return nullptr;
}
template <size_t N>
const MemberName* find_member(const MemberName (&table)[N], const wchar_t* name) noexcept {
  return find_member(table, N, name);
}

}  // namespace kel
