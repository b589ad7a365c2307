// Operands that are objects: operators, conditions, Case values and
// subscripts use an object's default value, as built-ins do.
#include <cstring>
#include <typeinfo>

#include "engine/builtins/json.h"
#include "engine/run/processor.h"

namespace {

// The default value asked of the object itself, as built-ins ask it.
HRESULT described_default_value(void* context, IDispatch* object, VARIANT* out) {
  // An instance of a script class without a Default member has no value of
  // its own (its DISPID 0 would run the class body).
  CProcessor* instance = CProcessor::script_object(object);
  if (instance && !(instance->m_run.m_p0 && instance->m_run.m_p0->defaultMember)) return DISP_E_MEMBERNOTFOUND;
  return invoke_default_value(context, object, out);
}

// What an assignment keeps as it is: the dialect's own JSON values (whose
// default value is their text) and its function objects (closures, GetRef:
// their default member is a call), which no classic page assigns.
bool kept_as_object(const VARIANT& v) noexcept {
  if (v.vt != VT_DISPATCH) return false;
  const std::type_info& type = typeid(*v.pdispVal);
  if (&type == &typeid(JSONObject) || &type == &typeid(JSONArray)) return true;
  const CProcessor* object = CProcessor::script_object(v.pdispVal);
  return object && !(object->m_run.m_p0 && object->m_run.m_p0->classUnit);
}

}  // namespace

HRESULT CProcessor::let_value_of(const VARIANT& v, _variant_t* out, EXCEPINFO* described) {
  if (!may_have_default_value(v) || kept_as_object(v)) return S_FALSE;
  HRESULT hr = default_value_of(v, out, described_default_value, described);
  return hr == S_FALSE || hr == DISP_E_MEMBERNOTFOUND ? kNoDefaultValue : hr;
}

bool CProcessor::resolve_object(std::size_t i, bool let) {
  EXCEPINFO described;
  std::memset(&described, 0, sizeof described);
  _variant_t value;
  HRESULT hr;
  try {
    const VARIANT& v = *follow(&m_run.stack[i]);
    hr = let ? let_value_of(v, &value, &described)
             : default_value_of(v, &value, described_default_value, &described);
  } catch (...) {
    ExcepinfoClear(&described);
    throw;
  }
  // An operand without a default value is used as it is, and Err is left
  // alone; an assignment of one fails.
  if (!let && hr == DISP_E_MEMBERNOTFOUND) hr = S_FALSE;
  if (hr == S_FALSE || hr == kNoDefaultValue) {
    ExcepinfoClear(&described);
    return hr == S_FALSE || raise(kNoDefaultValue);
  }
  if (FAILED(hr)) {
    record_failure(hr, described);
    return fail(&CProcessor::clock_throw_object);
  }
  ExcepinfoClear(&described);
  VARIANT resolved = value.Detach();
  resolved.wReserved1 = VTX_NONE;
  // The default value may have run script: the entry is looked up again.
  _variant_t& entry = m_run.stack[i];
  entry.Clear();
  std::memcpy(static_cast<VARIANT*>(&entry), &resolved, sizeof(VARIANT));
  return true;
}
