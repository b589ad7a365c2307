// Driving hand-written IDispatch objects from tests: arguments written in
// script order and stored reversed as a caller passes them, references to
// variables (VT_BYREF|VT_VARIANT), and one call with its outcome.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "kel.h"
#include "text/text_helpers.h"

namespace ombrisa::test {

class Args {
public:
  Args() = default;
  Args(std::initializer_list<_variant_t> values) {
    for (const _variant_t& v : values) add(v);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Args& add(const _variant_t& value) {
    values_.push_back(value);
    VARIANT shallow;
    std::memcpy(&shallow, static_cast<const VARIANT*>(&values_.back()), sizeof(VARIANT));
    order_.push_back(shallow);
    return *this;
  }
  // A script variable: a reference to a value the Args keep.
  Args& var(const _variant_t& value) {
    values_.push_back(value);
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &values_.back();
    order_.push_back(ref);
    return *this;
  }
  // Text counted by its length, NULs included: added without the copy that
  // would stop at the first NUL.
  Args& counted_text(const std::wstring& text) {
    _variant_t& kept = values_.emplace_back();
    kept.vt = VT_BSTR;
    kept.bstrVal = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
    VARIANT shallow;
    std::memcpy(&shallow, static_cast<const VARIANT*>(&kept), sizeof(VARIANT));
    order_.push_back(shallow);
    return *this;
  }
  DISPPARAMS* params() {
    reversed_.assign(order_.rbegin(), order_.rend());
    dp_ = {reversed_.empty() ? nullptr : reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
    return &dp_;
  }

private:
  std::deque<_variant_t> values_;  // owns every value; stable addresses
  std::vector<VARIANT> order_;     // script order, shallow
  std::vector<VARIANT> reversed_;
  DISPPARAMS dp_{};
};

struct Outcome {
  HRESULT hr = E_FAIL;
  _variant_t value;
  std::string source;
  std::string description;
  WORD wcode = 0xFFFF;
  SCODE scode = 0;

  std::string text() const {
    return value.vt == VT_BSTR && value.bstrVal ? wide_to_utf8(value.bstrVal) : std::string();
  }
  // The BSTR with every character, NULs included.
  std::wstring wide() const {
    return value.vt == VT_BSTR ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
  }
};

constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // what the engine sends for reads and calls

// The outcome of any call that fills a result and an EXCEPINFO:
// `invoke(VARIANT* result, EXCEPINFO* info)` returns the HRESULT.
template <class F>
Outcome capture(F&& invoke) {
  Outcome out;
  EXCEPINFO info;
  ExcepinfoInit(&info);
  VARIANT result;
  VariantInit(&result);
  out.hr = invoke(&result, &info);
  out.value.Attach(result);
  if (info.bstrSource) out.source = wide_to_utf8(info.bstrSource);
  if (info.bstrDescription) out.description = wide_to_utf8(info.bstrDescription);
  out.wcode = info.wCode;
  out.scode = info.scode;
  ExcepinfoClear(&info);
  return out;
}
inline Outcome call(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params) {
  return capture([&](VARIANT* result, EXCEPINFO* info) {
    return object->Invoke(id, IID_NULL, 0, flags, params, result, info, nullptr);
  });
}
inline Outcome call(IDispatch* object, DISPID id, WORD flags, Args& args) {
  return call(object, id, flags, args.params());
}
inline Outcome call(IDispatch* object, DISPID id, WORD flags = kRead) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  return call(object, id, flags, &none);
}

inline HRESULT id_of(IDispatch* object, const wchar_t* name, DISPID* id) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  return object->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}
inline DISPID id_of(IDispatch* object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  id_of(object, name, &id);
  return id;
}

// The object's default value read as text (DISPID 0, property get).
inline std::string default_text(IDispatch* object) { return call(object, DISPID_VALUE, kRead).text(); }

// What a walker hands For Each, one text after another until it ends (at
// most `most`, so that a faulty walker cannot hold the test).
inline std::vector<std::string> walked(IUnknown* walker, size_t most = 1000) {
  std::vector<std::string> texts;
  IEnumVARIANT* e = nullptr;
  if (!walker || FAILED(walker->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e))) || !e) return texts;
  _variant_t item;
  ULONG fetched = 0;
  while (texts.size() < most && e->Next(1, &item, &fetched) == S_OK && fetched == 1) {
    texts.push_back(item.vt == VT_BSTR ? wide_to_utf8(item.bstrVal) : std::string("<not text>"));
    item.Clear();
  }
  e->Release();
  return texts;
}
// The walk of a collection: what its DISPID_NEWENUM hands out.
inline std::vector<std::string> walked(IDispatch* collection) {
  Outcome got = call(collection, DISPID_NEWENUM, DISPATCH_PROPERTYGET);
  if (FAILED(got.hr) || got.value.vt != VT_UNKNOWN) return {"<no walker: " + hresult_hex(got.hr) + ">"};
  return walked(got.value.punkVal);
}

// Holds the one reference a test was handed.
template <class T>
struct Owned {
  T* p;
  explicit Owned(T* object) : p(object) {}
  Owned(const Owned&) = delete;
  ~Owned() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

}  // namespace ombrisa::test
