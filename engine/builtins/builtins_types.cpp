// Built-ins: object creation, type inspection, value dumps, type tests,
// conversions, array bounds and construction, and the script-text functions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "engine/base/array_limits.h"
#include "engine/builtins/builtin_args.h"
#include "engine/base/integer_values.h"
#include "engine/base/round_half_even.h"
#include "engine/base/values.h"

namespace {

// Class context of CreateObject: in-process or local server.
constexpr DWORD kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

HRESULT exactly_one(const BuiltinArgs& args) { return args.count() == 1 ? S_OK : E_INVALIDARG; }

// The type VarType and TypeName report: the dialect's 64-bit whole numbers
// as the type a page written for 16- and 32-bit numbers expects of their
// value (Integer, Long, or Double beyond 32 bits); any other value its own.
VARTYPE reported_type(const VARIANT& v) noexcept {
  // VarType's own answer (VT_UI8) is such a number too.
  if (v.vt == VT_UI8 && v.ullVal <= INT16_MAX) return VT_I2;
  if (v.vt != VT_I8) return v.vt;
  if (v.llVal >= INT16_MIN && v.llVal <= INT16_MAX) return VT_I2;
  return v.llVal >= INT32_MIN && v.llVal <= INT32_MAX ? VT_I4 : VT_R8;
}

// The single argument of a built-in that takes it as it is (no default value).
HRESULT the_raw_argument(BuiltinArgs& args, const VARIANT** x) {
  HRESULT hr = exactly_one(args);
  return FAILED(hr) ? hr : args.raw(0, x);
}

const wchar_t* type_name_of(VARTYPE vt, bool null_object) {
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
      return L"Empty";
    case VT_NULL:
      return L"Null";
    case VT_I2:
    case VT_UI2:
      return L"Integer";
    case VT_I4:
    case VT_UI4:
      return L"Long";
    case VT_R4:
      return L"Single";
    case VT_R8:
      return L"Double";
    case VT_CY:
      return L"Currency";
    case VT_DATE:
      return L"Date";
    case VT_BSTR:
      return L"String";
    case VT_DISPATCH:
      return null_object ? L"Nothing" : L"Object";
    case VT_ERROR:
      return L"Error";
    case VT_BOOL:
      return L"Boolean";
    case VT_VARIANT:
      return L"Variant";
    case VT_UNKNOWN:
      return L"Unknown";
    case VT_DECIMAL:
      return L"Decimal";
    case VT_I1:
    case VT_UI1:
      return L"Byte";
    case VT_I8:
    case VT_UI8:
      return L"Longlong";
    default:
      return nullptr;
  }
}

// The word a dump starts with for a type; for an array only this word is
// written, since the value field holds the array rather than a value.
const wchar_t* dump_word(VARTYPE base, bool null_object) {
  switch (base) {
    case VT_EMPTY:
      return L"Empty";
    case VT_NULL:
      return L"Null";
    case VT_I4:
      return L"Long";
    case VT_R8:
      return L"Double";
    case VT_BSTR:
      return L"String";
    case VT_DISPATCH:
      return null_object ? L"Nothing" : L"Object";
    case VT_BOOL:
      return L"Boolean";
    case VT_VARIANT:
      return L"Variant";
    case VT_UI1:
      return L"Byte";
    case VT_UI2:
      return L"Integer";
    case VT_I8:
    case VT_UI8:
      return L"Longlong";
    default:
      return L"[Unknown]";
  }
}

// The dump of a plain (non-array, non-reference) value.
void dump_value(std::wstring& out, const VARIANT& v) {
  wchar_t number[255];
  VARTYPE base = v.vt & VT_TYPEMASK;
  out += dump_word(base, base == VT_DISPATCH && !v.pdispVal);
  switch (base) {
    case VT_I4:
      std::swprintf(number, 255, L"(%d)", static_cast<int>(v.lVal));
      break;
    case VT_R8:
      std::swprintf(number, 255, L"(%g)", v.dblVal);
      break;
    case VT_BSTR: {
      const unsigned int length = kel::text_length(v.bstrVal);
      std::swprintf(number, 255, L"(%u) \"", length);
      out += number;
      out.append(v.bstrVal ? v.bstrVal : L"", length);
      out += L'"';
      return;
    }
    case VT_BOOL:
      std::swprintf(number, 255, L"(%ls)", v.boolVal == VARIANT_TRUE ? L"true" : L"false");
      break;
    case VT_UI1:
      std::swprintf(number, 255, L"(%u)", static_cast<unsigned>(v.bVal));
      break;
    case VT_UI2:
      std::swprintf(number, 255, L"(%hu)", v.uiVal);
      break;
    case VT_I8:
    case VT_UI8:
      std::swprintf(number, 255, L"(%lld)", static_cast<long long>(v.llVal));
      break;
    default:
      return;
  }
  out += number;
}

// The whole number that CInt, CLng, CByte and CLngLng start from for a
// double, a date (its day number) or a text: a text that reads as an integer
// is that integer; one that reads only as a double ("12.7") is rounded like a
// double. A value beyond 64 bits does not fit, a whole-number text beyond 64
// bits included (its double would round onto the limit).
HRESULT whole_number_of(const VARIANT* x, VARIANT* wide) {
  if (x->vt == VT_BSTR) {
    const HRESULT read = VariantChangeType(wide, x, 0, VT_I8);
    if (SUCCEEDED(read) || read == DISP_E_OVERFLOW) return read;
  }
  VARIANT number;
  VariantInit(&number);
  HRESULT hr = VariantChangeType(&number, x, 0, VT_R8);
  if (FAILED(hr)) return hr;
  int64_t whole;
  if (!round_half_even(number.dblVal, &whole)) return DISP_E_OVERFLOW;
  wide->vt = VT_I8;
  wide->llVal = whole;
  return S_OK;
}

// A hexadecimal or octal text ("&HFFFF", " &o17"): CInt, CLng and CByte take
// its unsigned value where it fits, else its bits in their own width.
bool is_radix_text(const VARIANT& v) noexcept {
  if (v.vt != VT_BSTR || !v.bstrVal) return false;
  const wchar_t* p = v.bstrVal;
  while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
  return p[0] == L'&' && ((p[1] | 0x20) == L'h' || (p[1] | 0x20) == L'o');
}

bool rounds_first(VARTYPE target, const VARIANT& source) {
  bool integer_target = target == VT_I2 || target == VT_I4 || target == VT_UI1 || target == VT_I8;
  // CInt and CLng read hexadecimal text in their own width (CByte, whose
  // range no 16-bit pattern reaches, as the literal's value).
  if ((target == VT_I2 || target == VT_I4) && is_radix_text(source)) return false;
  VARTYPE vt = source.vt;
  return integer_target && (vt == VT_R8 || vt == VT_R4 || vt == VT_BSTR || vt == VT_DATE);
}

// CLng's range: the conversion to VT_I4 keeps 64 bits for components, the
// script's CLng makes a 32-bit value.
constexpr int64_t kClngMin = INT32_MIN;
constexpr int64_t kClngMax = INT32_MAX;

// CLng of a number: within its range. Of a hexadecimal text, whose unsigned
// value VT_I4 gave: that value where it fits, else the two's-complement value
// its literal has (CLng("&HFFFFFFFF") is -1).
HRESULT clng_range(const VARIANT& source, VARIANT* converted) noexcept {
  int64_t& value = converted->llVal;
  if ((value < kClngMin || value > kClngMax) && is_radix_text(source)) {
    VARIANT literal;
    VariantInit(&literal);
    if (SUCCEEDED(VariantChangeType(&literal, &source, 0, VT_I8))) value = literal.llVal;
  }
  return value < kClngMin || value > kClngMax ? DISP_E_OVERFLOW : S_OK;
}

// Converts the single argument into `target`; the result place is released
// and receives the value only on success. CInt, CLng, CByte and CLngLng of a
// double or a numeric text round half to even first (CLng(2.6) is 3, CLng(2.5)
// is 2); a value outside the target's range is an overflow (CByte("300")).
HRESULT convert_to(const BuiltinCall& call, VARTYPE target, bool clng = false) {
  BuiltinArgs args(call);
  HRESULT hr = exactly_one(args);
  if (FAILED(hr)) return hr;
  const VARIANT* x;
  hr = args.value(0, &x);
  if (FAILED(hr)) return hr;
  if (x->vt == VT_NULL) return kInvalidUseOfNull;
  // A text read from an object is the call's own: it is the result as it
  // is, where converting would copy it.
  if (target == VT_BSTR && x->vt == VT_BSTR) {
    VARIANT own;
    if (args.take_resolved(0, &own)) {
      replace_result(call.result, own);
      return S_OK;
    }
  }
  // An array converts to nothing: refused before the conversion service,
  // which would report it as a conversion it lacks.
  if (x->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  VARIANT wide;
  VariantInit(&wide);
  if (rounds_first(target, *x)) {
    hr = whole_number_of(x, &wide);
    if (FAILED(hr)) return conversion_failure(hr, *x);
    x = &wide;
  } else if (target == VT_I8 && is_narrow_integer(x->vt)) {
    put_i8(&wide, integer_value(*x));
    x = &wide;
  }
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, x, 0, target);
  if (SUCCEEDED(hr) && clng) hr = clng_range(*x, &converted);
  if (FAILED(hr)) {
    VariantClear(&converted);
    return conversion_failure(hr, *x);
  }
  replace_result(call.result, converted);
  return S_OK;
}

// The array of an array value (a reference to an array is read through).
SAFEARRAY* array_of(const VARIANT& v) {
  if (!(v.vt & VT_ARRAY)) return nullptr;
  if (v.vt & VT_BYREF) return v.pparray ? *v.pparray : nullptr;
  return v.parray;
}

HRESULT bound(const BuiltinCall& call, bool upper) {
  BuiltinArgs args(call);
  const VARIANT* a;
  HRESULT hr = args.value(0, &a);
  if (FAILED(hr)) return hr;
  int64_t dim;
  hr = args.integer_or(1, 1, &dim);
  if (FAILED(hr)) return hr;
  if (!(a->vt & VT_ARRAY)) return E_INVALIDARG;
  SAFEARRAY* sa = array_of(*a);
  long out = 0;
  unsigned int d = static_cast<uint32_t>(dim);
  hr = upper ? SafeArrayGetUBound(sa, d, &out) : SafeArrayGetLBound(sa, d, &out);
  if (FAILED(hr)) return hr;
  put_i8(call.result, out);
  return S_OK;
}

}  // namespace

HRESULT builtin_create_object(const BuiltinCall& call) {
  BuiltinArgs args(call);
  if (args.count() < 1) return E_INVALIDARG;
  const VARIANT* name;
  HRESULT hr = args.raw(0, &name);
  if (FAILED(hr)) return hr;
  if (name->vt != VT_BSTR || !call.result_given) return E_INVALIDARG;
  const wchar_t* text = name->bstrVal ? name->bstrVal : L"";
  CLSID clsid;
  hr = text[0] == L'{' ? CLSIDFromString(text, &clsid) : CLSIDFromProgID(text, &clsid);
  if (FAILED(hr)) return hr;
  IDispatch* object = nullptr;
  hr = CoCreateInstance(&clsid, nullptr, kCreateContext, &IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  call.result->vt = VT_DISPATCH;
  call.result->pdispVal = object;
  return S_OK;
}

HRESULT builtin_get_object(const BuiltinCall& call) {
  BuiltinArgs args(call);
  if (args.count() < 1) return E_INVALIDARG;
  const VARIANT* name;
  HRESULT hr = args.raw(0, &name);
  if (FAILED(hr)) return hr;
  if (name->vt != VT_BSTR || !call.result_given) return E_INVALIDARG;
  IDispatch* object = nullptr;
  hr = CoGetObject(name->bstrVal ? name->bstrVal : L"", nullptr, &IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  call.result->vt = VT_DISPATCH;
  call.result->pdispVal = object;
  return S_OK;
}

HRESULT builtin_type_name(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = the_raw_argument(args, &x);
  if (FAILED(hr)) return hr;
  bool null_object = (x->vt & VT_TYPEMASK) == VT_DISPATCH && !(x->vt & (VT_ARRAY | VT_BYREF)) && !x->pdispVal;
  // An instance of a script class is named by its class.
  std::size_t length = 0;
  if (x->vt == VT_DISPATCH && !null_object)
    if (const wchar_t* declared = script_class_name(x->pdispVal, &length)) {
      put_text(call.result, declared, length);
      return S_OK;
    }
  const wchar_t* name = type_name_of(reported_type(*x), null_object);
  if (!name) return E_FAIL;
  std::wstring text = name;
  if (x->vt & VT_ARRAY) text += L"()";
  put_text(call.result, text);
  return S_OK;
}

HRESULT builtin_var_dump(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = the_raw_argument(args, &x);
  if (FAILED(hr)) return hr;
  std::wstring text;
  if (x->vt & VT_ARRAY) {
    text = dump_word(x->vt & VT_TYPEMASK, false);
    SAFEARRAY* sa = array_of(*x);
    wchar_t number[255];
    std::swprintf(number, 255, L" Array(%u)", sa && sa->cDims ? sa->rgsabound[0].cElements : 0u);
    text += number;
  } else if (x->vt & VT_BYREF) {
    // A reference to a plain value: dump what it refers to.
    _variant_t target;
    if (SUCCEEDED(VariantCopyInd(&target, x))) {
      dump_value(text, target);
    } else {
      text = dump_word(x->vt & VT_TYPEMASK, false);
    }
  } else {
    dump_value(text, *x);
  }
  put_text(call.result, text);
  return S_OK;
}

HRESULT builtin_var_type(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = the_raw_argument(args, &x);
  if (FAILED(hr)) return hr;
  call.result->vt = VT_UI8;
  call.result->ullVal = reported_type(*x);
  return S_OK;
}

namespace {

template <class Test>
HRESULT type_test(const BuiltinCall& call, Test test) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = the_raw_argument(args, &x);
  if (FAILED(hr)) return hr;
  put_bool(call.result, test(*x));
  return S_OK;
}

// Releases the strings of an exception record that nobody takes.
void drop_excepinfo(EXCEPINFO& info) {
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
}

}  // namespace

HRESULT builtin_is_array(const BuiltinCall& call) {
  return type_test(call, [](const VARIANT& v) { return (v.vt & VT_ARRAY) != 0; });
}

HRESULT builtin_is_object(const BuiltinCall& call) {
  return type_test(call, [](const VARIANT& v) { return v.vt == VT_DISPATCH; });
}

namespace {

// The value IsNull, IsNumeric and IsDate test: an object's default value when
// it has one, the object itself when it has none; a default value that fails
// otherwise is the test's failure.
HRESULT tested_value(BuiltinArgs& args, const VARIANT** x) {
  HRESULT hr = exactly_one(args);
  if (FAILED(hr)) return hr;
  hr = args.value(0, x);
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_BADPARAMCOUNT ||
      hr == DISP_E_PARAMNOTOPTIONAL)
    return args.raw(0, x);
  return hr;
}

}  // namespace

HRESULT builtin_is_null(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = tested_value(args, &x);
  if (FAILED(hr)) return hr;
  put_bool(call.result, x->vt == VT_NULL);
  return S_OK;
}

HRESULT builtin_is_empty(const BuiltinCall& call) {
  BuiltinArgs args(call);
  if (args.count() != 1 || !call.result_given) return E_INVALIDARG;
  const VARIANT* x;
  HRESULT hr = args.raw(0, &x);
  if (FAILED(hr)) return hr;
  const VARIANT& direct = call.arg(0);
  if (direct.vt != VT_DISPATCH || !direct.pdispVal) {
    put_bool(call.result, x->vt == VT_EMPTY);
    return S_OK;
  }
  // An object given directly (a collection item, say) is tested by its value.
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  EXCEPINFO info;
  std::memset(&info, 0, sizeof info);
  hr = direct.pdispVal->Invoke(DISPID_VALUE, IID_NULL, call.lcid, DISPATCH_PROPERTYGET, &none, &value, &info,
                               nullptr);
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME || hr == DISP_E_BADPARAMCOUNT ||
      hr == DISP_E_PARAMNOTOPTIONAL) {
    drop_excepinfo(info);
    VariantClear(&value);
    put_bool(call.result, false);
    return S_OK;
  }
  if (FAILED(hr)) {
    if (call.excep) {
      std::memcpy(call.excep, &info, sizeof info);
    } else {
      drop_excepinfo(info);
    }
    VariantClear(&value);
    return hr;
  }
  drop_excepinfo(info);
  VARIANT tested;
  VariantInit(&tested);
  hr = VariantCopyInd(&tested, &value);
  VariantClear(&value);
  if (FAILED(hr)) return hr;
  bool empty = tested.vt == VT_EMPTY;
  VariantClear(&tested);
  put_bool(call.result, empty);
  return S_OK;
}

namespace {

// True in the result when the tested value is one of `sources` and converts
// to any of `types` (other values, Null, arrays and objects, are never tried).
HRESULT put_converts_to(const BuiltinCall& call, std::initializer_list<VARTYPE> sources,
                        std::initializer_list<VARTYPE> types) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = tested_value(args, &x);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  bool ok = false;
  for (VARTYPE vt : types) {
    if (std::find(sources.begin(), sources.end(), x->vt) == sources.end()) break;
    ok = SUCCEEDED(VariantChangeType(&converted, x, 0, vt));
    if (ok) break;
  }
  VariantClear(&converted);
  put_bool(call.result, ok);
  return S_OK;
}

}  // namespace

// Empty is no date (CDate would make it day 0).
HRESULT builtin_is_date(const BuiltinCall& call) {
  return put_converts_to(call, {VT_DATE, VT_I8, VT_R8, VT_BSTR}, {VT_DATE});
}

HRESULT builtin_is_numeric(const BuiltinCall& call) {
  return put_converts_to(call, {VT_EMPTY, VT_I8, VT_R8, VT_BOOL, VT_BSTR}, {VT_I8, VT_R8});
}

// CBool reads its value as a condition does ("1" and 0.1 are True), except
// that Null is no Boolean.
HRESULT convert_to_bool(const BuiltinCall& call) {
  BuiltinArgs args(call);
  HRESULT hr = exactly_one(args);
  if (FAILED(hr)) return hr;
  const VARIANT* x;
  hr = args.value(0, &x);
  // An object without a default value is no truth value.
  if (FAILED(hr)) return no_default_value(hr) ? DISP_E_TYPEMISMATCH : hr;
  if (x->vt == VT_NULL) return kInvalidUseOfNull;
  bool truth = false;
  hr = condition_truth(*x, &truth);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  put_bool(&converted, truth);
  replace_result(call.result, converted);
  return S_OK;
}

HRESULT builtin_convert(const BuiltinCall& call) {
  switch (call.id) {
    case 60:
      return convert_to_bool(call);
    case 61:
      return convert_to(call, VT_UI1);
    case 62:
      return convert_to(call, VT_CY);
    case 63:
      return convert_to(call, VT_DATE);
    case 64:
      return convert_to(call, VT_R8);
    case 65:
      return convert_to(call, VT_I2);
    case 66:
      return convert_to(call, VT_I4, true);
    case 67:
      return convert_to(call, VT_I8);
    case 68:
      return convert_to(call, VT_R4);
    case 69:
      return convert_to(call, VT_BSTR);
    default:
      return E_NOTIMPL;
  }
}

HRESULT builtin_lbound(const BuiltinCall& call) { return bound(call, false); }

HRESULT builtin_ubound(const BuiltinCall& call) { return bound(call, true); }

HRESULT builtin_array(const BuiltinCall& call) {
  BuiltinArgs args(call);
  // Every argument is read before anything is built, so that a broken
  // reference fails the call cleanly; the new array is one level deeper than
  // the deepest of them.
  for (UINT k = 0; k < args.count(); ++k) {
    const VARIANT* v;
    HRESULT hr = args.raw(k, &v);
    if (FAILED(hr)) return hr;
    if (array_nesting_exceeds(*v, kMaxArrayNesting - 1)) return kOutOfMemory;
  }
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, args.count());
  if (!sa) return E_OUTOFMEMORY;
  VARIANT* elements = static_cast<VARIANT*>(sa->pvData);
  for (UINT k = 0; k < args.count(); ++k) {
    const VARIANT* v;
    args.raw(k, &v);
    HRESULT hr = VariantCopy(&elements[k], v);
    if (FAILED(hr)) {
      SafeArrayDestroy(sa);
      return hr;
    }
  }
  call.result->vt = VT_ARRAY | VT_VARIANT;
  call.result->parray = sa;
  return S_OK;
}
