// Named items a script file can ask for with "items:" (besides "out", which
// every engine host publishes):
//   req, bad, plain  a request whose values are objects with a default value,
//                    an object whose default value fails, an object without one;
//   src              values that arrive as VT_UNKNOWN, with and without IDispatch;
//   lb               arrays whose lower bounds are not 0.
#pragma once

#include <atomic>
#include <cwctype>
#include <map>
#include <string>
#include <string_view>

#include "engine_host/engine_host.h"

namespace script_items {

using engine_host::Counted;
using engine_host::MinimalDispatch;

// Answers the names its double lists; every double derives from it.
class Dispatch : public MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    std::wstring name = names[0];
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    auto it = members().find(name);
    if (it == members().end()) return DISP_E_UNKNOWNNAME;
    ids[0] = it->second;
    return S_OK;
  }

protected:
  virtual const std::map<std::wstring, DISPID>& members() const {
    static const std::map<std::wstring, DISPID> none;
    return none;
  }
};

// How often a request value was asked for its default value.
inline std::atomic<int> g_asked{0};

// One value of the request: its default value is its text, or Empty for a
// name that was not sent, as a request's string list gives it.
class RequestValue final : public Dispatch {
public:
  explicit RequestValue(const wchar_t* text) : m_text(text) {}
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || (flags & DISPATCH_PROPERTYPUT) || (params && params->cArgs))
      return DISP_E_MEMBERNOTFOUND;
    ++g_asked;
    if (result && m_text) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(m_text);
    }
    return S_OK;
  }

private:
  const wchar_t* m_text;
};

// An object whose default value fails, describing why.
class Failing final : public Dispatch {
public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* excep, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (excep) {
      excep->bstrSource = SysAllocString(L"Widget");
      excep->bstrDescription = SysAllocString(L"no value");
    }
    return DISP_E_EXCEPTION;
  }
};

// An object without a default value; its Name is "plain".
class Plain final : public Dispatch {
public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(L"plain");
    return S_OK;
  }

protected:
  const std::map<std::wstring, DISPID>& members() const override {
    static const std::map<std::wstring, DISPID> kNames = {{L"name", 1}};
    return kNames;
  }
};

// The request of `?p=1.5&id=5&n=3&step=2&pwd=s3cret&yes=True`: Req(name),
// Req.QueryString(name) and Req.Form(name) give its values as objects;
// Req.Widget("bad" or "plain") gives one of those objects;
// Req.Asked tells how often a value gave its default value.
class Request final : public Dispatch {
public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id == 3) {
      result->vt = VT_I8;
      result->llVal = g_asked.load();
      return S_OK;
    }
    if (id > 4) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    VARIANT* name = &params->rgvarg[0];
    if (name->vt == (VT_BYREF | VT_VARIANT)) name = name->pvarVal;
    if (name->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    if (id == 4) {
      // Widget("bad") and Widget("plain"): the objects of "bad" and "plain"
      // as a call's result.
      result->vt = VT_DISPATCH;
      result->pdispVal = std::wstring_view(name->bstrVal) == L"bad" ? static_cast<IDispatch*>(new Failing())
                                                                    : static_cast<IDispatch*>(new Plain());
      return S_OK;
    }
    static const std::map<std::wstring, const wchar_t*> kQuery = {
        {L"p", L"1.5"}, {L"id", L"5"}, {L"n", L"3"}, {L"step", L"2"}, {L"pwd", L"s3cret"}, {L"yes", L"True"}};
    auto it = kQuery.find(name->bstrVal);
    result->vt = VT_DISPATCH;
    result->pdispVal = new RequestValue(it == kQuery.end() ? nullptr : it->second);
    return S_OK;
  }

protected:
  const std::map<std::wstring, DISPID>& members() const override {
    static const std::map<std::wstring, DISPID> kNames = {
        {L"item", 0}, {L"querystring", 1}, {L"form", 2}, {L"asked", 3}, {L"widget", 4}};
    return kNames;
  }
};

constexpr DISPID kTwice = 1;
constexpr DISPID kObj = 1;
constexpr DISPID kPlain = 2;

// Walks the numbers 1 to 3.
class Numbers final : public Counted<IEnumVARIANT> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) return E_NOINTERFACE;
    *ppv = static_cast<IEnumVARIANT*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && m_next <= 3; ++n, ++m_next) {
      VariantInit(&out[n]);
      out[n].vt = VT_I4;
      out[n].llVal = m_next;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    m_next += static_cast<int>(count);
    return S_OK;
  }
  HRESULT Reset() override {
    m_next = 1;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

private:
  int m_next = 1;
};

// Value (default, with an optional suffix argument), Twice(n), and the numbers
// 1 to 3 for For Each.
class Box final : public MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"value") == 0)
      ids[0] = DISPID_VALUE;
    else if (wcscasecmp(names[0], L"twice") == 0)
      ids[0] = kTwice;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    UINT argc = params ? params->cArgs : 0;
    if (result) VariantInit(result);
    if (id == DISPID_NEWENUM) {
      if (!result) return E_POINTER;
      result->vt = VT_UNKNOWN;
      result->punkVal = new Numbers;
      return S_OK;
    }
    if (id == DISPID_VALUE) {
      std::wstring text = L"boxed";
      if (argc == 1) {
        _variant_t suffix;
        HRESULT hr = VariantChangeType(&suffix, &params->rgvarg[0], 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        text += L":" + std::wstring(suffix.bstrVal ? suffix.bstrVal : L"");
      }
      if (!result) return S_OK;
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(text.c_str());
      return S_OK;
    }
    if (id == kTwice) {
      if (argc != 1) return DISP_E_BADPARAMCOUNT;
      _variant_t n;
      HRESULT hr = VariantChangeType(&n, &params->rgvarg[0], 0, VT_I8);
      if (FAILED(hr)) return hr;
      if (!result) return S_OK;
      result->vt = VT_I8;
      result->llVal = n.llVal * 2;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

// Answers IUnknown only.
class Opaque final : public Counted<IUnknown> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

// The named item "src": Obj gives a Box and Plain an Opaque, both as VT_UNKNOWN.
class Source final : public MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"obj") == 0)
      ids[0] = kObj;
    else if (wcscasecmp(names[0], L"plain") == 0)
      ids[0] = kPlain;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kObj && id != kPlain) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    result->vt = VT_UNKNOWN;
    result->punkVal = id == kObj ? static_cast<IUnknown*>(new Box) : static_cast<IUnknown*>(new Opaque);
    return S_OK;
  }
};

// The named item "lb": arrays that do not start at 0, as a component may
// hand them back. Vector is ("a", "b", "c") with bounds 1 to 3; Grid has
// rows 1 to 2 and columns -1 to 1, element (r, c) the text "r,c".
class LowerBounds final : public MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    if (wcscasecmp(names[0], L"vector") == 0)
      ids[0] = kVector;
    else if (wcscasecmp(names[0], L"grid") == 0)
      ids[0] = kGrid;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kVector && id != kGrid) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    SAFEARRAY* array = nullptr;
    if (id == kVector) {
      SAFEARRAYBOUND bound{3, 1};
      array = SafeArrayCreate(VT_VARIANT, 1, &bound);
      if (!array) return E_OUTOFMEMORY;
      auto* data = static_cast<VARIANT*>(array->pvData);
      for (int k = 0; k < 3; ++k) {
        const wchar_t text[2] = {static_cast<wchar_t>(L'a' + k), 0};
        data[k].vt = VT_BSTR;
        data[k].bstrVal = SysAllocString(text);
      }
    } else {
      SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
      array = SafeArrayCreate(VT_VARIANT, 2, bounds);
      if (!array) return E_OUTOFMEMORY;
      auto* data = static_cast<VARIANT*>(array->pvData);
      // Row-major, as the engine lays out its own arrays.
      for (int r = 1; r <= 2; ++r)
        for (int c = -1; c <= 1; ++c) {
          std::wstring text = std::to_wstring(r) + L"," + std::to_wstring(c);
          VARIANT& element = data[(r - 1) * 3 + (c + 1)];
          element.vt = VT_BSTR;
          element.bstrVal = SysAllocString(text.c_str());
        }
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = array;
    return S_OK;
  }

private:
  static constexpr DISPID kVector = 1;
  static constexpr DISPID kGrid = 2;
};

// Publishes the item `name` on `engine`; false for a name no double answers.
inline bool publish(engine_host::Engine& engine, const std::string& name) {
  IDispatch* item = nullptr;
  if (name == "req") {
    g_asked = 0;
    item = new Request();
  } else if (name == "bad") {
    item = new Failing();
  } else if (name == "plain") {
    item = new Plain();
  } else if (name == "src") {
    item = new Source();
  } else if (name == "lb") {
    item = new LowerBounds();
  } else {
    return false;
  }
  HRESULT hr = engine.add_item(std::wstring(name.begin(), name.end()), item);
  item->Release();
  return hr == S_OK;
}

}  // namespace script_items
