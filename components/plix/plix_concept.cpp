/*
 * Implements the script-member helpers and the event cycle of CPlixConcept. Each step of
 * RunProcessCycle fires a script handler by name: FireEventHandler finds it with FindScriptMember
 * across the added scripts and calls it through call_script_method with the owner and an empty
 * value, and the handler's answer becomes the step's flag. The steps run in a fixed order:
 * StartProcess, then, if it agreed, the command steps and the draw steps, and EndProcess last.
 * ScriptMemberRef holds one reference to the found script until it is cleared.
 */
#include "components/plix/plix_concept.h"

#include "components/plix/framework.h"
#include "components/plix/script_lookup.h"

namespace plix {

// Resetting script to null and id to -1 lets clear run again, as the destructor does, without a
// second Release.
void ScriptMemberRef::clear() {
  VariantClear(&result);
  if (script) script->Release();
  script = nullptr;
  id = -1;
}

void ScriptList::add(IDispatch* script) { keep_script(items_, script); }

// Swapping first empties items_ before any Release runs, so the list never holds a pointer that is
// being released.
void ScriptList::clear() {
  ScriptItems items;
  items.swap(items_);
  for (IDispatch* s : items) s->Release();
}

HRESULT FindScriptMember(const ScriptList& scripts, const wchar_t* name, ScriptMemberRef& ref) {
  IDispatch* which = nullptr;
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = find_script_member(scripts.items(), name, &which, &id);
  if (FAILED(hr)) return hr;
  // The AddRef comes before ref.clear() because the found script may be the one ref already holds,
  // and clearing first could drop its last reference.
  which->AddRef();
  ref.clear();
  ref.script = which;
  ref.id = id;
  return S_OK;
}

HRESULT AssignScriptMember(ScriptMemberRef& ref, VARIANT* value) {
  DISPID named = DISPID_PROPERTYPUT;
  // A property put needs one named argument with DISPID_PROPERTYPUT: one argument in all, and that
  // one named.
  DISPPARAMS params{value, &named, 1, 1};
  HRESULT hr = ref.script->Invoke(ref.id, IID_NULL, kScriptLcid, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                                  nullptr);
  // Any success code is turned into S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT call_script_method(IDispatch* script, DISPID id, IDispatch* owner, VARIANT* second, VARIANT* result) {
  // IDispatch takes arguments in reverse order, so args[1] is the script's first argument (the
  // owner) and args[0] its second.
  VARIANT args[2];
  args[0] = *second;  // a bitwise view: the caller keeps ownership
  VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  // No AddRef is taken and args is never cleared, so the owner's count stays unchanged.
  args[1].pdispVal = owner;
  DISPPARAMS params{args, nullptr, 2, 0};
  return script->Invoke(id, IID_NULL, kScriptLcid, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

HRESULT CPlixConcept::FireEventHandler(const std::wstring& name, bool& found, bool& yes) {
  found = false;
  yes = true;
  // With no scripts, this counts as no handler: found stays false and yes stays true.
  if (scripts.empty()) return S_OK;
  ScriptMemberRef ref;
  HRESULT hr = FindScriptMember(scripts, name.c_str(), ref);
  // An unknown name means no handler; it is not an error. Any other lookup failure goes to the
  // caller.
  if (hr == DISP_E_UNKNOWNNAME) return S_OK;
  if (FAILED(hr)) return hr;
  found = true;
  VARIANT empty;
  VariantInit(&empty);
  hr = call_script_method(ref.script, ref.id, owner, &empty, &ref.result);
  if (FAILED(hr)) return hr;
  // The answer stays in ref.result until ref's destructor clears it.
  yes = answer_is_yes(ref.result);
  return S_OK;
}

HRESULT CPlixConcept::FireFixedEvent(const std::wstring& name, uint8_t* flag) {
  bool found, yes;
  HRESULT hr = FireEventHandler(name, found, yes);
  if (FAILED(hr)) return hr;
  *flag = found ? (yes ? 1 : 0) : 1;
  return S_OK;
}

HRESULT CPlixConcept::FireNamedEvent(const std::wstring& name, uint8_t* flag) {
  bool found, yes;
  HRESULT hr = FireEventHandler(name, found, yes);
  if (FAILED(hr)) return hr;
  *flag = found ? (yes ? 1 : 0) : 0;
  return S_OK;
}

HRESULT CPlixConcept::StartProcess(uint8_t* flag) { return FireFixedEvent(L"On_StartProcess", flag); }
HRESULT CPlixConcept::EndProcess(uint8_t* flag) { return FireFixedEvent(L"On_EndProcess", flag); }
HRESULT CPlixConcept::StartCommand(uint8_t* flag) { return FireFixedEvent(L"On_StartCommand", flag); }
// For example, Command "Save" fires "OnCommand_Save". An empty Command fires "OnCommand_".
HRESULT CPlixConcept::RunCommand(uint8_t* flag) { return FireNamedEvent(command_prefix + Command, flag); }
HRESULT CPlixConcept::EndCommand(uint8_t* flag) { return FireFixedEvent(L"On_EndCommand", flag); }
HRESULT CPlixConcept::StartDraw(uint8_t* flag) { return FireFixedEvent(L"On_StartDraw", flag); }
HRESULT CPlixConcept::RunDraw(uint8_t* flag) { return FireNamedEvent(template_prefix + Template, flag); }
HRESULT CPlixConcept::EndDraw(uint8_t* flag) { return FireFixedEvent(L"On_EndDraw", flag); }

HRESULT CPlixConcept::RunProcessCycle() {
  uint8_t flag = 0;
  HRESULT hr = StartProcess(&flag);
  if (FAILED(hr)) return hr;
  if (flag == 1) {
    if (FAILED(hr = StartCommand(&flag))) return hr;
    if (flag == 1) {
      if (FAILED(hr = RunCommand(&flag))) return hr;
      // A flag of 0 can mean no handler or a handler that returned False. Both end the cycle with
      // E_FAIL, and EndProcess is skipped.
      if (flag == 0) {
        std::wstring text = L"Unknown Command '" + Command + L"'.";
        return ReportError(E_FAIL, L"Plix", text.c_str());
      }
    }
    // EndCommand runs even when StartCommand refused. Its flag is ignored because StartDraw
    // overwrites it.
    if (FAILED(hr = EndCommand(&flag))) return hr;
    if (FAILED(hr = StartDraw(&flag))) return hr;
    if (flag == 1) {
      if (FAILED(hr = RunDraw(&flag))) return hr;
      if (flag == 0) {
        std::wstring text = L"Unknown Template '" + Template + L"'.";
        return ReportError(E_FAIL, L"Plix", text.c_str());
      }
    }
    if (FAILED(hr = EndDraw(&flag))) return hr;
  }
  // EndProcess runs even when StartProcess refused, but never after a failed step or an unknown
  // command or template.
  return EndProcess(&flag);
}

}  // namespace plix
