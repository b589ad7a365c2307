// The library's entry points: a factory for each of its two classes, reached
// by class identifier only.
#include "components/dictstream/dictionary.h"
#include "components/dictstream/stream.h"
#include "kel/com_guard.h"
#include "kel/unknown_impl.h"

namespace dictstream {

namespace {

template <class T>
class Factory final : public kel::SingleInterface<IClassFactory, IID_IClassFactory> {
public:
  ULONG AddRef() override { return static_cast<ULONG>(g_live.fetch_add(1) + 1); }
  ULONG Release() override { return static_cast<ULONG>(g_live.fetch_sub(1) - 1); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return com_guard([&]() -> HRESULT {
      T* object = new T();
      HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      return hr;
    });
  }
};

Factory<DictionaryObject> g_dictionary_factory;
Factory<StreamObject> g_stream_factory;

}  // namespace
}  // namespace dictstream

extern "C" KEL_API HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  if (!ppv || !riid) return E_POINTER;
  IClassFactory* factory = nullptr;
  if (rclsid && *rclsid == CLSID_DictionaryObject)
    factory = &dictstream::g_dictionary_factory;
  else if (rclsid && *rclsid == CLSID_StreamObject)
    factory = &dictstream::g_stream_factory;
  // The out pointer may hold a class name on entry; it is never read.
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return factory->QueryInterface(*riid, ppv);
}

extern "C" KEL_API HRESULT DllCanUnloadNow() { return dictstream::g_live.load() == 0 ? S_OK : S_FALSE; }
