// Runs script text on a processor bound to the built-in library and to one
// named item, "out", that records what the script hands it.
#pragma once

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/run/err_object.h"
#include "engine/front/parser.h"
#include "engine/run/processor.h"
#include "engine/builtins/vbscript_library.h"

namespace interp_test {

inline std::string narrow(const wchar_t* s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (s[i] < 0x80) ? static_cast<char>(s[i]) : '?';
  return out;
}
inline std::string narrow(const wchar_t* s) { return s ? narrow(s, std::wcslen(s)) : std::string(); }
inline std::string narrow(const std::wstring& s) { return narrow(s.data(), s.size()); }
// An ASCII script text as the engine takes it.
inline std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The test item. Members: Write (records its arguments' texts, joined by
// ","), Count (3), Value (get and put), Ref (accepts a put by reference),
// Plain (accepts only a put by value), Stop (raises the engine's interrupt
// flag), Fail (fails with E_FAIL), Drop (lets Value go, gives 0), Bump(v)
// (adds 1 to v through its reference and gives the new v), Self (the item
// itself), None (Nothing), Run(name) (calls the script's function `name`
// through the engine's own dispatch and gives its result), Keep(v) (gives
// its argument itself, taken out of the argument list), Swap(v) (replaces
// its argument in the list with a text of its own, gives 1), and a default
// member Item(i) = i * 10. Keep and Swap act as callees that break the rule
// that arguments are only read.
class Probe : public IDispatch {
public:
  std::vector<std::string> written;
  std::vector<WORD> putFlags;  // flags of every put, in order
  _variant_t value;
  std::atomic<int32_t>* interrupt = nullptr;
  IDispatch* engine = nullptr;  // the processor that runs the script (not counted)
  int32_t refs = 1;

  std::string output() const {
    std::string out;
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (i) out += ',';
      out += written[i];
    }
    return out;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    static const wchar_t* const kNames[] = {L"Item",  L"Write", L"Count", L"Value", L"Ref",
                                            L"Plain", L"Stop",  L"Fail",  L"Drop",  L"Bump",
                                            L"Self",  L"None",  L"Run",   L"Keep",  L"Swap"};
    for (DISPID i = 0; i < 15; ++i)
      if (iwstring_view(names[0], std::wcslen(names[0])) == iwstring_view(kNames[i])) {
        ids[0] = i;
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    UINT argc = params ? params->cArgs : 0;
    auto arg = [&](UINT k) -> VARIANT* { return CProcessor::follow(&params->rgvarg[argc - 1 - k]); };
    switch (id) {
      case 0: {
        if (argc != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT n;
        VariantInit(&n);
        if (FAILED(VariantChangeType(&n, arg(0), 0, VT_I8))) return DISP_E_TYPEMISMATCH;
        result->vt = VT_I8;
        result->llVal = n.llVal * 10;
        return S_OK;
      }
      case 1: {
        std::string line;
        for (UINT k = 0; k < argc; ++k) {
          VARIANT s;
          VariantInit(&s);
          if (FAILED(VariantChangeType(&s, arg(k), 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
          if (k) line += ' ';
          line += narrow(s.bstrVal);
          VariantClear(&s);
        }
        written.push_back(line);
        return S_OK;
      }
      case 2:
        if (argc != 0) return DISP_E_BADPARAMCOUNT;
        result->vt = VT_I8;
        result->llVal = 3;
        return S_OK;
      case 3:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
          putFlags.push_back(flags);
          value = *CProcessor::follow(&params->rgvarg[0]);
          return S_OK;
        }
        return VariantCopy(result, &value);
      case 4:
        putFlags.push_back(flags);
        return S_OK;
      case 5:
        if (flags & DISPATCH_PROPERTYPUTREF) return DISP_E_MEMBERNOTFOUND;
        putFlags.push_back(flags);
        return S_OK;
      case 6:
        if (interrupt) interrupt->store(1);
        return S_OK;
      case 7:
        return E_FAIL;
      case 8:
        value = _variant_t();
        result->vt = VT_I8;
        result->llVal = 0;
        return S_OK;
      case 9: {
        if (argc != 1 || params->rgvarg[0].vt != (VT_BYREF | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
        VARIANT* v = params->rgvarg[0].pvarVal;
        VARIANT one, sum;
        VariantInit(&one);
        VariantInit(&sum);
        one.vt = VT_I8;
        one.llVal = 1;
        if (FAILED(VarAdd(v, &one, &sum))) return DISP_E_TYPEMISMATCH;
        VariantClear(v);
        std::memcpy(v, &sum, sizeof(VARIANT));
        return VariantCopy(result, v);
      }
      case 10:
        AddRef();
        result->vt = VT_DISPATCH;
        result->pdispVal = this;
        return S_OK;
      case 11:
        result->vt = VT_DISPATCH;
        result->pdispVal = nullptr;
        return S_OK;
      case 12: {
        if (argc != 1 || !engine || arg(0)->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        LPOLESTR name = arg(0)->bstrVal;
        DISPID function = 0;
        HRESULT hr = engine->GetIDsOfNames(IID_NULL, &name, 1, 0, &function);
        if (FAILED(hr)) return hr;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        return engine->Invoke(function, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
      }
      case 13:
        if (argc != 1 || !result) return DISP_E_BADPARAMCOUNT;
        std::memcpy(result, &params->rgvarg[0], sizeof(VARIANT));
        params->rgvarg[0].vt = VT_EMPTY;
        return S_OK;
      case 14:
        if (argc != 1) return DISP_E_BADPARAMCOUNT;
        VariantClear(&params->rgvarg[0]);
        params->rgvarg[0].vt = VT_BSTR;
        params->rgvarg[0].bstrVal = SysAllocString(L"swapped");
        result->vt = VT_I8;
        result->llVal = 1;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

struct ProgramRelease {
  void operator()(CProgram* p) const noexcept {
    if (p) p->Release();
  }
};

// One script run: parse, attach (which links), run.
struct ScriptRun {
  Probe probe;
  NameMap<_variant_t> items;
  VBScript* lib = new VBScript();
  CProcessor* proc = new CProcessor(256);
  std::unique_ptr<CProgram, ProgramRelease> program;
  HRESULT hr = S_OK;

  explicit ScriptRun(const std::wstring& text, bool run_now = true) {
    probe.interrupt = &proc->m_run.m_interruptFlag;
    probe.engine = proc;
    _variant_t item;
    item.vt = VT_DISPATCH;
    item.pdispVal = &probe;
    probe.AddRef();
    items.emplace(iwstring(L"out"), item);
    const wchar_t* cursor = text.c_str();
    program.reset(parse_program(&cursor));
    if (program->failed()) {
      hr = E_FAIL;
      return;
    }
    proc->attach(program.get(), lib, &items);
    if (run_now) hr = proc->run();
  }
  ~ScriptRun() {
    proc->attach(nullptr, nullptr, nullptr);
    proc->Release();
    lib->Release();
    items.clear();
  }
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  Error& err() { return *proc->m_run.m_err; }
  std::string description() { return narrow(err().bstrDescription); }
  std::string source() { return narrow(err().bstrSource); }
  std::string output() const { return probe.output(); }
};

}  // namespace interp_test
