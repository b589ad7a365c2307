#include "components/plix/dictionary_factory.h"

#include <mutex>

namespace plix {

namespace {

using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);

// Libraries stay loaded and their factories are static objects, so a factory
// once found stays valid. A failed lookup is not kept: the next call retries.
IClassFactory* dictionary_factory() {
  static std::mutex mutex;
  static IClassFactory* factory = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (factory) return factory;
  HMODULE library = LoadLibraryW(L"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}");
  auto entry = reinterpret_cast<GetClassObject>(GetProcAddress(library, "DllGetClassObject"));
  IClassFactory* found = nullptr;
  if (entry && SUCCEEDED(entry(&CLSID_DictionaryObject, &IID_IClassFactory, reinterpret_cast<void**>(&found))))
    factory = found;
  return factory;
}

}  // namespace

HRESULT create_dictionary(IDictionaryObject** out) {
  *out = nullptr;
  IClassFactory* factory = dictionary_factory();
  if (!factory)
    return CoCreateInstance(&CLSID_DictionaryObject, nullptr, 5, &IID_IDictionaryObject,
                            reinterpret_cast<void**>(out));
  return factory->CreateInstance(nullptr, IID_IDictionaryObject, reinterpret_cast<void**>(out));
}

}  // namespace plix
