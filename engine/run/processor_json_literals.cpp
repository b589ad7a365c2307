// Handlers of the words the front end gives JSON literals and "_PROG_".
#include "engine/builtins/json.h"
#include "engine/run/processor.h"

// The entry's token is the text between the literal's outer brackets; the new
// value's only reference goes onto the stack.
bool CProcessor::name_json_obj(CodeEntry& e) {
  JSONObject* object = new JSONObject();
  _variant_t value(static_cast<IDispatch*>(object), false);
  json_object_from_text(object, e.token.c_str());
  push_value(value);
  return true;
}

bool CProcessor::name_json_ary(CodeEntry& e) {
  JSONArray* array = new JSONArray();
  _variant_t value(static_cast<IDispatch*>(array), false);
  json_array_from_text(array, e.token.c_str());
  push_value(value);
  return true;
}

bool CProcessor::debug_prog(CodeEntry&) {
  if (m_run.m_pp) m_run.m_pp->dump();
  return true;
}
