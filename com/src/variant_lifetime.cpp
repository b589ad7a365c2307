// VARIANT initialisation, release and copying.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "kel.h"

namespace {

// Makes `v` (a bit copy of a value) own copies of what the value refers to.
// Only an array copy can fail; the value is then left empty.
HRESULT own_copies(VARIANT* v) {
  switch (v->vt) {
    case VT_BSTR:
      // The copy keeps the whole string, NULs included (a NUL must never cut
      // a path or a header silently). A string that could not be copied (the
      // run's memory budget refused it) fails the copy, which is left Empty:
      // an empty text in its place would lose the value without a word.
      if (!v->bstrVal) return S_OK;
      v->bstrVal = kel::bstr_copy(v->bstrVal);
      if (v->bstrVal) return S_OK;
      v->vt = VT_EMPTY;
      return E_OUTOFMEMORY;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->AddRef();
      return S_OK;
    case VT_LPSTR:
      if (v->pszVal) {
        size_t size = std::strlen(v->pszVal) + 1;
        char* copy = static_cast<char*>(std::malloc(size));
        if (copy) std::memcpy(copy, v->pszVal, size);
        v->pszVal = copy;
      }
      return S_OK;
    default:
      break;
  }
  if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) {
    SAFEARRAY* copy = nullptr;
    HRESULT hr = v->parray ? SafeArrayCopy(v->parray, &copy) : S_OK;
    if (FAILED(hr)) {
      // The destination must never share the source's array.
      std::memset(v, 0, sizeof(VARIANT));
      return E_OUTOFMEMORY;
    }
    v->parray = copy;
  }
  return S_OK;
}

// Replaces what `dest` holds by the value in `value` (whose ownership moves).
void replace_with(VARIANT* dest, const VARIANT& value) {
  VariantClear(dest);
  std::memcpy(dest, &value, sizeof(VARIANT));
}

void clear_to_zero(VARIANT* v) {
  VariantClear(v);
  std::memset(v, 0, sizeof(VARIANT));
}

// Copies the value a reference points to. `ref` is a VT_BYREF value other than
// VT_BYREF|VT_VARIANT; the result is written to `out`, which starts zeroed.
HRESULT copy_referenced(const VARIANT& ref, VARIANT* out) {
  VARTYPE base = ref.vt & ~VT_BYREF;
  if (!ref.byref) return E_INVALIDARG;
  switch (base) {
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      std::memcpy(&out->llVal, ref.byref, 2);
      break;
    case VT_I4:
    case VT_INT:
    case VT_R8:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      std::memcpy(&out->llVal, ref.byref, 8);
      break;
    case VT_R4:
    case VT_UI4:
    case VT_UINT:
      std::memcpy(&out->llVal, ref.byref, 4);
      break;
    case VT_I1:
    case VT_UI1:
      std::memcpy(&out->llVal, ref.byref, 1);
      break;
    case VT_BSTR:
      out->bstrVal = kel::bstr_copy(*ref.pbstrVal);
      if (!out->bstrVal && *ref.pbstrVal) return E_OUTOFMEMORY;
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      out->punkVal = *ref.ppunkVal;
      if (out->punkVal) out->punkVal->AddRef();
      break;
    default:
      return E_INVALIDARG;
  }
  out->vt = base;
  return S_OK;
}

// How many VT_BYREF|VT_VARIANT links VariantCopyInd follows.
constexpr int kMaxReferenceDepth = 16;

}  // namespace

extern "C" {

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof(VARIANT));
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      kel::bstr_free(v->bstrVal);
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_LPSTR:
      std::free(v->pszVal);
      break;
    default:
      // A locked array refuses to be destroyed; the value becomes empty anyway.
      // One that a script's walker locked is left to the walker to destroy.
      if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF) && v->parray &&
          SafeArrayDestroy(v->parray) == DISP_E_ARRAYISLOCKED && (v->parray->fFeatures & FADF_WALKED))
        v->parray->fFeatures = static_cast<uint16_t>(v->parray->fFeatures | FADF_ORPHANED);
      break;
  }
  v->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The copy is made before the destination is released, so a source that
  // lives inside what the destination owns is still intact while it is read.
  VARIANT copy;
  std::memcpy(&copy, src, sizeof(VARIANT));
  HRESULT hr = own_copies(&copy);
  replace_with(dest, copy);
  return hr;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT result;
  std::memset(&result, 0, sizeof(VARIANT));
  const VARIANT* cur = src;
  HRESULT hr = E_INVALIDARG;
  for (int depth = 0;; ++depth) {
    if (!cur) break;
    if (!(cur->vt & VT_BYREF)) {
      if (cur == dest) return S_OK;  // the value is already where it belongs
      std::memcpy(&result, cur, sizeof(VARIANT));
      hr = own_copies(&result);
      break;
    }
    if (cur->vt == (VT_BYREF | VT_VARIANT)) {
      if (depth == kMaxReferenceDepth) break;
      cur = cur->pvarVal;
      continue;
    }
    hr = copy_referenced(*cur, &result);
    break;
  }
  if (FAILED(hr)) {
    clear_to_zero(dest);
    return hr;
  }
  replace_with(dest, result);
  return S_OK;
}

}  // extern "C"
