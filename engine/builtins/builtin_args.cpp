#include "engine/builtins/builtin_args.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "engine/base/com_guard.h"
#include "engine/base/default_value.h"
#include "engine/base/engine_output.h"
#include "engine/base/integer_values.h"
#include "engine/base/round_half_even.h"
#include "engine/base/script_errors.h"

namespace {

ProcessorQueries g_processor{nullptr, nullptr};

}  // namespace

void install_processor_queries(const ProcessorQueries& queries) noexcept { g_processor = queries; }

bool engine_interrupted(IDispatch* engine) noexcept {
  return engine && g_processor.interrupted && g_processor.interrupted(engine);
}

const wchar_t* script_class_name(IDispatch* object, std::size_t* length) noexcept {
  return g_processor.class_name ? g_processor.class_name(object, length) : nullptr;
}

namespace {

// References to script variables are followed at most this many links deep.

VARIANT make_placeholder() noexcept {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = 0;
  return v;
}

const VARIANT kPlaceholder = make_placeholder();

// A default value that is an integer of a narrower type becomes the VT_I8 of
// its value, as every built-in takes integers.
void widen_integer(_variant_t& v) {
  if (!is_narrow_integer(v.vt)) return;
  const int64_t wide = integer_value(v);
  v.Clear();
  v.vt = VT_I8;
  v.llVal = wide;
}

// A value of the wrong kind for a parameter is a type mismatch; Null where a
// number or a date is needed is its own error, and a missing argument keeps
// the refusal of a value the call cannot take.
HRESULT wrong_kind(const VARIANT& v) {
  if (v.vt == VT_NULL) return kInvalidUseOfNull;
  return v.vt == VT_ERROR ? E_INVALIDARG : DISP_E_TYPEMISMATCH;
}

}  // namespace

// Whether a default-value call failed because the object has none.
bool no_default_value(HRESULT hr) {
  return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_BADPARAMCOUNT ||
         hr == DISP_E_PARAMNOTOPTIONAL;
}

const VARIANT& missing_argument() noexcept { return kPlaceholder; }

HRESULT conversion_failure(HRESULT hr, const VARIANT& from) noexcept {
  if (hr == DISP_E_OVERFLOW || hr == HRESULT_ARITHMETIC_OVERFLOW || hr == E_OUTOFMEMORY) return hr;
  if (from.vt == VT_BSTR) {
    // A text that reads as a number met a conversion the layer lacks (CSng,
    // CCur): that is no fault of the value.
    VARIANT number;
    VariantInit(&number);
    const bool reads = SUCCEEDED(VariantChangeType(&number, &from, 0, VT_R8));
    VariantClear(&number);
    return reads ? hr : DISP_E_TYPEMISMATCH;
  }
  // Objects and arrays are no numbers, dates or texts; numbers, Empty, Null
  // and a missing argument keep the failure of their conversion.
  return from.vt == VT_DISPATCH || from.vt == VT_UNKNOWN || (from.vt & VT_ARRAY) ? DISP_E_TYPEMISMATCH : hr;
}

BuiltinArgs::BuiltinArgs(const BuiltinCall& call) noexcept : m_call(call), m_count(call.args ? call.count : 0) {}

HRESULT BuiltinArgs::raw(UINT k, const VARIANT** out) const noexcept {
  if (k >= m_count) {
    *out = &kPlaceholder;
    return S_OK;
  }
  *out = in_place(m_call, k);
  return *out ? S_OK : DISP_E_TYPEMISMATCH;
}


HRESULT BuiltinArgs::value(UINT k, const VARIANT** out) {
  if (k < kResolved && m_has_resolved[k]) {
    *out = &m_resolved[k];
    return S_OK;
  }
  const VARIANT* v = nullptr;
  HRESULT hr = raw(k, &v);
  if (FAILED(hr)) return hr;
  if (k >= kResolved) {
    *out = v;
    return S_OK;
  }
  if (!is_narrow_integer(v->vt) && !may_have_default_value(*v)) {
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
  EXCEPINFO described;
  std::memset(&described, 0, sizeof described);
  try {
    hr = default_value_of(*v, &current, invoke_default_value, &described);
  } catch (...) {
    ExcepinfoClear(&described);
    throw;
  }
  if (FAILED(hr) && !no_default_value(hr) && m_call.excep) {
    // The object's own error is the built-in's failure: the caller reports
    // its number, source and description. The caller's record is filled, as
    // any callee fills it, not read.
    std::memcpy(m_call.excep, &described, sizeof described);
    return hr;
  }
  // Most reads leave the record without texts: nothing to free.
  if (described.bstrSource || described.bstrDescription || described.bstrHelpFile) ExcepinfoClear(&described);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    *out = v;
    return S_OK;
  }
  widen_integer(current);
  m_resolved[k] = std::move(current);
  m_has_resolved[k] = true;
  *out = &m_resolved[k];
  return S_OK;
}

HRESULT text_of_object(const VARIANT& object, VARIANT* result, EXCEPINFO* described) noexcept {
  std::memset(described, 0, sizeof *described);
  std::memset(result, 0, sizeof *result);
  return com_guard([&]() -> HRESULT {
    _variant_t current;
    HRESULT hr = default_value_of(object, &current, invoke_default_value, described);
    if (FAILED(hr)) {
      // As BuiltinArgs::value: only the object's own failure is described.
      if (no_default_value(hr)) ExcepinfoClear(described);
      return hr;
    }
    // A getter that succeeded describes nothing: the record is left empty.
    if (described->bstrSource || described->bstrDescription || described->bstrHelpFile) ExcepinfoClear(described);
    std::memset(described, 0, sizeof *described);
    if (current.vt == VT_BSTR) {
      *result = current.Detach();
      return S_OK;
    }
    // CStr(Null) is no text.
    if (current.vt == VT_NULL) return kInvalidUseOfNull;
    widen_integer(current);
    hr = VariantChangeType(result, &current, 0, VT_BSTR);
    if (FAILED(hr)) VariantClear(result);
    return hr;
  });
}

HRESULT text_parameter(const VARIANT& v, _variant_t& holder, std::wstring_view* out) {
  switch (v.vt) {
    case VT_BSTR:
      *out = std::wstring_view(v.bstrVal, kel::text_length(v.bstrVal));
      return S_OK;
    case VT_EMPTY:
    case VT_NULL:
      *out = std::wstring_view();
      return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI8:
    case VT_R8:
    case VT_BOOL:
    case VT_DATE:
      break;
    case VT_DISPATCH:
      if (v.pdispVal) break;
      return DISP_E_TYPEMISMATCH;
    default:
      return wrong_kind(v);
  }
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, &v, 0, VT_BSTR)) || converted.vt != VT_BSTR) {
    VariantClear(&converted);
    return DISP_E_TYPEMISMATCH;
  }
  holder.Attach(converted);
  BSTR s = holder.bstrVal;
  *out = s ? std::wstring_view(s, SysStringLen(s)) : std::wstring_view();
  return S_OK;
}

namespace {

// A text that reads as a number: VT_I8 when it is a whole number, else VT_R8.
bool number_of_text(const VARIANT& v, VARIANT* out) {
  VariantInit(out);
  if (SUCCEEDED(VariantChangeType(out, &v, 0, VT_I8)) && out->vt == VT_I8) return true;
  VariantClear(out);
  if (SUCCEEDED(VariantChangeType(out, &v, 0, VT_R8)) && out->vt == VT_R8) return true;
  VariantClear(out);
  return false;
}

}  // namespace

HRESULT BuiltinArgs::parameter(UINT k, const VARIANT** out) {
  HRESULT hr = value(k, out);
  // An object without a default value is a value of the wrong kind.
  return no_default_value(hr) ? DISP_E_TYPEMISMATCH : hr;
}

std::wstring_view BuiltinArgs::whole_number_text(UINT k, int64_t n) noexcept {
  wchar_t* end = m_digits[k] + kDigits;
  const wchar_t* p = write_whole_number(end, n);
  return std::wstring_view(p, static_cast<size_t>(end - p));
}

HRESULT BuiltinArgs::text(UINT k, std::wstring_view* out, bool null_passes) {
  const VARIANT* v = nullptr;
  HRESULT hr = parameter(k, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR || v->vt == VT_EMPTY || v->vt == VT_NULL) {
    if (null_passes && v->vt == VT_NULL) {
      *out = std::wstring_view();
      return kNullText;
    }
    _variant_t unused;
    return text_parameter(*v, unused, out);
  }
  // The converted text stays with the argument for the call.
  if (k >= kResolved) return wrong_kind(*v);
  if (v->vt == VT_I8) {
    *out = whole_number_text(k, v->llVal);
    return S_OK;
  }
  _variant_t converted;
  hr = text_parameter(*v, converted, out);
  if (FAILED(hr)) return hr;
  m_resolved[k] = std::move(converted);
  m_has_resolved[k] = true;
  return S_OK;
}

HRESULT BuiltinArgs::number(UINT k, VARIANT* out) {
  const VARIANT* v = nullptr;
  HRESULT hr = parameter(k, &v);
  if (FAILED(hr)) return hr;
  VariantInit(out);
  switch (v->vt) {
    case VT_I8:
      put_i8(out, v->llVal);
      return S_OK;
    case VT_R8:
    case VT_DATE:
      put_r8(out, v->dblVal);
      return S_OK;
    case VT_EMPTY:
      put_i8(out, 0);
      return S_OK;
    case VT_BOOL:
      put_i8(out, v->boolVal ? -1 : 0);
      return S_OK;
    case VT_BSTR:
      return number_of_text(*v, out) ? S_OK : DISP_E_TYPEMISMATCH;
    default:
      return wrong_kind(*v);
  }
}

HRESULT BuiltinArgs::integer(UINT k, int64_t* out) {
  VARIANT n;
  HRESULT hr = number(k, &n);
  if (FAILED(hr)) return hr;
  if (n.vt == VT_I8) {
    *out = n.llVal;
    return S_OK;
  }
  return round_half_even(n.dblVal, out) ? S_OK : E_INVALIDARG;
}

HRESULT BuiltinArgs::date(UINT k, double* out) {
  const VARIANT* v = nullptr;
  HRESULT hr = parameter(k, &v);
  if (FAILED(hr)) return hr;
  switch (v->vt) {
    case VT_DATE:
      *out = v->date;
      return S_OK;
    case VT_EMPTY:
    case VT_I8:
    case VT_R8:
    case VT_BSTR:
      break;
    default:
      return wrong_kind(*v);
  }
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, v, 0, VT_DATE);
  if (FAILED(hr) || converted.vt != VT_DATE) {
    VariantClear(&converted);
    return FAILED(hr) ? conversion_failure(hr, *v) : DISP_E_TYPEMISMATCH;
  }
  *out = converted.date;
  return S_OK;
}

HRESULT BuiltinArgs::text_or(UINT k, std::wstring_view fallback, std::wstring_view* out) {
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
  const VARIANT* v = nullptr;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR) {
    // Read in place, every character of it.
    *out = std::wstring_view(v->bstrVal, kel::text_length(v->bstrVal));
    return S_OK;
  }
  if (v->vt == VT_I8 && k < kResolved) {
    *out = whole_number_text(k, v->llVal);
    return S_OK;
  }
  if (v->vt == VT_NULL) {
    *out = std::wstring_view();
    return kNullText;
  }
  // An array has no text: refused, never read as the empty text.
  if (v->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  VARIANT converted;
  VariantInit(&converted);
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
  const VARIANT* v = nullptr;
  HRESULT hr = value(k, &v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_I8) {
    *out = v->llVal;
    return S_OK;
  }
  if (v->vt == VT_NULL) return kInvalidUseOfNull;
  // A fractional position rounds half to even, as CLng rounds.
  if (v->vt == VT_R8 || v->vt == VT_DATE) {
    if (!round_half_even(v->dblVal, out)) *out = 0;
    return S_OK;
  }
  VARIANT converted;
  VariantInit(&converted);
  if (v->vt == VT_BSTR && number_of_text(*v, &converted)) {
    if (converted.vt == VT_I8) {
      *out = converted.llVal;
    } else if (!round_half_even(converted.dblVal, out)) {
      *out = 0;
    }
    return S_OK;
  }
  if (v->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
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
  result->llVal = 0;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void put_text(VARIANT* result, const wchar_t* text, size_t length) {
  BSTR s = SysAllocStringLen(text, static_cast<unsigned int>(length));
  if (!s) throw std::bad_alloc();
  result->vt = VT_BSTR;
  result->bstrVal = s;
}

void put_text(VARIANT* result, std::wstring_view text) { put_text(result, text.data(), text.size()); }

void replace_result(VARIANT* result, VARIANT& value) noexcept {
  VariantClear(result);
  std::memcpy(result, &value, sizeof(VARIANT));
  value.vt = VT_EMPTY;
}

void engine_gap_report(const char* tag, int line) { engine_gap_report(tag, line, nullptr); }

HRESULT call_builtin(PlainBuiltin fn, const BuiltinCall& call) noexcept {
  return com_guard([&] { return fn(call); });
}

HRESULT run_builtin(PlainBuiltin fn, const BuiltinState& state, DISPID id, LCID lcid, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) noexcept {
  VARIANT scratch;
  VariantInit(&scratch);
  bool given = params && params->rgvarg;
  BuiltinCall call{.id = id,
                   .lcid = lcid,
                   .args = given ? params->rgvarg : nullptr,
                   .count = given ? params->cArgs : 0,
                   .reversed = true,
                   .result = result ? result : &scratch,
                   .excep = excep,
                   .argErr = argErr,
                   .result_given = result != nullptr,
                   .state = state};
  HRESULT hr = call_builtin(fn, call);
  VariantClear(&scratch);
  return hr;
}
