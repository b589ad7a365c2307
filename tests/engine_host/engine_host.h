// A host for the script engine in tests: creates engines through the class
// registry by the language name "VBScript", gives them a site that supplies a
// named item "out" collecting written text, and records what the site is told.
#pragma once

#include <atomic>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "httpserv/server_defaults.h"
#include "kel.h"

namespace engine_host {

// What OnScriptError delivered.
struct ReportedError {
  unsigned wCode = 0;
  long scode = 0;
  std::wstring source, description;
  DWORD context = 0;
  ULONG line = 0;
  std::wstring lineText;
};

// The named item "out": Write appends the text of its argument, Value is a
// property the script may set and read, Count is the length of the text,
// Keep holds an object for the host, Fail fails with a described error.
class OutputItem final : public IDispatch {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  std::wstring text;
  _variant_t value;
  // An object the script handed over with `out.Keep obj` (kept after the run).
  IDispatch* kept = nullptr;
  std::atomic<int> m_ref{1};

private:
  ~OutputItem() {
    if (kept) kept->Release();
  }
};

class TestSite final : public IActiveScriptSite {
public:
  TestSite();
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
  ULONG Release() override;
  HRESULT GetLCID(LCID* lcid) override;
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override {
    ++enters;
    return S_OK;
  }
  HRESULT OnLeaveScript() override {
    ++leaves;
    return S_OK;
  }

  OutputItem* out;
  // Further named items a test added (lower-case names), one reference each.
  std::map<std::wstring, IUnknown*> items;
  std::vector<ReportedError> errors;
  int enters = 0, leaves = 0;
  std::atomic<int> m_ref{1};

private:
  ~TestSite();
};

// Test objects: Counted counts its references and deletes itself at the last
// release; MinimalDispatch adds the IDispatch parts every test object answers
// the same way (it leaves GetIDsOfNames and Invoke to the test).
template <typename Face>
class Counted : public Face {
public:
  ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
  ULONG Release() override {
    int left = --m_ref;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  virtual ~Counted() = default;

private:
  std::atomic<int> m_ref{1};
};

class MinimalDispatch : public Counted<IDispatch> {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
};

// One engine created by CoCreateInstance through the temporary registry.
class Engine {
public:
  Engine();  // with a site and the item "out"
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  HRESULT parse(const std::wstring& text, DWORD_PTR cookie = 0, ULONG startingLine = 1, EXCEPINFO* excep = nullptr);
  HRESULT start() { return script->SetScriptState(SCRIPTSTATE_STARTED); }
  // Parses and starts; returns the first failure.
  HRESULT run(const std::wstring& text);

  // Calls a global procedure through the engine's IDispatch.
  HRESULT call(const wchar_t* name, std::vector<_variant_t> args, VARIANT* result, EXCEPINFO* excep = nullptr,
               WORD flags = DISPATCH_METHOD);

  const std::wstring& output() const { return site->out->text; }

  // Publishes `item` to scripts under `name` (the site keeps a reference).
  HRESULT add_item(const std::wstring& name, IUnknown* item);

  IActiveScript* script = nullptr;
  IActiveScriptParse* parser = nullptr;
  TestSite* site = nullptr;
};

// The stack of secondary threads on other platforms, on which scripts must
// still end cleanly. AddressSanitizer's red zones make frames several times
// larger (clang's more than g++'s, unoptimised, with every inlined helper's
// locals in its caller's frame), so sanitized builds get five times that.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallStackScale = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kSmallStackScale = 5;
#else
constexpr std::size_t kSmallStackScale = 1;
#endif
#else
constexpr std::size_t kSmallStackScale = 1;
#endif
constexpr std::size_t kSmallStack = kSmallStackScale * 512 * 1024;
// The stack the server gives its page workers.
constexpr std::size_t kWorkerStack = server_defaults::kWorkerStackBytes;

// What one script run left behind.
struct Outcome {
  HRESULT hr = S_OK;
  std::wstring output;
  std::vector<ReportedError> errors;
};

// Runs `script` on a new engine on a thread of its own with a native stack
// of `stack` bytes, and waits for it.
Outcome run_script(const wchar_t* script, std::size_t stack = kSmallStack);

// Creates an engine the way the server does; S_OK and the engine, or the failure.
HRESULT create_engine(IActiveScript** out);

std::wstring to_wide(const char* utf8);

// Puts a component library's files (its library names and .clsid files, as
// the build output holds them) into the temporary class registry; false when
// there is no registry or a file is missing.
bool register_component_files(const char* out_dir, std::initializer_list<const char*> names);

}  // namespace engine_host
