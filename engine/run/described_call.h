// The described Invoke on another library's object, shared by the member
// instruction and the computed expressions' calls.
#pragma once

#include <cstring>

#include "engine/run/err_object.h"
#include "engine/run/processor.h"

// The callee describes its failure in a record of its own, which becomes
// the Err record only when the call fails: an error number left from an
// earlier, resumed error never stands for a new failure. Inline where
// nearly every call on another library's object is made. The caller is the
// interpreter or the runner of the plan: both keep m_run and record_status.
template <class Caller>
[[gnu::always_inline]] inline HRESULT invoke_described(Caller& caller, IDispatch* object, DISPID id, WORD flags,
                                                       DISPPARAMS* params, VARIANT* result) {
  EXCEPINFO described;
  std::memset(&described, 0, sizeof described);
  HRESULT hr;
  try {
    hr = object->Invoke(id, IID_NULL, 0, flags, params, result, &described, &caller.m_run.m_err->m_argErr);
  } catch (...) {
    ExcepinfoClear(&described);
    throw;
  }
  // Nearly every call succeeds and describes nothing: only its status is kept.
  if (SUCCEEDED(hr) && !described.bstrSource && !described.bstrDescription && !described.bstrHelpFile)
    caller.m_run.m_err->m_hr = hr;
  else
    caller.record_status(hr, described);
  return hr;
}
