// Eval, Execute and ExecuteGlobal of the built-in library: the text goes back
// to the processor the library currently works for (its IDispatch members 1,
// 2 and 3), which parses and runs it.
#include "engine/builtins/builtin_args.h"
#include "engine/front/code_entry.h"
#include "engine/builtins/vbscript_library.h"

namespace {

// The argument is read like any value argument (an object gives its default
// value, whose failure is the call's), then converted to text.
HRESULT hand_text_back(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* arg;
  HRESULT hr = args.value(0, &arg);
  if (FAILED(hr)) return hr;
  _variant_t text;
  hr = arg->vt == VT_BSTR ? VariantCopy(&text, arg) : VariantChangeType(&text, arg, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  text.wReserved1 = VTX_NONE;
  if (!call.state.engine) return E_NOTIMPL;
  DISPPARAMS one{&text, nullptr, 1, 0};
  DISPID member = call.id - kFirstTextBuiltin + 1;
  return call.state.engine->Invoke(member, IID_NULL, 0, DISPATCH_METHOD, &one, call.result, call.excep, call.argErr);
}

}  // namespace

HRESULT builtin_eval(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  return bind_builtin<hand_text_back>(lib, id, riid, lcid, flags, params, result, excep, argErr);
}

HRESULT builtin_execute(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  return bind_builtin<hand_text_back>(lib, id, riid, lcid, flags, params, result, excep, argErr);
}

HRESULT builtin_executeglobal(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  return bind_builtin<hand_text_back>(lib, id, riid, lcid, flags, params, result, excep, argErr);
}
