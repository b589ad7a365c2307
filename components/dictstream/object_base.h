// What both components share: an atomic reference count that frees the
// object at zero, the library's live-object counter, and the argument and
// name rules of their late-bound members.
#pragma once

#include <atomic>
#include <cstdint>

#include "kel.h"

namespace dictstream {

// Live objects plus references held on the factories.
extern std::atomic<int64_t> g_live;

// Replaces a reference argument by the value it points to, at most 16 times;
// null for a longer chain or a null pointer.
const VARIANT* followed(const VARIANT* v);

struct MemberName {
  const wchar_t* name;
  DISPID id;
};

// Finds the first name without regard to ASCII case; DISP_E_UNKNOWNNAME else.
HRESULT lookup_member(const MemberName* table, size_t count, LPOLESTR* names, UINT name_count, DISPID* ids);

// The i-th argument counted from the first one the script wrote, followed;
// null when it is missing or a broken reference.
const VARIANT* argument(DISPPARAMS* params, unsigned i);
unsigned argument_count(DISPPARAMS* params);
// An optional argument the script left out.
bool is_missing(const VARIANT* v);

}  // namespace dictstream
