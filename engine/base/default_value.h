// The value an object stands for where a value is needed: its default value.
#pragma once

#include "kel.h"

// Reads `object`'s default value (DISPID 0 as a property get without
// arguments) into the empty `out`; `context` is the caller's own.
using DefaultValueGetter = HRESULT (*)(void* context, IDispatch* object, VARIANT* out);

// The getter that invokes the object directly. `context` is null or the
// EXCEPINFO that receives the object's description of a failure (emptied
// before each call).
HRESULT invoke_default_value(void* context, IDispatch* object, VARIANT* out);

// True for a value that has a default value to ask for: a non-null
// VT_DISPATCH, or a VT_UNKNOWN (which stands for its IDispatch, if any).
inline bool may_have_default_value(const VARIANT& v) noexcept {
  return (v.vt == VT_DISPATCH && v.pdispVal) || (v.vt == VT_UNKNOWN && v.punkVal);
}

// Replaces an object by its default value, again while that value is an
// object (at most 16 times); a reference in a value is replaced by what it
// refers to, and an integer narrower than VT_I8 stays as it is. S_FALSE, with
// `out` untouched, when `v` is no object (or a VT_UNKNOWN without IDispatch);
// otherwise the getter's failure, or S_OK with the value in `out`.
HRESULT default_value_of(const VARIANT& v, _variant_t* out, DefaultValueGetter get, void* context);
