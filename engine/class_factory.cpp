// The library's two entry points and its one class factory. The server reaches
// them through the class registry: CoCreateInstance loads this file, asks
// DllGetClassObject for the factory and calls CreateInstance.
#include <atomic>

#include "engine/base/com_guard.h"
#include "engine/corvale.h"
#include "kel/unknown_impl.h"

namespace {

// One static factory for the library's whole life; its count governs nothing.
class CFactory final : public kel::SingleInterface<IClassFactory, IID_IClassFactory> {
public:
  ULONG AddRef() override { return static_cast<ULONG>(m_count.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override { return static_cast<ULONG>(m_count.fetch_sub(1, std::memory_order_relaxed) - 1); }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return com_guard([&]() -> HRESULT {
      Corvale* engine = new Corvale();
      HRESULT hr = engine->QueryInterface(riid, ppv);
      engine->Release();  // the construction reference; destroys the engine when the query failed
      return hr;
    });
  }

  HRESULT LockServer(BOOL lock) override {
    m_count.fetch_add(lock ? 1 : -1, std::memory_order_relaxed);
    return S_OK;
  }

private:
  // Every page worker creates its engines through this one factory.
  std::atomic<int32_t> m_count{0};
};

CFactory g_factory;

}  // namespace

extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  if (!rclsid || (*rclsid != CLSID_Corvale && *rclsid != CLSID_NULL)) {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  if (!ppv) return E_POINTER;
  // A by-name request leaves the class name in *ppv; it is not read.
  *ppv = nullptr;
  if (!riid || (*riid != IID_IUnknown && *riid != IID_IClassFactory)) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(&g_factory);
  g_factory.AddRef();
  return S_OK;
}

extern "C" KEL_API HRESULT DllCanUnloadNow() { return S_FALSE; }
