// Small objects the handlers share: a forwarding dispatch that does not hold
// its target, the static null object of "?.", the array enumerator of For
// Each, and the condition test of every conditional statement.
#include <cstring>

#include "engine/code_entry.h"
#include "engine/integer_values.h"
#include "engine/support_objects.h"
#include "engine/values.h"

HRESULT WeakDispatch::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
ULONG WeakDispatch::AddRef() { return static_cast<ULONG>(++m_ref); }
ULONG WeakDispatch::Release() {
  int32_t left = --m_ref;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}
HRESULT WeakDispatch::GetTypeInfoCount(UINT* p) { return m_target ? m_target->GetTypeInfoCount(p) : E_UNEXPECTED; }
HRESULT WeakDispatch::GetTypeInfo(UINT i, LCID l, ITypeInfo** p) {
  return m_target ? m_target->GetTypeInfo(i, l, p) : E_UNEXPECTED;
}
HRESULT WeakDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  return m_target ? m_target->GetIDsOfNames(riid, names, count, lcid, ids) : E_UNEXPECTED;
}
HRESULT WeakDispatch::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excep, UINT* argErr) {
  return m_target ? m_target->Invoke(id, riid, lcid, flags, params, result, excep, argErr) : E_UNEXPECTED;
}

namespace {

class NullObject final : public IDispatch {
public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    if (ids && count) ids[0] = 0;
    return S_OK;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result) result->vt = VT_EMPTY;
    return S_OK;
  }
};

NullObject g_null;

}  // namespace

IDispatch* null_object() noexcept { return &g_null; }

// The first walk of an array takes its one data lock; a walk that starts
// while another walks the same array (For Each nested over one array) counts
// itself on that lock instead, since the lock cannot be taken twice. The
// count keeps the array locked, and so alive, until the last walk ends,
// whichever order the walks end in.
SafeArrayEnum::SafeArrayEnum(SAFEARRAY* array) noexcept : m_array(array) {
  if (!array) return;
  if ((array->fFeatures & FADF_WALKED) && array->cLocks != 0 && array->cLocks != UINT32_MAX) {
    ++array->cLocks;
    m_data = array->pvData;
    return;
  }
  if (FAILED(SafeArrayAccessData(array, &m_data))) {
    m_data = nullptr;
    return;
  }
  array->fFeatures = static_cast<uint16_t>(array->fFeatures | FADF_WALKED);
}

SafeArrayEnum::~SafeArrayEnum() {
  // A temporary, or an array whose variable let go of it during the walk, is
  // the walkers' alone: the last one to end destroys it.
  bool orphaned = false;
  if (m_data) {
    if (m_array->cLocks > 1) {
      if (m_owned) m_array->fFeatures = static_cast<uint16_t>(m_array->fFeatures | FADF_ORPHANED);
      --m_array->cLocks;
      return;
    }
    orphaned = (m_array->fFeatures & FADF_ORPHANED) != 0;
    m_array->fFeatures = static_cast<uint16_t>(m_array->fFeatures & ~(FADF_WALKED | FADF_ORPHANED));
    SafeArrayUnaccessData(m_array);
  }
  if (m_owned || orphaned) SafeArrayDestroy(m_array);
}

HRESULT SafeArrayEnum::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IEnumVARIANT) return E_NOINTERFACE;
  if (!m_data) return E_FAIL;
  *ppv = static_cast<IEnumVARIANT*>(this);
  AddRef();
  return S_OK;
}
ULONG SafeArrayEnum::AddRef() { return static_cast<ULONG>(++m_ref); }
ULONG SafeArrayEnum::Release() {
  int32_t left = --m_ref;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT SafeArrayEnum::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
  ULONG fetched = 0;
  uint32_t count = (m_data && m_array->cDims > 0) ? m_array->rgsabound[0].cElements : 0;
  auto* elements = static_cast<VARIANT*>(m_data);
  while (fetched < celt && m_pos < count) {
    HRESULT hr = VariantCopy(&rgVar[fetched], &elements[m_pos]);
    if (FAILED(hr)) break;
    rgVar[fetched].wReserved1 = VTX_NONE;
    ++fetched;
    ++m_pos;
  }
  if (pCeltFetched) *pCeltFetched = fetched;
  return fetched < celt ? S_FALSE : S_OK;
}
HRESULT SafeArrayEnum::Skip(ULONG) { return E_NOTIMPL; }
HRESULT SafeArrayEnum::Reset() { return E_NOTIMPL; }
HRESULT SafeArrayEnum::Clone(IEnumVARIANT**) { return E_NOTIMPL; }

HRESULT condition_truth(const VARIANT& v, bool* truth) {
  switch (v.vt) {
    case VT_BOOL:
      *truth = v.boolVal != 0;
      return S_OK;
    case VT_EMPTY:
    case VT_NULL:
      *truth = false;
      return S_OK;
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
      *truth = integer_value(v) != 0;
      return S_OK;
    case VT_R4:
      *truth = v.fltVal != 0;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      *truth = v.dblVal != 0;
      return S_OK;
    case VT_BSTR: {
      // A number text by its value, else "True" or "False" in any case.
      VARIANT converted;
      VariantInit(&converted);
      HRESULT hr = VariantChangeType(&converted, &v, 0, VT_R8);
      if (SUCCEEDED(hr)) {
        *truth = converted.dblVal != 0;
        return S_OK;
      }
      if (hr == DISP_E_OVERFLOW) return hr;
      if (FAILED(VariantChangeType(&converted, &v, 0, VT_BOOL))) return DISP_E_TYPEMISMATCH;
      *truth = converted.boolVal != 0;
      return S_OK;
    }
    default: {
      // An array, an object without a default value and the like are no
      // truth value; other number types convert.
      if ((v.vt & VT_ARRAY) || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || v.vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
      VARIANT converted;
      VariantInit(&converted);
      if (FAILED(VariantChangeType(&converted, &v, 0, VT_R8))) {
        VariantClear(&converted);
        return DISP_E_TYPEMISMATCH;
      }
      *truth = converted.dblVal != 0;
      return S_OK;
    }
  }
}

HRESULT bound_number(VARIANT* v) {
  VARIANT number;
  std::memset(&number, 0, sizeof number);
  switch (v->vt) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_R4:
    case VT_R8:
      return S_OK;
    case VT_EMPTY:
      number.vt = VT_I8;
      break;
    case VT_BOOL:
      number.vt = VT_I8;
      number.llVal = v->boolVal != 0 ? -1 : 0;
      break;
    case VT_DATE:
      number.vt = VT_R8;
      number.dblVal = v->date;
      break;
    case VT_NULL:
      return kInvalidUseOfNull;
    default: {
      if ((v->vt & VT_ARRAY) || v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN || v->vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
      HRESULT hr = VariantChangeType(&number, v, 0, VT_R8);
      if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
      break;
    }
  }
  const WORD kind = v->wReserved1;
  VariantClear(v);
  std::memcpy(v, &number, sizeof number);
  v->wReserved1 = kind == VTX_LITERAL ? WORD{VTX_NONE} : kind;
  return S_OK;
}
