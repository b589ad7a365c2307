// What the regular expression objects' hand-written IDispatch share: the
// IUnknown and type-information members, the member-name lookup, reading the
// script's arguments and writing results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kel.h"
#include "kel/late_binding.h"
#include "kel/unknown_impl.h"

namespace regexp {

// An object with no type information, counted atomically: a RegExp kept in
// Application is released on whichever thread lets it go last. Each class
// names its members with fixed ids, so the engine asks a call site's name
// once, not on every call.
class ScriptObject : public kel::RefCounted<IDispatch, IID_IDispatch> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IFixedMemberIds) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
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
  // GetIDsOfNames over a name table (names compared without ASCII case).
  static HRESULT ids_of(const kel::MemberName* table, std::size_t size, LPOLESTR* names, UINT count, DISPID* ids);
};

// The i-th argument the script wrote (i below the count), references
// followed at most 16 links; null for a longer chain or a null reference.
const VARIANT* argument(DISPPARAMS* params, UINT i) noexcept;

// Argument i read as a text parameter: a text as it is, Empty and Null as the
// empty text, numbers, Booleans and dates as their text, an object as the
// text of its default value; `holder` keeps a converted text alive.
// DISP_E_TYPEMISMATCH for an array or an object without a text.
HRESULT text_argument(DISPPARAMS* params, UINT i, _variant_t& holder, std::wstring_view* out);

// The one argument of Item(i): an index below `count`, a fraction rounded
// half to even. DISP_E_BADPARAMCOUNT without exactly one argument,
// DISP_E_TYPEMISMATCH for a value that is no number, E_INVALIDARG outside the
// collection (the script's error 5, as classic gives).
HRESULT index_argument(DISPPARAMS* params, uint32_t count, uint32_t* index);

// Results, written over an empty result place (a null place takes nothing).
void put_long(VARIANT* result, int64_t value) noexcept;
void put_boolean(VARIANT* result, bool value) noexcept;
void put_object(VARIANT* result, IDispatch* object) noexcept;  // takes the reference

}  // namespace regexp
