// What both components share: the library's live-object counter, and the
// argument and name rules of their late-bound members.
#pragma once

#include <atomic>
#include <cstdint>

#include "kel.h"
#include "kel/late_binding.h"
#include "kel/run_memory.h"
#include "kel/unknown_impl.h"

namespace dictstream {

// Live objects plus references held on the factories.
extern std::atomic<int64_t> g_live;

// The IUnknown half of a component and the type-information members of its
// IDispatch: it answers IUnknown and its own interface as `Iface`, IDispatch
// as itself, and counts the library's live objects. Its own bytes count
// against the run's budget (RunCounted), and a dictionary may hold another,
// a million deep: the last release of a chain is not recursive.
template <class Iface>
class ComponentObject : public kel::ChainDualUnknown<Iface>, public kel::RunCounted {
public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }

protected:
  explicit ComponentObject(const IID& own_iid) : kel::ChainDualUnknown<Iface>(own_iid) { g_live.fetch_add(1); }
  ~ComponentObject() override { g_live.fetch_sub(1); }
};

// Replaces a reference argument by the value it points to, at most 16 times;
// null for a longer chain or a null pointer. Inline: every dictionary call
// follows its key.
inline const VARIANT* followed(const VARIANT* v) {
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

using kel::MemberName;

// Finds the first name without regard to ASCII case; DISP_E_UNKNOWNNAME else.
HRESULT lookup_member(const MemberName* table, size_t count, LPOLESTR* names, UINT name_count, DISPID* ids);

// The i-th argument counted from the first one the script wrote, followed;
// null when it is missing or a broken reference.
const VARIANT* argument(DISPPARAMS* params, unsigned i);
// An optional argument the script left out.
bool is_missing(const VARIANT* v);

}  // namespace dictstream
