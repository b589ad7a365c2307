// The library's four entry points and its factories.
#include <cstring>

#include "components/plix/classes.h"

namespace plix {

// Raised and lowered by the factories' AddRef and Release.
std::atomic<int64_t> g_nRefCount{0};

namespace {

// The per-thread object counts alive now, and what ended threads left.
struct ThreadCounts {
  std::mutex mutex;
  std::vector<ThreadObjectCount*> threads;
  int64_t ended = 0;
};
// Never destroyed: threads may end after the library's statics are gone.
ThreadCounts& thread_counts() {
  // Allocated on first use and never freed, so thread-exit destructors can still lock it.
  static auto* counts = new ThreadCounts;
  return *counts;
}

}  // namespace

// Runs on a thread's first call to thread_object_count and registers that thread's counter.
ThreadObjectCount::ThreadObjectCount() {
  ThreadCounts& counts = thread_counts();
  std::lock_guard<std::mutex> lock(counts.mutex);
  counts.threads.push_back(this);
}

ThreadObjectCount::~ThreadObjectCount() {
  ThreadCounts& counts = thread_counts();
  std::lock_guard<std::mutex> lock(counts.mutex);
  // Folding the count in keeps cross-thread pairs balanced. For example, thread A creates 3
  // objects (live 3) and thread B releases them (live −3); the total stays 0 whichever thread ends
  // first.
  counts.ended += live.load(std::memory_order_acquire);
  std::erase(counts.threads, this);
}

int64_t module_reference_count() {
  ThreadCounts& counts = thread_counts();
  int64_t total = 0;
  {
    std::lock_guard<std::mutex> lock(counts.mutex);
    total = counts.ended;
    for (ThreadObjectCount* thread : counts.threads) total += thread->live.load(std::memory_order_acquire);
  }
  // DllCanUnloadNow allows unloading only when this sum is 0.
  return total + g_nRefCount.load();
}

ReportedError& last_reported_error() {
  thread_local ReportedError last;
  return last;
}

// The text is stored per thread before the COM call, so last_reported_error holds it even if
// CreateErrorInfo fails. The code is returned unchanged, which lets callers write `return
// ReportError(...)`.
HRESULT ReportError(HRESULT hr, const wchar_t* source, const wchar_t* description) {
  ReportedError& last = last_reported_error();
  last.source = source ? source : L"";
  last.description = description ? description : L"";
  ICreateErrorInfo* error = nullptr;
  if (FAILED(CreateErrorInfo(&error)) || !error) return hr;
  _bstr_t s(source ? source : L""), d(description ? description : L"");
  error->SetSource(s.GetBSTR());
  error->SetDescription(d.GetBSTR());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(error->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    SetErrorInfo(0, info);
    info->Release();
  }
  error->Release();
  return hr;
}

namespace {

GClassFactory<PlixObject, IPlix, true> g_plix_factory;
GClassFactory<TextTemplatorObject, ITextTemplator, false> g_text_templator_factory;
GClassFactory<UtilityObject, IUtility, false> g_utility_factory;

}  // namespace
}  // namespace plix

extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  return com_guard([&]() -> HRESULT {
    if (!ppv || !riid) return E_POINTER;
    IClassFactory* factory = nullptr;
    // A null rclsid or CLSID_NULL selects the class by name instead.
    if (rclsid && !(*rclsid == CLSID_NULL)) {
      if (*rclsid == plix::CLSID_Plix)
        factory = &plix::g_plix_factory;
      else if (*rclsid == plix::CLSID_TextTemplator)
        factory = &plix::g_text_templator_factory;
      else if (*rclsid == plix::CLSID_Utility)
        factory = &plix::g_utility_factory;
    } else {
      // By name: the class name stands in the out-pointer on entry.
      const wchar_t* name = static_cast<const wchar_t*>(*ppv);
      // A null or empty name selects Plix.
      if (!name || !*name || wcscmp(name, L"Plix") == 0)
        factory = &plix::g_plix_factory;
      else if (wcscmp(name, L"TextTemplator") == 0)
        factory = &plix::g_text_templator_factory;
      else if (wcscmp(name, L"Utility") == 0)
        factory = &plix::g_utility_factory;
    }
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    // The factory's QueryInterface adds a reference to g_nRefCount, which keeps the library loaded
    // while a caller holds the factory.
    return factory->QueryInterface(*riid, ppv);
  });
}

extern "C" KEL_API HRESULT DllCanUnloadNow() { return plix::module_reference_count() == 0 ? S_OK : S_FALSE; }
// Registration and unregistration do nothing and always succeed.
extern "C" KEL_API HRESULT DllRegisterServer() { return S_OK; }
extern "C" KEL_API HRESULT DllUnregisterServer() { return S_OK; }
