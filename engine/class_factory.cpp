// The library's two entry points and its class factories: the engine's, and
// the RegExp's, which the engine library serves under its own class
// identifier. The server reaches them through the class registry:
// CoCreateInstance loads this file, asks DllGetClassObject for the factory
// and calls CreateInstance.
#include <atomic>

#include "engine/base/com_guard.h"
#include "engine/builtins/regexp_objects.h"
#include "engine/corvale.h"
#include "kel/unknown_impl.h"

namespace {

HRESULT create_engine(REFIID riid, void** ppv) {
  Corvale* engine = new Corvale();
  HRESULT hr = engine->QueryInterface(riid, ppv);
  engine->Release();  // the construction reference; destroys the engine when the query failed
  return hr;
}

// One static factory per class for the library's whole life; its count
// governs nothing.
template <HRESULT (*Create)(REFIID, void**)>
class CFactory final : public kel::SingleInterface<IClassFactory, IID_IClassFactory> {
public:
  ULONG AddRef() override { return static_cast<ULONG>(m_count.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override { return static_cast<ULONG>(m_count.fetch_sub(1, std::memory_order_relaxed) - 1); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return com_guard([&]() -> HRESULT { return Create(riid, ppv); });
  }

  HRESULT LockServer(BOOL lock) override {
    m_count.fetch_add(lock ? 1 : -1, std::memory_order_relaxed);
    return S_OK;
  }

private:
  // Every page worker creates its engines through the one engine factory.
  std::atomic<int32_t> m_count{0};
};

CFactory<create_engine> g_factory;
CFactory<regexp::create_regexp> g_regexp_factory;

}  // namespace

extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  IClassFactory* factory = nullptr;
  if (rclsid && (*rclsid == CLSID_Corvale || *rclsid == CLSID_NULL))
    factory = &g_factory;
  else if (rclsid && *rclsid == regexp::CLSID_RegExp)
    factory = &g_regexp_factory;
  if (!factory) {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (!ppv) return E_POINTER;
  // A by-name request leaves the class name in *ppv; it is not read.
  *ppv = nullptr;
  if (!riid || (*riid != IID_IUnknown && *riid != IID_IClassFactory)) return E_NOINTERFACE;
  *ppv = factory;
  factory->AddRef();
  return S_OK;
}

extern "C" KEL_API HRESULT DllCanUnloadNow() { return S_FALSE; }
