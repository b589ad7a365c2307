// EXCEPINFO helpers: the record owns its three strings.
#include <cstring>

#include "kel.h"

namespace {

void free_strings(EXCEPINFO* info) {
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
}

}  // namespace

extern "C" {

void ExcepinfoInit(EXCEPINFO* info) {
  if (info) std::memset(info, 0, sizeof(EXCEPINFO));
}

HRESULT ExcepinfoCopy(EXCEPINFO* dest, const EXCEPINFO* src) {
  if (!dest) return E_INVALIDARG;
  if (dest == src) return S_OK;
  EXCEPINFO copy;
  std::memset(&copy, 0, sizeof copy);
  if (src) {
    copy.wCode = src->wCode;
    copy.wReserved = src->wReserved;
    copy.dwHelpContext = src->dwHelpContext;
    copy.pvReserved = src->pvReserved;
    copy.pfnDeferredFillIn = src->pfnDeferredFillIn;
    copy.scode = src->scode;
    // Copied before the destination lets go of its own strings, in case the
    // two records share one.
    copy.bstrSource = SysAllocString(src->bstrSource);
    copy.bstrDescription = SysAllocString(src->bstrDescription);
    copy.bstrHelpFile = SysAllocString(src->bstrHelpFile);
  }
  free_strings(dest);
  std::memcpy(dest, &copy, sizeof copy);
  return S_OK;
}

HRESULT ExcepinfoClear(EXCEPINFO* info) {
  if (!info) return S_OK;
  free_strings(info);
  std::memset(info, 0, sizeof(EXCEPINFO));
  return S_OK;
}

}  // extern "C"
