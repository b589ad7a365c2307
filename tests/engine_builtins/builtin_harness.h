// Calls built-ins the way the library's Invoke does, and compares results.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/base/script_errors.h"
#include "engine/builtins/builtins.h"
#include "kel.h"

namespace builtin_test {

inline _variant_t text(const wchar_t* s) { return _variant_t(s); }
inline _variant_t i8(long long v) { return _variant_t(v); }
inline _variant_t i4(long v) { return _variant_t(v, VT_I4); }
inline _variant_t i2(short v) { return _variant_t(v); }
inline _variant_t r8(double v) { return _variant_t(v); }
inline _variant_t date(double v) { return _variant_t(v, VT_DATE); }
inline _variant_t boolean(bool v) { return _variant_t(v); }
inline _variant_t null_value() {
  _variant_t v;
  v.vt = VT_NULL;
  return v;
}
inline _variant_t placeholder() {
  _variant_t v;
  v.vt = VT_ERROR;
  return v;
}
// A text of exactly these characters, NULs included.
inline _variant_t counted(const std::wstring& s) {
  _variant_t v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), static_cast<unsigned int>(s.size()));
  return v;
}
inline _variant_t null_text() {
  _variant_t v;
  v.vt = VT_BSTR;
  v.bstrVal = nullptr;
  return v;
}
// A one-dimensional array of variants, lower bound 0.
inline _variant_t array(std::initializer_list<_variant_t> items) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, items.size());
  VARIANT* elements = static_cast<VARIANT*>(sa->pvData);
  size_t i = 0;
  for (const _variant_t& item : items) VariantCopy(&elements[i++], &item);
  _variant_t v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = sa;
  return v;
}

// Whether two values are the same: type and value, texts by their length,
// arrays element by element, doubles to the last few bits.
inline bool same(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  if (a.vt == (VT_ARRAY | VT_VARIANT)) {
    uint32_t n = a.parray->rgsabound[0].cElements;
    if (n != b.parray->rgsabound[0].cElements) return false;
    for (uint32_t i = 0; i < n; ++i) {
      if (!same(static_cast<VARIANT*>(a.parray->pvData)[i], static_cast<VARIANT*>(b.parray->pvData)[i]))
        return false;
    }
    return true;
  }
  switch (a.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return true;
    case VT_BSTR:
      return std::wstring(a.bstrVal ? a.bstrVal : L"", SysStringLen(a.bstrVal)) ==
             std::wstring(b.bstrVal ? b.bstrVal : L"", SysStringLen(b.bstrVal));
    case VT_R8:
    case VT_DATE:
      if (std::isnan(a.dblVal) || std::isnan(b.dblVal)) return std::isnan(a.dblVal) && std::isnan(b.dblVal);
      return a.dblVal == b.dblVal || std::fabs(a.dblVal - b.dblVal) <= 1e-12 * std::fabs(b.dblVal);
    case VT_BOOL:
      return a.boolVal == b.boolVal;
    case VT_I2:
      return a.iVal == b.iVal;
    case VT_UI1:
      return a.bVal == b.bVal;
    case VT_DISPATCH:
      return a.pdispVal == b.pdispVal;
    default:
      return a.llVal == b.llVal;
  }
}

inline std::string show(const VARIANT& v) {
  VARIANT t;
  VariantInit(&t);
  std::string out = "vt=" + std::to_string(v.vt);
  if (v.vt == VT_BSTR || VariantChangeType(&t, &v, 0, VT_BSTR) == S_OK) {
    const VARIANT& s = v.vt == VT_BSTR ? v : t;
    _str_t utf8(s.bstrVal ? s.bstrVal : L"");
    out += " \"" + std::string(utf8.c_str()) + "\"";
  }
  VariantClear(&t);
  return out;
}

// One call's outcome: the result, the HRESULT and what it printed.
struct Outcome {
  HRESULT hr = S_OK;
  _variant_t result;
  std::string printed;
};

// Library state for the calls: a generator seeded as a new library's is.
struct Library {
  std::mt19937_64 generator{5489u};
  double last_random = random_draw(generator);
  IDispatch* engine = nullptr;

  BuiltinState state() { return {&generator, &last_random, engine}; }

  // Calls `fn` as built-in `id` with the script arguments `args` (first
  // argument first); they are handed over in reverse order.
  Outcome call(PlainBuiltin fn, DISPID id, const std::vector<_variant_t>& args) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()),
                         0};
    Outcome out;
    testing::internal::CaptureStdout();
    out.hr = run_builtin(fn, state(), id, 0, &params, &out.result, nullptr, nullptr);
    out.printed = testing::internal::GetCapturedStdout();
    return out;
  }
};

// One row of a table: a built-in, its arguments and what it must give.
struct Case {
  const char* name;
  PlainBuiltin fn;
  DISPID id;
  std::vector<_variant_t> args;
  HRESULT hr;
  _variant_t expected;  // checked when hr is S_OK
  std::string printed = "";
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }


inline void run_case(const Case& c) {
  Library lib;
  Outcome out = lib.call(c.fn, c.id, c.args);
  ASSERT_EQ(out.hr, c.hr) << show(out.result);
  if (SUCCEEDED(c.hr)) {
    EXPECT_TRUE(same(out.result, c.expected)) << show(out.result) << " expected " << show(c.expected);
  }
  EXPECT_EQ(out.printed, c.printed);
}

inline std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// An object whose default value (DISPID 0, property get) is `value`, or the
// failure `fail`. It counts references and calls.
class DefaultValueObject : public IDispatch {
public:
  explicit DefaultValueObject(_variant_t v = _variant_t(), HRESULT f = S_OK) : value(std::move(v)), fail(f) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override {
    ++invokes;
    last_id = id;
    last_flags = flags;
    if (params && params->cArgs == 1) last_arg = params->rgvarg[0];
    if (FAILED(fail)) {
      if (excep) {
        excep->wCode = 77;
        excep->bstrDescription = SysAllocString(L"default value failed");
      }
      return fail;
    }
    return result ? VariantCopy(result, &value) : S_OK;
  }
  _variant_t as_variant() { return _variant_t(static_cast<IDispatch*>(this)); }

  _variant_t value;
  HRESULT fail;
  ULONG refs = 1;
  int invokes = 0;
  DISPID last_id = -1;
  WORD last_flags = 0;
  _variant_t last_arg;
};

}  // namespace builtin_test
