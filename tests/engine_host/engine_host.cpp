/*
 * Hosts the script engine for the tests. A global environment builds a private class registry
 * before any test runs. An `out` dispatch object gathers the text that scripts write. A site hands
 * out named items and records each script error. An Engine wrapper creates the engine, parses text
 * into it and starts it. Calls from a script to `out` arrive through GetIDsOfNames and Invoke,
 * which append to its text. Errors arrive through OnScriptError and are pushed onto `errors`,
 * where the tests read them. `run_script` runs one whole engine lifetime on a thread with a chosen
 * stack size.
 */
#include "engine_host/engine_host.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace engine_host {

namespace {

namespace fs = std::filesystem;

// These are the member numbers of `out`. GetIDsOfNames hands them out and Invoke switches on them,
// so the two must stay in step.
constexpr DISPID kWrite = 1;
constexpr DISPID kValue = 2;
constexpr DISPID kCount = 3;
constexpr DISPID kKeep = 4;
constexpr DISPID kFail = 5;

// A class registry of its own for the test run: the engine library's .clsid
// files from the build (the engine's and its RegExp's) and the library under
// each of its class identifiers' file names.
class TemporaryRegistry : public testing::Environment {
public:
  // Makes a unique folder with mkdtemp and links the engine library into it under its own file
  // name. It then copies the engine's .clsid files out of the build folder. Any entry there whose
  // name begins with '{' and that links to the library's file name gets a matching link to the
  // library.
  void SetUp() override {
    char pattern[] = "/tmp/engine_host_registry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::path library(ENGINE_LIBRARY_FILE);
    fs::create_symlink(fs::absolute(library), folder_ / library.filename());
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ENGINE_CLSID_FILE).parent_path())) {
      const std::string name = entry.path().filename().string();
      const bool engine_class = name.rfind("VBSCRIPT", 0) == 0 || name.rfind("CORVALE", 0) == 0;
      if (engine_class && entry.path().extension() == ".clsid") fs::copy_file(entry.path(), folder_ / name);
      if (entry.is_symlink() && fs::read_symlink(entry.path()) == library.filename() && name[0] == '{')
        fs::create_symlink(fs::absolute(library), folder_ / name);
    }
    // REGISTRY is overwritten with the new folder. Because the environment's SetUp runs before any
    // test, every Engine, and `register_component_files`, sees this folder.
    setenv("REGISTRY", (folder_.string() + "/").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps teardown from throwing when the folder cannot be removed.
    fs::remove_all(folder_, ignored);
  }

private:
  fs::path folder_;
};

// The environment is registered during static initialisation, and gtest then owns it.
[[maybe_unused]] testing::Environment* const g_registry = testing::AddGlobalTestEnvironment(new TemporaryRegistry);

// Script arguments can arrive as references to variants. This walks any chain of them down to the
// value itself, and a null pointer stays null.
const VARIANT* followed(const VARIANT* v) {
  while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  return v;
}

// Converts a value through VariantChangeType to a BSTR; for example, a 4-byte integer 42 gives
// "42". A value that does not convert is written as "<?>", and a null BSTR reads as empty.
std::wstring text_of(const VARIANT* v) {
  v = followed(v);
  if (!v) return L"";
  VARIANT s;
  VariantInit(&s);
  if (FAILED(VariantChangeType(&s, v, 0, VT_BSTR))) return L"<?>";
  std::wstring text = s.bstrVal ? std::wstring(s.bstrVal, SysStringLen(s.bstrVal)) : L"";
  VariantClear(&s);
  return text;
}

}  // namespace

// Links each named file from `out_dir` into the registry folder. Names already present are
// skipped, so calling it again does no harm. It returns false when REGISTRY is unset or when any
// link fails.
bool register_component_files(const char* out_dir, std::initializer_list<const char*> names) {
  const char* registry = getenv("REGISTRY");
  if (!registry) return false;
  fs::path folder(registry), out(out_dir);
  for (const char* name : names) {
    std::error_code error;
    if (fs::exists(folder / name)) continue;
    fs::create_symlink(fs::canonical(out / name, error), folder / name, error);
    if (error) return false;
  }
  return true;
}

// Each byte becomes one wide character of the same value; going through unsigned char keeps bytes
// above 127 from turning negative.
std::wstring to_wide(const char* utf8) {
  std::wstring out;
  for (const char* p = utf8; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// ---------------------------------------------------------------------------
// OutputItem
// ---------------------------------------------------------------------------

HRESULT OutputItem::QueryInterface(REFIID riid, void** ppv) {
  // Only IUnknown and IDispatch are answered, and a successful answer adds a reference.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
  *ppv = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

// The object deletes itself when the count reaches zero and returns the count that is left.
ULONG OutputItem::Release() {
  int left = --m_ref;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT OutputItem::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  // Only the first name is resolved, after lowercasing, so "Write" and "WRITE" both give kWrite.
  // Ids for named arguments are never filled in.
  static const std::map<std::wstring, DISPID> members = {
      {L"write", kWrite}, {L"value", kValue}, {L"count", kCount}, {L"keep", kKeep}, {L"fail", kFail}};
  std::wstring name = names[0];
  for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  auto it = members.find(name);
  if (it == members.end()) return DISP_E_UNKNOWNNAME;
  ids[0] = it->second;
  return S_OK;
}

HRESULT OutputItem::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excep, UINT*) {
  UINT argc = params ? params->cArgs : 0;
  switch (id) {
    case kWrite:
      // rgvarg holds arguments last-first, so walking from the top index down appends them in
      // script order. For example, `out.Write a, b` writes a and then b.
      for (UINT i = argc; i-- > 0;) text += text_of(&params->rgvarg[i]);
      if (result) VariantInit(result);
      return S_OK;
    case kValue:
      // On a put, rgvarg[0] holds the assigned value and any index arguments are ignored, so
      // `out.Value(1) = x` stores x. VariantCopyInd stores the value itself, not a reference to
      // it.
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (argc < 1) return DISP_E_BADPARAMCOUNT;
        return VariantCopyInd(&value, &params->rgvarg[0]);
      }
      if (result) return VariantCopy(result, &value);
      return S_OK;
    // Returns the number of wide characters written so far, as an 8-byte integer.
    case kCount:
      if (result) {
        VariantInit(result);
        result->vt = VT_I8;
        result->llVal = static_cast<long long>(text.size());
      }
      return S_OK;
    // Holds one reference to the last object passed in. The previous object is released before the
    // new one is taken, and any non-object argument gives a type mismatch.
    case kKeep: {
      if (argc < 1) return DISP_E_BADPARAMCOUNT;
      const VARIANT* v = followed(&params->rgvarg[0]);
      if (!v || v->vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      if (kept) kept->Release();
      kept = v->pdispVal;
      if (kept) kept->AddRef();
      return S_OK;
    }
    case kFail:
      // Fails the way a component describes its own error: no number, a text.
      if (excep) {
        ExcepinfoClear(excep);
        excep->bstrSource = SysAllocString(L"Out");
        excep->bstrDescription = SysAllocString(L"boom");
      }
      // No error number is set; the caller only receives the source "Out" and the description
      // "boom".
      return DISP_E_EXCEPTION;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---------------------------------------------------------------------------
// TestSite
// ---------------------------------------------------------------------------

TestSite::TestSite() : out(new OutputItem) {}
// Drops `out` and each reference that `add_item` took.
TestSite::~TestSite() {
  out->Release();
  for (auto& item : items) item.second->Release();
}

HRESULT TestSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only IUnknown and the script-site interface are answered.
  if (riid != IID_IUnknown && riid != IID_IActiveScriptSite) return E_NOINTERFACE;
  *ppv = static_cast<IActiveScriptSite*>(this);
  AddRef();
  return S_OK;
}

ULONG TestSite::Release() {
  int left = --m_ref;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT TestSite::GetLCID(LCID* lcid) {
  if (lcid) *lcid = 0;
  return S_OK;
}

// "out" is matched first, ignoring case, so an added item named out is never returned. Other names
// are looked up lowercased in the map that `add_item` fills. An item is handed out, with a
// reference added, only when SCRIPTINFO_IUNKNOWN is asked for; type info is always null.
HRESULT TestSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) {
  if (item) *item = nullptr;
  if (info) *info = nullptr;
  if (!name) return static_cast<HRESULT>(0x8002802Bu);  // element not found
  IUnknown* found = nullptr;
  if (wcscasecmp(name, L"out") == 0) {
    found = out;
  } else {
    std::wstring lower(name);
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    auto it = items.find(lower);
    if (it == items.end()) return static_cast<HRESULT>(0x8002802Bu);
    found = it->second;
  }
  if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
    found->AddRef();
    *item = found;
  }
  return S_OK;
}

// Copies the exception text, context, line and source line into one ReportedError and appends it
// to `errors`. The character position is read but not kept.
HRESULT TestSite::OnScriptError(IActiveScriptError* error) {
  ReportedError r;
  EXCEPINFO info{};
  if (SUCCEEDED(error->GetExceptionInfo(&info))) {
    r.wCode = info.wCode;
    r.scode = info.scode;
    if (info.bstrSource) r.source = info.bstrSource;
    if (info.bstrDescription) r.description = info.bstrDescription;
    ExcepinfoClear(&info);
  }
  LONG position = 0;
  error->GetSourcePosition(&r.context, &r.line, &position);
  BSTR line = nullptr;
  if (SUCCEEDED(error->GetSourceLineText(&line)) && line) {
    r.lineText = line;
    SysFreeString(line);
  }
  errors.push_back(r);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Engine
// ---------------------------------------------------------------------------

HRESULT create_engine(IActiveScript** out) {
  *out = nullptr;
  CLSID clsid{};
  // The ProgID is resolved through the registry that the environment built, and the engine is then
  // created in-process.
  HRESULT hr = CLSIDFromProgID(L"VBScript", &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IActiveScript, reinterpret_cast<void**>(out));
}

// If creation fails, `script`, `parser` and `site` stay null. Otherwise the site is attached and
// "out" is registered as a visible item, which the site's GetItemInfo then supplies.
Engine::Engine() {
  HRESULT hr = create_engine(&script);
  EXPECT_EQ(hr, S_OK);
  if (FAILED(hr) || !script) return;
  script->QueryInterface(IID_IActiveScriptParse64, reinterpret_cast<void**>(&parser));
  site = new TestSite;
  script->SetScriptSite(site);
  script->AddNamedItem(L"out", SCRIPTITEM_ISVISIBLE);
}

// The engine is closed and released before the site, and the site is released last.
Engine::~Engine() {
  if (script) {
    script->Close();
    script->Release();
  }
  if (parser) parser->Release();
  if (site) site->Release();
}

// The key is lowercased to match GetItemInfo, and a reference is added before the object is
// stored. Reusing a name releases the old object. For example, add_item("Db", x) followed by
// add_item("DB", y) leaves y under "db".
HRESULT Engine::add_item(const std::wstring& name, IUnknown* item) {
  if (!script || !site || !item) return E_UNEXPECTED;
  std::wstring lower(name);
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  item->AddRef();
  auto [it, added] = site->items.emplace(lower, item);
  if (!added) {
    it->second->Release();
    it->second = item;
  }
  return script->AddNamedItem(name.c_str(), SCRIPTITEM_ISVISIBLE);
}

HRESULT Engine::parse(const std::wstring& text, DWORD_PTR cookie, ULONG startingLine, EXCEPINFO* excep) {
  if (!parser) return E_UNEXPECTED;
  // Passes the cookie and starting line through; no item name is given.
  return parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, cookie, startingLine, 0, nullptr, excep);
}

// A failed parse is returned without starting the engine.
HRESULT Engine::run(const std::wstring& text) {
  HRESULT hr = parse(text);
  if (FAILED(hr)) return hr;
  return start();
}

// Runs a whole engine lifetime on a new thread that has exactly `stack` bytes of stack. The body
// writes into `outcome` by reference, and the thread is joined before returning. If the thread
// cannot be created, a failure is recorded and `outcome` keeps its defaults.
Outcome run_script(const wchar_t* script, std::size_t stack) {
  Outcome outcome;
  auto body = [&] {
    Engine engine;
    outcome.hr = engine.run(script);
    outcome.output = engine.output();
    outcome.errors = engine.site->errors;
  };
  using Body = decltype(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  // A lambda with no captures converts to the plain function pointer that pthread_create needs,
  // and the body comes in through its argument.
  auto entry = [](void* arg) -> void* {
    (*static_cast<Body*>(arg))();
    return nullptr;
  };
  int created = pthread_create(&thread, &attr, entry, &body);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(created, 0);
  if (created == 0) pthread_join(thread, nullptr);
  return outcome;
}

// Resolves `name` on the engine's global dispatch and invokes it. Arguments are reversed because
// DISPPARAMS expects the last one first; for example, {1, 2} becomes rgvarg {2, 1}. A property put
// names its single argument DISPID_PROPERTYPUT.
HRESULT Engine::call(const wchar_t* name, std::vector<_variant_t> args, VARIANT* result, EXCEPINFO* excep,
                     WORD flags) {
  if (!script) return E_UNEXPECTED;
  IDispatch* dispatch = nullptr;
  HRESULT hr = script->GetScriptDispatch(nullptr, &dispatch);
  if (FAILED(hr)) return hr;
  std::wstring copy(name);
  LPOLESTR names[] = {copy.data()};
  DISPID id = 0;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (SUCCEEDED(hr)) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    hr = dispatch->Invoke(id, IID_NULL, 0, flags, &params, result, excep, nullptr);
  }
  // The global dispatch is released whether or not the name resolved.
  dispatch->Release();
  return hr;
}

}  // namespace engine_host
