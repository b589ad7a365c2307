// Eval, Execute and ExecuteGlobal of the built-in library: the text goes back
// to the processor the library currently works for (its IDispatch members 1,
// 2 and 3), which parses and runs it.
#include "engine/quonce.h"

namespace {

// Takes the first script argument, the last element of rgvarg, and hands it as text to member 1, 2
// or 3 of the processor in lib.m_engine.
HRESULT hand_text_back(VBScript& lib, DISPID member, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                       UINT* argErr) {
  VARIANT placeholder;
  VariantInit(&placeholder);
  placeholder.vt = VT_ERROR;
  // Without arguments a VT_ERROR placeholder stands in, and its conversion to text decides the
  // result.
  const VARIANT* arg = (params && params->cArgs && params->rgvarg) ? &params->rgvarg[params->cArgs - 1] : &placeholder;
  // Follows at most 16 levels of by-reference variants; a null link or a 17th level is a type
  // mismatch.
  for (int depth = 0; arg->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16 || !arg->pvarVal) return DISP_E_TYPEMISMATCH;
    arg = arg->pvarVal;
  }
  _variant_t text;
  // A string is copied as it stands; any other value is converted to BSTR, and a conversion
  // failure is returned as it comes.
  HRESULT hr = arg->vt == VT_BSTR ? VariantCopy(&text, arg) : VariantChangeType(&text, arg, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  text.wReserved1 = VTX_NONE;
  // Conversion is checked first, so a bad argument reports its own error even without a processor.
  if (!lib.m_engine) return E_NOTIMPL;
  DISPPARAMS one{&text, nullptr, 1, 0};
  return lib.m_engine->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &one, result, excep, argErr);
}

}  // namespace

HRESULT builtin_eval(VBScript& lib, DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excep, UINT* argErr) {
  return hand_text_back(lib, 1, params, result, excep, argErr);
}

HRESULT builtin_execute(VBScript& lib, DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) {
  return hand_text_back(lib, 2, params, result, excep, argErr);
}

HRESULT builtin_executeglobal(VBScript& lib, DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
  return hand_text_back(lib, 3, params, result, excep, argErr);
}
