// Keeps C++ exceptions inside COM methods and entry points: a body run through
// com_guard turns an escaping exception into an HRESULT (out of memory, the
// code a _com_error carries, or E_FAIL), so none crosses an interface.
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
