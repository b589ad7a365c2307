// Small objects the handlers share: a forwarding dispatch that does not hold
// its target, the static null object of "?.", the array enumerator of For
// Each, and the bound numbers of For and ReDim.
#include <cstring>

#include "engine/front/code_entry.h"
#include "engine/base/integer_values.h"
#include "engine/run/support_objects.h"
#include "engine/base/values.h"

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

namespace {

// Where the element at walk position `pos` lies: the walk takes the first
// subscript fastest, the storage the last.
uint64_t storage_index(const SAFEARRAY* array, uint64_t pos) noexcept {
  uint64_t index = 0;
  for (uint16_t d = 0; d < array->cDims; ++d) {
    const uint64_t elements = array->rgsabound[d].cElements;
    index = index * elements + pos % elements;
    pos /= elements;
  }
  return index;
}

}  // namespace

HRESULT SafeArrayEnum::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
  ULONG fetched = 0;
  // Every element of every dimension (an array never takes more than 2^24).
  uint64_t count = m_data && m_array->cDims > 0 ? 1 : 0;
  for (uint16_t d = 0; count && d < m_array->cDims; ++d) count *= m_array->rgsabound[d].cElements;
  auto* elements = static_cast<VARIANT*>(m_data);
  while (fetched < celt && m_pos < count) {
    const uint64_t at = m_array->cDims == 1 ? m_pos : storage_index(m_array, m_pos);
    // A text is shared with the array rather than copied (a walk over Split's
    // parts copies none of them); texts never change while shared.
    const VARIANT& element = elements[at];
    BSTR held = element.vt == VT_BSTR ? SysHoldString(element.bstrVal) : nullptr;
    if (held) {
      VariantClear(&rgVar[fetched]);
      rgVar[fetched].vt = VT_BSTR;
      rgVar[fetched].bstrVal = held;
    } else if (FAILED(VariantCopy(&rgVar[fetched], &element))) {
      break;
    }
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

HRESULT bound_number_of_value(VARIANT* v) {
  VARIANT number;
  HRESULT hr = number_read(*v, &number);
  if (FAILED(hr)) return hr;
  const WORD kind = v->wReserved1;
  VariantClear(v);
  std::memcpy(v, &number, sizeof number);
  v->wReserved1 = kind == VTX_LITERAL ? WORD{VTX_NONE} : kind;
  return S_OK;
}
