// A script engine of another class for the script host's tests, loaded through
// the class registry like the real one. It records every call the host makes
// on it, offers other output wrappers through IScriptWriteSyntax, and runs a
// tiny line language when started:
//   EXPR<text>   Response.Write "text"       (the expression wrapper)
//   BLOCK<n>     Response.WriteBlock n       (the block wrapper)
//   write text   Response.Write "text"
//   end          Response.End
//   fail         reports "fake failure" at this line and fails the start
//   sub name     a procedure the script dispatch answers for
// The test reads the record and sets a step to fail through the exported
// fake_engine_* functions.
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kel.h"

// Exported functions get C linkage and default visibility, so they can be found by their plain
// names in the loaded library.
#define FAKE_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// DllGetClassObject answers only for this class id.
constexpr CLSID kFakeEngineClass = {0x5A1C0E77, 0x3B2D, 0x4F6A, {0x9E, 0x81, 0xC4, 0xD2, 0xB3, 0xA5, 0xF6, 0x01}};

// Guards every g_ value below except g_live, which is atomic.
std::mutex g_mutex;
// One entry per recorded call, "e<engine id> <call>", in call order across all engines.
std::vector<std::string> g_calls;
// Holds the text that fake_engine_log returns; the next call to fake_engine_log rebuilds it.
std::string g_log_text;
std::string g_fail_step;  // the call that answers E_FAIL, e.g. "InitNew"
// Read when IScriptWriteSyntax is queried and set by fake_engine_reset.
bool g_write_syntax = true;
// Numbering restarts at 1 on every reset, so the first engine of a test logs as "e1".
int g_next_engine = 1;
// Counts engines built and not yet destroyed. Reset does not clear it, so an engine left over from
// one test still shows in the next.
std::atomic<int> g_live{0};

// A null string gives an empty string and skips the conversion.
std::string utf8(const wchar_t* text) {
  if (!text) return {};
  _str_t converted(text);
  return converted.c_str();
}

// Strips spaces, tabs and line ends from both ends; an all-blank string gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Upper-case hex with a "0x" prefix; for example, 255 gives "0xFF".
std::string hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The error the engine reports for a "fail" line.
class LineError final : public IActiveScriptError {
public:
  LineError(DWORD cookie, ULONG line, std::string text) : cookie_(cookie), line_(line), text_(std::move(text)) {}
  // Refuses every interface, IUnknown included.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object lives on run's stack only while OnScriptError runs;
  // Release never deletes it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The description and source are new BSTRs; freeing them falls to the caller.
  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    info->scode = static_cast<SCODE>(0x800A01F4);
    info->bstrDescription = SysAllocString(L"fake failure");
    info->bstrSource = SysAllocString(L"FakeScript");
    return S_OK;
  }
  // line is the zero-based index of the line within the text parsed under cookie, and the column
  // is always 0.
  HRESULT GetSourcePosition(DWORD* cookie, ULONG* line, LONG* position) override {
    *cookie = cookie_;
    *line = line_;
    *position = 0;
    return S_OK;
  }
  // Gives the failing line's text untrimmed.
  HRESULT GetSourceLineText(BSTR* text) override {
    *text = _bstr_t(text_.c_str()).Detach();
    return S_OK;
  }

private:
  DWORD cookie_;
  ULONG line_;
  std::string text_;
};

class FakeEngine;

// The engine's global names: the procedures its text declared.
class ScriptDispatch final : public IDispatch {
public:
  // engine_ is a plain back pointer. The engine clears it through detach before it goes, so a host
  // still holding this object gets errors instead of reaching a freed engine.
  explicit ScriptDispatch(FakeEngine* engine) : engine_(engine) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    int left = --refs_;
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;
  void detach() { engine_ = nullptr; }

private:
  // Starts at 1 for the reference the engine keeps in dispatch_.
  std::atomic<int> refs_{1};
  FakeEngine* engine_;
};

class FakeEngine final : public IActiveScript, public IActiveScriptParse, public IScriptWriteSyntax {
public:
  // Each engine takes the next id under the lock.
  FakeEngine() {
    std::lock_guard<std::mutex> lock(g_mutex);
    id_ = g_next_engine++;
    ++g_live;
  }

  // Records the call; true when the test made it fail.
  bool record(const std::string& call, const std::string& step) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string entry = "e";
    entry += std::to_string(id_);
    entry += ' ';
    entry += call;
    g_calls.push_back(std::move(entry));
    // An empty step never matches, so calls recorded with "" are logged but can never be made to
    // fail; a failure step stays in force until the next reset.
    return !step.empty() && step == g_fail_step;
  }

  // Queries for IUnknown and IActiveScript are not recorded. The parse interface can be failed
  // with the step "QueryInterface". The write-syntax query is recorded, but its answer depends
  // only on the flag from fake_engine_reset, read under the lock.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IActiveScript) {
      *ppv = static_cast<IActiveScript*>(this);
    } else if (riid == IID_IActiveScriptParse32) {
      if (record("QueryInterface(IActiveScriptParse)", "QueryInterface")) return E_NOINTERFACE;
      *ppv = static_cast<IActiveScriptParse*>(this);
    } else if (riid == IID_IScriptWriteSyntax) {
      record("QueryInterface(IScriptWriteSyntax)", "");
      bool offered;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        offered = g_write_syntax;
      }
      if (!offered) return E_NOINTERFACE;
      *ppv = static_cast<IScriptWriteSyntax*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // A reference is added only on success.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    int left = --refs_;
    if (left == 0) {
      // Recorded before the delete because record reads id_.
      record("destroyed", "");
      delete this;
    }
    return ULONG(left);
  }

  HRESULT SetScriptSite(IActiveScriptSite* site) override {
    // A failed call keeps the earlier site.
    if (record("SetScriptSite", "SetScriptSite")) return E_FAIL;
    // The new site is referenced before the old one is released, so passing the same site again
    // does not free it.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT GetScriptSite(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE state) override {
    // The state is logged as its number. The failure step is "Start" for SCRIPTSTATE_STARTED and
    // "Reset" for every other state, and only a start runs the parsed lines.
    if (record("SetScriptState(" + std::to_string(int(state)) + ")",
               state == SCRIPTSTATE_STARTED ? "Start" : "Reset"))
      return E_FAIL;
    if (state == SCRIPTSTATE_STARTED) return run();
    return S_OK;
  }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return E_NOTIMPL; }
  // Drops the dispatch and the site but keeps the parsed lines; the destructor then finds both
  // pointers null.
  HRESULT Close() override {
    record("Close", "");
    if (dispatch_) {
      dispatch_->detach();
      dispatch_->Release();
      dispatch_ = nullptr;
    }
    if (site_) site_->Release();
    site_ = nullptr;
    return S_OK;
  }
  HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
    std::string item = utf8(name);
    // The failure step includes the item's name, e.g. "AddNamedItem:Response", so a single named
    // item can be failed alone.
    if (record("AddNamedItem(" + item + "," + hex(flags) + ")", "AddNamedItem:" + item)) return E_FAIL;
    return S_OK;
  }
  HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // One ScriptDispatch is made on first use and shared by later calls. Each call adds a reference
  // for the caller, and name is only logged.
  HRESULT GetScriptDispatch(LPCOLESTR name, IDispatch** out) override {
    record(name ? "GetScriptDispatch(" + utf8(name) + ")" : "GetScriptDispatch", "");
    if (!dispatch_) dispatch_ = new ScriptDispatch(this);
    dispatch_->AddRef();
    *out = dispatch_;
    return S_OK;
  }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return E_NOTIMPL; }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return E_NOTIMPL; }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) override { return E_NOTIMPL; }
  // Only recorded; a running script is not stopped.
  HRESULT InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) override {
    record("InterruptScriptThread", "");
    return S_OK;
  }
  HRESULT Clone(IActiveScript**) override { return E_NOTIMPL; }

  HRESULT InitNew() override { return record("InitNew", "InitNew") ? E_FAIL : S_OK; }
  HRESULT AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD_PTR, ULONG, DWORD,
                       BSTR*, EXCEPINFO*) override {
    return E_NOTIMPL;
  }
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR item, IUnknown*, LPCOLESTR delimiter, DWORD_PTR cookie,
                          ULONG first_line, DWORD flags, VARIANT*, EXCEPINFO* info) override {
    // The log line carries the cookie, the first line, the flags in hex, whether an item was
    // named, and the delimiter.
    std::string call = "ParseScriptText(cookie=" + std::to_string(cookie) + ",line=" + std::to_string(first_line) +
                       ",flags=" + hex(flags) + (item ? ",item" : "") + ",delimiter=" + utf8(delimiter) + ")";
    if (record(call, "ParseScriptText")) {
      if (info) info->bstrDescription = SysAllocString(L"fake parse refused");
      return E_FAIL;
    }
    std::string text = utf8(code);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines_.push_back({text.substr(start, end - start), DWORD(cookie), ULONG(lines_in_cookie(cookie))});
      start = end + 1;
    }
    return S_OK;
  }

  // These prefixes and suffixes are what run recognises, so text the host wraps with them is
  // executed as writes.
  HRESULT GetExpressionWrappers(BSTR* prefix, BSTR* suffix) override {
    record("GetExpressionWrappers", "");
    *prefix = SysAllocString(L"EXPR<");
    *suffix = SysAllocString(L">");
    return S_OK;
  }
  HRESULT GetBlockWrappers(BSTR* prefix, BSTR* suffix) override {
    record("GetBlockWrappers", "");
    *prefix = SysAllocString(L"BLOCK<");
    *suffix = SysAllocString(L">");
    return S_OK;
  }

  // Requires an exact match on the trimmed line "sub <name>", case included, across every text
  // parsed so far.
  bool has_procedure(const std::string& name) const {
    for (const Line& line : lines_)
      if (trim(line.text) == "sub " + name) return true;
    return false;
  }

private:
  struct Line {
    std::string text;
    DWORD cookie;
    ULONG index;  // within the text of its cookie
  };

  // Private, so only Release can destroy an engine. It releases the site and the dispatch if Close
  // was never called.
  ~FakeEngine() {
    if (site_) site_->Release();
    if (dispatch_) {
      dispatch_->detach();
      dispatch_->Release();
    }
    --g_live;
  }

  // Counted before a line is appended, this gives that line's zero-based index within its cookie.
  size_t lines_in_cookie(DWORD_PTR cookie) const {
    size_t n = 0;
    for (const Line& line : lines_)
      if (line.cookie == cookie) ++n;
    return n;
  }

  // Calls a member of the site's Response with one argument.
  HRESULT response_call(const wchar_t* member, VARIANT argument) {
    // Gets Response from the site as an IUnknown, asks it for IDispatch, looks member up by name
    // and calls it as a method with the one argument. A missing site, item or interface gives
    // E_FAIL; failures of the name lookup or the call come back as they are.
    IUnknown* unknown = nullptr;
    if (!site_ || FAILED(site_->GetItemInfo(L"Response", SCRIPTINFO_IUNKNOWN, &unknown, nullptr)) || !unknown)
      return E_FAIL;
    IDispatch* response = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&response));
    unknown->Release();
    if (FAILED(hr) || !response) return E_FAIL;
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = 0;
    hr = response->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (SUCCEEDED(hr)) {
      // The argument is only borrowed and is not cleared here.
      DISPPARAMS params{&argument, nullptr, 1, 0};
      hr = response->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    response->Release();
    return hr;
  }

  HRESULT write(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    // wide owns the BSTR and outlives response_call, so the VARIANT only borrows it and must not
    // be cleared.
    _bstr_t wide(text.c_str());
    v.vt = VT_BSTR;
    v.bstrVal = wide.GetBSTR();
    return response_call(L"Write", v);
  }

  // Lines run in parse order, and the first failing call stops the run with its result. Blank
  // lines, "sub" lines and anything unrecognised do nothing.
  HRESULT run() {
    for (const Line& line : lines_) {
      std::string text = trim(line.text);
      HRESULT hr = S_OK;
      if (text.rfind("EXPR<", 0) == 0 && text.back() == '>') {
        // "EXPR<hi>" has 8 characters, so substr(5, 2) gives "hi".
        hr = write(text.substr(5, text.size() - 6));
      } else if (text.rfind("BLOCK<", 0) == 0 && text.back() == '>') {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        // "BLOCK<3>" gives substr(6, 1), which is "3", passed as a 4-byte integer.
        v.lVal = std::stoi(text.substr(6, text.size() - 7));
        hr = response_call(L"WriteBlock", v);
      } else if (text.rfind("write ", 0) == 0) {
        hr = write(text.substr(6));
      } else if (text == "end") {
        // End gets one empty argument.
        VARIANT none;
        VariantInit(&none);
        hr = response_call(L"End", none);
      } else if (text == "fail") {
        // The error goes to the site first; then DISP_E_EXCEPTION ends the run, so no later line
        // executes.
        LineError error(line.cookie, line.index, line.text);
        if (site_) site_->OnScriptError(&error);
        return DISP_E_EXCEPTION;
      }
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  std::atomic<int> refs_{1};
  int id_ = 0;
  IActiveScriptSite* site_ = nullptr;
  ScriptDispatch* dispatch_ = nullptr;
  std::vector<Line> lines_;
};

// Only IUnknown and IDispatch are offered.
HRESULT ScriptDispatch::QueryInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
  *ppv = this;
  AddRef();
  return S_OK;
}

HRESULT ScriptDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // After detach, or when more than one name is asked for, every name is unknown; only the first
  // name is looked up.
  if (!engine_ || count != 1) return DISP_E_UNKNOWNNAME;
  std::string name = utf8(names[0]);
  engine_->record("GetIDsOfNames(" + name + ")", "");
  if (!engine_->has_procedure(name)) return DISP_E_UNKNOWNNAME;
  // Every declared procedure gets the same id, 1.
  ids[0] = 1;
  return S_OK;
}

// Records the id and succeeds without running anything.
HRESULT ScriptDispatch::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  if (!engine_) return E_UNEXPECTED;
  engine_->record("Invoke(" + std::to_string(id) + ")", "");
  return S_OK;
}

class Factory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    int left = --refs_;
    if (left == 0) delete this;
    return ULONG(left);
  }
  // Aggregation is refused.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    FakeEngine* engine = new (std::nothrow) FakeEngine;
    if (!engine) return E_OUTOFMEMORY;
    // The engine starts with one reference. Once the query has given the caller its own reference,
    // that first one is released. A failed query therefore destroys the engine, and the log shows
    // "created" then "destroyed".
    engine->record("created", "");
    HRESULT hr = engine->QueryInterface(riid, out);
    engine->Release();
    return hr;
  }
  // Ignored.
  HRESULT LockServer(BOOL) override { return S_OK; }

private:
  std::atomic<int> refs_{1};
};

}  // namespace

FAKE_ENGINE_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** out) {
  if (!clsid || !iid || !out) return E_INVALIDARG;
  if (*clsid != kFakeEngineClass) return CLASS_E_CLASSNOTAVAILABLE;
  if (*iid != IID_IClassFactory) return E_NOINTERFACE;
  // The new factory's single reference goes to the caller.
  Factory* factory = new (std::nothrow) Factory;
  if (!factory) return E_OUTOFMEMORY;
  *out = static_cast<IClassFactory*>(factory);
  return S_OK;
}

// Only engines are counted; live factories do not keep the library loaded.
FAKE_ENGINE_EXPORT HRESULT DllCanUnloadNow() { return g_live == 0 ? S_OK : S_FALSE; }

// Clears the record; `fail_step` names the call that fails from now on ("" for
// none); `write_syntax` says whether IScriptWriteSyntax is offered.
FAKE_ENGINE_EXPORT void fake_engine_reset(const char* fail_step, int write_syntax) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_fail_step = fail_step ? fail_step : "";
  g_write_syntax = write_syntax != 0;
  g_next_engine = 1;
}

// The calls since the last reset, one a line: "e<engine> <call>".
FAKE_ENGINE_EXPORT const char* fake_engine_log() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log_text.clear();
  for (const std::string& call : g_calls) g_log_text += call + "\n";
  return g_log_text.c_str();
}

// Engines not yet destroyed.
FAKE_ENGINE_EXPORT int fake_engine_live() { return g_live.load(); }
