/*
 * Fetches the current object context's IGetContextProperties, passes it with `object` to `inject`,
 * and releases it afterwards; a null context gives E_FAIL.
 */
#include "components/plix/classes.h"

namespace plix {

HRESULT create_in_context(IUnknown* object, HRESULT (*inject)(IUnknown*, IGetContextProperties*)) {
  IGetContextProperties* context = nullptr;
  HRESULT hr = CoGetObjectContext(&IID_IGetContextProperties, reinterpret_cast<void**>(&context));
  if (FAILED(hr)) return hr;
  if (!context) return E_FAIL;
  hr = inject(object, context);
  context->Release();
  return hr;
}

}  // namespace plix
