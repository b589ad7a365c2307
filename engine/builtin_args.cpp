#include "engine/builtin_args.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "engine/default_value.h"
#include "engine/integer_values.h"

namespace {

// References to script variables are followed at most this many links deep.
constexpr int kMaxReferenceLinks = 16;

VARIANT make_placeholder() noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = 0;
  return v;
}

// Every argument past m_count reads as this VT_ERROR with scode 0.
const VARIANT kPlaceholder = make_placeholder();

}  // namespace

const VARIANT& missing_argument() noexcept { return kPlaceholder; }

BuiltinArgs::BuiltinArgs(const BuiltinCall& call) noexcept
    : m_call(call), m_count(call.params && call.params->rgvarg ? call.params->cArgs : 0) {}

HRESULT BuiltinArgs::raw(UINT k, const VARIANT** out) const noexcept {
  if (k >= m_count) {
    *out = &kPlaceholder;
    return S_OK;
  }
  // rgvarg holds the arguments last first: with 3 arguments, script argument 0 sits at index 2.
  const VARIANT* v = &m_call.params->rgvarg[m_count - 1 - k];
  for (int links = 0; v->vt == (VT_BYREF | VT_VARIANT); ++links) {
    // A null link, or a chain still a reference after kMaxReferenceLinks steps, is a type mismatch
    // rather than an endless walk.
    if (links == kMaxReferenceLinks || !v->pvarVal) return DISP_E_TYPEMISMATCH;
    v = v->pvarVal;
  }
  *out = v;
  return S_OK;
}


HRESULT BuiltinArgs::value(UINT k, const VARIANT** out) {
  // A cached argument is given again, so a default-value getter runs at most once per argument and
  // call.
  if (k < kResolved && m_has_resolved[k]) {
    *out = &m_resolved[k];
    return S_OK;
  }
  const VARIANT* v;
  HRESULT hr = raw(k, &v);
  if (FAILED(hr)) return hr;
  // Arguments past the cache have nowhere to keep a new value, so they are neither widened nor
  // replaced by a default value.
  if (k >= kResolved) {
    *out = v;
    return S_OK;
  }
  if (is_narrow_integer(v->vt)) {
    // Every built-in that takes a number takes an integer of any width as
    // the VT_I8 of its value: Hex(CLng(x)) works like Hex(5).
    VARIANT wide;
    VariantInit(&wide);
    wide.vt = VT_I8;
    wide.llVal = integer_value(*v);
    m_resolved[k].Attach(wide);
    m_has_resolved[k] = true;
    *out = &m_resolved[k];
    return S_OK;
  }
  _variant_t current;
  hr = default_value_of(*v, &current, invoke_default_value, nullptr);
  if (FAILED(hr)) return hr;
  // When default_value_of answers S_FALSE, the argument is given as it is.
  if (hr == S_FALSE) {
    *out = v;
    return S_OK;
  }
  // A default value that is a narrow integer is widened too, so readers only ever see VT_I8.
  if (is_narrow_integer(current.vt)) {
    int64_t wide = integer_value(current);
    current.Clear();
    current.vt = VT_I8;
    current.llVal = wide;
  }
  m_resolved[k] = std::move(current);
  m_has_resolved[k] = true;
  *out = &m_resolved[k];
  return S_OK;
}

HRESULT BuiltinArgs::text(UINT k, std::wstring_view* out) {
  const VARIANT* v;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  // Only a text passes; the missing-argument placeholder and every other kind are E_INVALIDARG,
  // and a null BSTR is the empty text.
  if (v->vt != VT_BSTR) return E_INVALIDARG;
  *out = v->bstrVal ? std::wstring_view(v->bstrVal, SysStringLen(v->bstrVal)) : std::wstring_view();
  return S_OK;
}

HRESULT BuiltinArgs::integer(UINT k, int64_t* out) {
  const VARIANT* v;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  // value() has already widened every integer, so a double or a text here is E_INVALIDARG, not
  // converted.
  if (v->vt != VT_I8) return E_INVALIDARG;
  *out = v->llVal;
  return S_OK;
}

HRESULT BuiltinArgs::text_or(UINT k, std::wstring_view fallback, std::wstring_view* out) {
  // Only an argument past the count takes the fallback; a passed argument is still checked by
  // text().
  if (!given(k)) {
    *out = fallback;
    return S_OK;
  }
  return text(k, out);
}

HRESULT BuiltinArgs::integer_or(UINT k, int64_t fallback, int64_t* out) {
  if (!given(k)) {
    *out = fallback;
    return S_OK;
  }
  return integer(k, out);
}

HRESULT BuiltinArgs::converted_text(UINT k, std::wstring_view* out) {
  const VARIANT* v;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR) {
    // A text converts to a copy that ends at its first NUL: read it in place.
    *out = v->bstrVal ? std::wstring_view(v->bstrVal, std::wcslen(v->bstrVal)) : std::wstring_view();
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  // A value that does not convert reads as the empty text, and the call still succeeds.
  if (FAILED(VariantChangeType(&converted, v, 0, VT_BSTR)) || converted.vt != VT_BSTR) {
    VariantClear(&converted);
    *out = std::wstring_view();
    return S_OK;
  }
  // Kept with the argument so that the view stays valid for the call.
  if (k >= kResolved) {
    VariantClear(&converted);
    *out = std::wstring_view();
    return S_OK;
  }
  m_resolved[k].Attach(converted);
  m_has_resolved[k] = true;
  BSTR s = m_resolved[k].bstrVal;
  *out = s ? std::wstring_view(s, SysStringLen(s)) : std::wstring_view();
  return S_OK;
}

HRESULT BuiltinArgs::converted_integer(UINT k, int64_t* out) {
  const VARIANT* v;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_I8) {
    *out = v->llVal;
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  *out = SUCCEEDED(VariantChangeType(&converted, v, 0, VT_I8)) && converted.vt == VT_I8 ? converted.llVal : 0;
  VariantClear(&converted);
  return S_OK;
}

void put_i8(VARIANT* result, int64_t value) noexcept {
  result->vt = VT_I8;
  result->llVal = value;
}

void put_r8(VARIANT* result, double value) noexcept {
  result->vt = VT_R8;
  result->dblVal = value;
}

void put_bool(VARIANT* result, bool value) noexcept {
  result->vt = VT_BOOL;
  // Clearing llVal first leaves no stale bytes above the two-byte boolVal.
  result->llVal = 0;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void put_text(VARIANT* result, const wchar_t* text, size_t length) {
  BSTR s = SysAllocStringLen(text, static_cast<unsigned int>(length));
  // The throw reaches run_builtin, which reports it as E_OUTOFMEMORY.
  if (!s) throw std::bad_alloc();
  result->vt = VT_BSTR;
  result->bstrVal = s;
}

void put_text(VARIANT* result, std::wstring_view text) { put_text(result, text.data(), text.size()); }

void replace_result(VARIANT* result, VARIANT& value) noexcept {
  VariantClear(result);
  std::memcpy(result, &value, sizeof(VARIANT));
  // The bytes now belong to result; marking value Empty keeps a later clear of it from freeing
  // them twice.
  value.vt = VT_EMPTY;
}

void engine_gap_report(const char* tag, int line) {
  std::fprintf(stdout, "###%s: Implement here '%s' line %d. (%ls)\n", tag, "quonce.cpp", line, L"");
}

HRESULT run_builtin(PlainBuiltin fn, const BuiltinState& state, DISPID id, LCID lcid, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) noexcept {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT scratch;
  VariantInit(&scratch);
  // A null result becomes scratch, cleared after the call, so the built-in can always write;
  // result_given tells whether the caller wanted it.
  BuiltinCall call{id, lcid, params ? params : &none, result ? result : &scratch, excep, argErr, result != nullptr,
                   state};
  HRESULT hr;
  // Nothing leaves this noexcept function: bad_alloc, _com_error and any other exception become
  // E_OUTOFMEMORY, the error's HRESULT and E_FAIL.
  try {
    hr = fn(call);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (const _com_error& e) {
    hr = e.Error();
  } catch (...) {
    hr = E_FAIL;
  }
  VariantClear(&scratch);
  return hr;
}
