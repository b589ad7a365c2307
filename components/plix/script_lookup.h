// How Plix finds and calls members of the script objects it was given:
// through IDispatch only, with IID_NULL and LCID 0x800.
#pragma once

#include <string>
#include <vector>

#include "kel.h"
#include "kel/run_memory.h"

namespace plix {

inline constexpr LCID kScriptLcid = 0x800;

// The script objects given to a page controller or a templator, in the
// order added (a page may add without end: they count against its run).
using ScriptItems = std::vector<IDispatch*, kel::RunAllocator<IDispatch*>>;

// Adds `script` with a reference of the list's own, taken only once there is
// room for it (std::bad_alloc past the run's budget, nothing changed). The
// room doubles, so that a page adding without end costs linear time.
void keep_script(ScriptItems& scripts, IDispatch* script);

// Asks the scripts, from the last added to the first, for the DISPID of
// `name`; the first that knows it answers (`which` gets no reference). When
// none does, the failure of the last one asked (the first added) is returned,
// DISP_E_UNKNOWNNAME when there are no scripts.
HRESULT find_script_member(const ScriptItems& scripts, const wchar_t* name, IDispatch** which, DISPID* id);

// Calls a script member as a method with two arguments, in script order:
// `self` as VT_DISPATCH and a reference to an array (lower bound 0) holding
// `params` as texts.
HRESULT call_with_parameters(IDispatch* script, DISPID id, IDispatch* self, const std::vector<std::wstring>& params,
                             VARIANT* result);

// Reads a script member as a property: a property get without arguments.
HRESULT read_script_property(IDispatch* script, DISPID id, VARIANT* result);

}  // namespace plix
