// Response.WriteJSON's serializer: a script value as compact UTF-8 JSON.
// Scalars by type, a one-dimensional VARIANT array of key, value pairs as an
// object, an IOmbrisaJsonValue carrier as its tree, and a recordset-like
// object (Fields, EOF, MoveNext) as an array of row objects. On failure the
// output is partly written (the caller discards it) and `error` may hold the
// text to raise; "Response.WriteJSON failed" stands for an empty one.
#pragma once

#include <string>

#include "kel.h"

namespace ombrisa {

// Containers (pair arrays, carrier objects and arrays, recordsets) nested
// deeper than this fail with "Response.WriteJSON nesting is too deep".
constexpr int kMaxJsonWriteDepth = 512;

HRESULT write_json_value(const VARIANT* value, std::string& out, std::string& error);
// A JSON string literal of UTF-8 text; bytes from 0x7F up pass unchanged.
void append_json_string(const std::string& text, std::string& out);
// "yyyy-mm-ddThh:mm:ss", local time as stored, rounded to the second.
void format_json_date(double date, std::string& out);
HRESULT write_json_pair_array(SAFEARRAY* array, std::string& out, std::string& error);
// The value's IOmbrisaJsonValue with one reference, or null.
IOmbrisaJsonValue* query_json_carrier(const VARIANT* value);
HRESULT write_json_carrier(IOmbrisaJsonValue* carrier, std::string& out, std::string& error);
// The value's IDispatch with one reference, or null.
IDispatch* query_dispatch(const VARIANT* value);
// DISP_E_MEMBERNOTFOUND when the object is not recordset-like.
HRESULT write_json_recordset(IDispatch* recordset, std::string& out, std::string& error);
HRESULT get_field_by_index(IDispatch* fields, long index, VARIANT* field);
void restore_bookmark(IDispatch* recordset, const VARIANT& bookmark);

}  // namespace ombrisa
