// Keeps C++ exceptions inside the engine: every COM method and entry point runs
// its body through com_guard, which turns an escaping exception into an HRESULT.
#pragma once

#include <new>

#include "kel.h"

template <class F>
HRESULT com_guard(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const _com_error& e) {
    return FAILED(e.Error()) ? e.Error() : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
