// Entering the calling thread's COM apartment for the length of a run.
#pragma once

#include <memory>
#include <string>

#include "kel.h"

namespace ombrisa {

constexpr HRESULT kRpcChangedMode = HRESULT(0x80010106);

// Owes one CoUninitialize when its CoInitializeEx returned S_OK; a thread
// that was already inside (S_FALSE) or in another mode owes nothing.
struct ApartmentHolder {
  HRESULT hr = E_FAIL;
  bool initialized = false;
  ~ApartmentHolder() {
    if (initialized) CoUninitialize();
  }
};

using ApartmentHandle = std::unique_ptr<ApartmentHolder>;

// Makes sure the handle holds a holder. False with "CoInitializeEx failed
// hr=..." when the thread could not enter (the holder stays, owing nothing).
bool enter_apartment(ApartmentHandle& handle, std::string& error);
inline void release_apartment(ApartmentHandle& handle) { handle.reset(); }

}  // namespace ombrisa
