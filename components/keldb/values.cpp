/*
 * Converts between script values (VARIANTs, BSTRs and wide text) and the UTF-8 text, integers,
 * doubles and byte vectors used on the database side. Each reader first follows
 * VT_BYREF|VT_VARIANT links through follow_references. The numeric and text readers then convert
 * into a separate _variant_t, so the caller's value stays as it was. Writers reset the target
 * VARIANT before filling it, and write_count_to_reference stores a records-affected count through
 * the kind of reference the script passed.
 */
#include "components/keldb/values.h"

#include <cstring>

#include "components/keldb/utf_text.h"

namespace keldb {

std::string wide_to_utf8(const wchar_t* text) {
  if (!text) return {};
  // The first call, made with no buffer, supplies the size the buffer is built with; a size of 0
  // gives an empty string.
  size_t size = utf32_utf8(nullptr, 0, text);
  if (size == 0) return {};
  std::string buffer(size, '\0');
  utf32_utf8(buffer.data(), size, text);
  // Cuts the string at its first NUL, so the result never carries trailing zeros from the sized
  // buffer.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::wstring utf8_to_wide(std::string_view text) {
  std::wstring out;
  // Invalid UTF-8 would leave behind the units decoded before the fault; clearing them turns the
  // result into an empty string.
  if (!utf8_to_script_text(text.data(), text.size(), out)) out.clear();
  return out;
}

std::wstring bstr_to_wide_string(BSTR text) {
  if (!text) return {};
  unsigned length = SysStringLen(text);
  if (length == 0) return {};
  // Only one trailing NUL inside the counted length is dropped, e.g. a length of 3 holding a, b
  // and NUL gives "ab".
  if (text[length - 1] == L'\0') --length;
  return std::wstring(text, length);
}

HRESULT follow_references(const VARIANT* value, const VARIANT** out) {
  if (!value) return E_INVALIDARG;
  // Each pass follows one link; a value that is still a reference after 16 links gives
  // DISP_E_TYPEMISMATCH, and a null link gives E_INVALIDARG.
  for (int depth = 0; value->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return DISP_E_TYPEMISMATCH;
    value = value->pvarVal;
    if (!value) return E_INVALIDARG;
  }
  *out = value;
  return S_OK;
}

bool is_missing(const VARIANT* value) {
  const VARIANT* v = nullptr;
  return follow_references(value, &v) == S_OK && v->vt == VT_ERROR;
}

HRESULT copy_variant(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying a value onto itself returns early, because VariantClear on dest would otherwise free
  // the very contents about to be copied.
  if (dest == src) return S_OK;
  VariantClear(dest);
  VariantInit(dest);
  return VariantCopy(dest, src);
}

namespace {

// Converts the referenced value into `vt` in a temporary the caller reads.
HRESULT change_type(const VARIANT* value, VARTYPE vt, _variant_t& temp) {
  const VARIANT* v = nullptr;
  HRESULT hr = follow_references(value, &v);
  if (FAILED(hr)) return hr;
  return VariantChangeType(&temp, v, 0, vt);
}

}  // namespace

HRESULT variant_to_int64(const VARIANT* value, int64_t* out) {
  if (!value || !out) return E_INVALIDARG;
  _variant_t temp;
  HRESULT hr = change_type(value, VT_I8, temp);
  if (SUCCEEDED(hr)) *out = temp.llVal;
  return hr;
}

HRESULT variant_to_double(const VARIANT* value, double* out) {
  if (!value || !out) return E_INVALIDARG;
  _variant_t temp;
  HRESULT hr = change_type(value, VT_R8, temp);
  if (SUCCEEDED(hr)) *out = temp.dblVal;
  return hr;
}

HRESULT variant_to_bstr(const VARIANT* value, BSTR* slot) {
  if (!value || !slot) return E_INVALIDARG;
  _variant_t temp;
  HRESULT hr = change_type(value, VT_BSTR, temp);
  if (FAILED(hr)) return hr;
  // The text is copied out of `temp`, whose BSTR is freed when `temp` goes out of scope; a null
  // BSTR becomes an empty one.
  BSTR copy = temp.bstrVal ? SysAllocStringLen(temp.bstrVal, kel::text_length(temp.bstrVal)) : SysAllocString(L"");
  if (!copy) return E_OUTOFMEMORY;
  // The old BSTR in the slot is freed only after the copy has succeeded, so a failure leaves the
  // slot as it was.
  SysFreeString(*slot);
  *slot = copy;
  return S_OK;
}

HRESULT variant_to_bytes(const VARIANT* value, std::vector<uint8_t>& out) {
  const VARIANT* v = nullptr;
  // Any fault in the reference chain is reported as a type mismatch, and so is anything other than
  // a byte array.
  if (FAILED(follow_references(value, &v))) return DISP_E_TYPEMISMATCH;
  if (v->vt != (VT_ARRAY | VT_UI1) || !v->parray) return DISP_E_TYPEMISMATCH;
  long lower = 0, upper = -1;
  HRESULT hr = SafeArrayGetLBound(v->parray, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(v->parray, 1, &upper);
  if (FAILED(hr)) return hr;
  // Bounds of 0 and 4 give 5 bytes; an upper bound below the lower one gives an empty vector.
  size_t count = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
  void* data = nullptr;
  hr = SafeArrayAccessData(v->parray, &data);
  if (FAILED(hr)) return hr;
  out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count);
  SafeArrayUnaccessData(v->parray);
  return S_OK;
}

HRESULT bytes_to_variant(const uint8_t* bytes, size_t count, VARIANT* out) {
  VariantClear(out);
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = SafeArrayCreateVector(VT_UI1, 0, count);
  if (!out->parray) {
    if (count == 0) return S_OK;
    out->vt = VT_EMPTY;
    return E_OUTOFMEMORY;
  }
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(out->parray, &data);
  // When the array cannot be locked it is destroyed and `out` is reset to VT_EMPTY, so `out` is
  // never left holding a destroyed array.
  if (FAILED(hr)) {
    SafeArrayDestroy(out->parray);
    out->parray = nullptr;
    out->vt = VT_EMPTY;
    return hr;
  }
  if (count) std::memcpy(data, bytes, count);
  SafeArrayUnaccessData(out->parray);
  return S_OK;
}

bool is_count_reference(const VARIANT* value) {
  if (!value || !(value->vt & VT_BYREF)) return false;
  // The VT_BYREF bit is masked off before the check; only integer references and VARIANT
  // references qualify.
  switch (value->vt & ~VT_BYREF) {
    case VT_I2:
    case VT_I4:
    case VT_VARIANT:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

void write_count_to_reference(VARIANT* value, int64_t count) {
  if (!value || !(value->vt & VT_BYREF) || !value->byref) return;
  // A null value, a value that is not a reference, a null pointer or a type outside the cases
  // below leaves everything untouched.
  switch (value->vt & ~VT_BYREF) {
    case VT_I2:
    case VT_UI2:
      *value->piVal = static_cast<SHORT>(count);
      break;
    case VT_UI4:
      *value->pulVal = static_cast<uint32_t>(count);
      break;
    case VT_I4:
    case VT_I8:
    case VT_UI8:
      *value->pllVal = count;
      break;
    case VT_VARIANT:
      // The old content is cleared first, so a BSTR or array it held is released before set_i8
      // zeroes the VARIANT.
      VariantClear(value->pvarVal);
      set_i8(value->pvarVal, count);
      break;
    default:
      break;
  }
}

BSTR alloc_bstr(const std::wstring& text) {
  // The length comes from the string, so embedded NULs are kept.
  return SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
}

HRESULT set_bstr(VARIANT* v, const std::wstring& text) {
  // If allocation fails, `v` is left initialised as empty.
  VariantInit(v);
  BSTR b = alloc_bstr(text);
  if (!b) return E_OUTOFMEMORY;
  v->vt = VT_BSTR;
  v->bstrVal = b;
  return S_OK;
}

}  // namespace keldb
