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

// The IUnknown half of a component and the type-information members of its
// IDispatch: it answers IUnknown and its own interface as `Iface`, IDispatch
// as itself; its count is atomic (a session's dictionary may be released on
// the session-timeout thread) and frees the object at zero.
template <class Iface>
class ComponentObject : public Iface, public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == own_iid_)
      *ppv = static_cast<Iface*>(this);
    else if (riid == IID_IDispatch)
      *ppv = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(refs_.fetch_add(1) + 1); }
  ULONG Release() override {
    int64_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }

 protected:
  explicit ComponentObject(const IID& own_iid) : own_iid_(own_iid) { g_live.fetch_add(1); }
  virtual ~ComponentObject() { g_live.fetch_sub(1); }

 private:
  const IID& own_iid_;
  std::atomic<int64_t> refs_{1};
};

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
