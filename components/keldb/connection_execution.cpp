/*
 * Runs statement text on a connection's driver connection and wraps a result that has columns in a
 * recordset registered with that connection. Positional values, given either as a VARIANT array or
 * as call arguments, become parameters named p1, p2 and so on. connection_execute turns a
 * parameter list into bind records and refuses a procedure call that has values. It then hands off
 * to run_statement_into_recordset, which clears the last error and the connection's Errors before
 * running. A failure from the driver is recorded through note_failure, and that call's HRESULT is
 * what gets reported.
 */
#include "components/keldb/connection_execution.h"

#include <cstdio>

#include "components/keldb/recordset.h"

namespace keldb {

namespace {

constexpr const wchar_t* kSource = L"KELDB.Connection";

bool is_blank(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; }

size_t skip_blanks(const std::wstring& text, size_t i) {
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

bool starts_with_ci(const std::wstring& text, size_t at, const wchar_t* word) {
  size_t length = wcslen(word);
  // Compares only when at least `length` characters remain after `at`, ignoring case; "exec p" at
  // 0 matches L"EXEC ", while "exec" alone is too short.
  return text.size() - at >= length && wcsncasecmp(text.c_str() + at, word, length) == 0;
}

// The parameter for one positional value (an Empty one is an input-output
// placeholder that receives an output value; it binds NULL, as an Empty
// value does in a command's own parameters).
HRESULT parameter_from_value(const VARIANT* element, size_t k, DbParameterRef& out) {
  auto p = std::make_shared<DbParameter>();
  wchar_t name[32];
  // Names are 1-based: the third value (k = 2) becomes "p3".
  swprintf(name, 32, L"p%zu", k + 1);
  p->Name = name;
  const VARIANT* v = nullptr;
  // A value whose references cannot be followed is treated like Empty rather than failing the
  // whole conversion.
  if (FAILED(follow_references(element, &v)) || v->vt == VT_EMPTY) {
    p->Type = 20, p->Direction = 3;
    out = std::move(p);
    return S_OK;
  }
  // VT_NULL and any type not listed keep Type 0, but the value is still copied below.
  switch (v->vt) {
    case VT_NULL:
      break;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      p->Type = 20;
      break;
    case VT_BSTR:
      p->Type = 202, p->Size = kel::text_length(v->bstrVal);
      break;
    case VT_BOOL:
      p->Type = 11;
      break;
    case VT_ARRAY | VT_UI1:
      p->Type = 204;
      break;
    default:
      break;
  }
  // VariantCopy makes the parameter own its value; on failure `out` is left untouched and the
  // HRESULT is returned.
  HRESULT hr = VariantCopy(&p->Value, v);
  if (FAILED(hr)) return hr;
  out = std::move(p);
  return S_OK;
}

}  // namespace

bool is_procedure_call_text(const std::wstring& text) {
  size_t i = skip_blanks(text, 0);
  // The word needs its trailing space: "EXECUTE p" and "{call(p)}" are not procedure calls here,
  // but "{ ? = call p" is.
  if (starts_with_ci(text, i, L"EXEC ")) {
    i = skip_blanks(text, i + 5);
  } else if (i < text.size() && text[i] == L'{') {
    i = skip_blanks(text, i + 1);
    if (i < text.size() && text[i] == L'?') {
      i = skip_blanks(text, i + 1);
      if (i >= text.size() || text[i] != L'=') return false;
      i = skip_blanks(text, i + 1);
    }
    if (!starts_with_ci(text, i, L"CALL ")) return false;
    i = skip_blanks(text, i + 5);
  } else {
    return false;
  }
  // Text that calls sp_executesql counts as no procedure call, so connection_execute still binds
  // values for it.
  return !starts_with_ci(text, i, L"sp_executesql");
}

HRESULT parameters_from_array(const VARIANT* value, ParameterList& out) {
  out.clear();
  const VARIANT* v = nullptr;
  // Only a one-dimensional array of VARIANT is accepted; anything else is DISP_E_TYPEMISMATCH.
  if (FAILED(follow_references(value, &v)) || v->vt != (VT_ARRAY | VT_VARIANT) || !v->parray ||
      SafeArrayGetDim(v->parray) != 1)
    return DISP_E_TYPEMISMATCH;
  long lower = 0, upper = -1;
  HRESULT hr = SafeArrayGetLBound(v->parray, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(v->parray, 1, &upper);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  hr = SafeArrayAccessData(v->parray, &data);
  if (FAILED(hr)) return hr;
  // Bounds 0..2 give 3 values; an empty array (upper below lower) gives 0.
  size_t count = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
  hr = parameters_from_arguments(static_cast<const VARIANT*>(data), count, out);
  // The data is unaccessed whatever the conversion returned.
  SafeArrayUnaccessData(v->parray);
  return hr;
}

HRESULT parameters_from_arguments(const VARIANT* values, size_t count, ParameterList& out) {
  out.clear();
  // Stops at the first failure, so `out` then holds only the parameters made before it.
  for (size_t k = 0; k < count; ++k) {
    DbParameterRef p;
    HRESULT hr = parameter_from_value(&values[k], k, p);
    if (FAILED(hr)) return hr;
    out.push_back(std::move(p));
  }
  return S_OK;
}

HRESULT run_statement_into_recordset(ConnectionObject* connection, BSTR text, VARIANT* records_affected,
                                     std::vector<BindRecord>* records, RecordsetObject** out) {
  // Cleared first, so a later error reflects only this call.
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!connection || !connection->is_open()) return set_last_error(KELDB_E_CLOSED, kSource, kClosedMessage);
  std::string sql = wide_to_utf8(bstr_to_wide_string(text));
  // Empty text fails before the connection's Errors are touched.
  if (sql.empty()) return set_last_error(KELDB_E_NO_TEXT, kSource, kNoTextMessage);
  StatementResult result;
  bool with_records = records && !records->empty();
  // The Errors collection from now on lists only this statement's failure, if any.
  connection->clear_errors();
  if (!execute_statement(connection->odbc(), sql, with_records ? records : nullptr, &result)) {
    const std::wstring message = utf8_to_wide(result.error);
    return set_last_error(connection->note_failure(KELDB_E_EXECUTE, result.errors, message), kSource, message);
  }
  // The count is written only for a statement without columns; a row-returning result reports -1.
  if (is_count_reference(records_affected))
    write_count_to_reference(records_affected, result.columns.empty() ? result.row_count : -1);
  // A statement that returns no columns succeeds with *out left null.
  if (result.columns.empty()) return S_OK;
  std::vector<RecordsetColumn> columns;
  columns.reserve(result.columns.size());
  for (const ResultColumn& c : result.columns) columns.push_back({utf8_to_wide(c.name), c.sql_type});
  ResultRows& rows = result.rows;
  auto origin = rows.empty() ? RecordsetObject::Origin::WithoutRows : RecordsetObject::Origin::WithRows;
  auto* recordset = new RecordsetObject(origin, std::move(columns), std::move(rows));
  // Registered so that the connection's Close can detach it.
  connection->register_recordset(recordset);
  *out = recordset;
  return S_OK;
}

HRESULT connection_execute(ConnectionObject* connection, BSTR text, VARIANT* records_affected,
                           const ParameterList* parameters, RecordsetObject** out) {
  std::vector<BindRecord> records;
  if (parameters) {
    for (const DbParameterRef& p : *parameters) {
      // Null entries in the list are skipped rather than refused.
      if (!p) continue;
      BindRecord record;
      HRESULT hr = make_bind_record(*p, record);
      if (FAILED(hr)) return set_last_error(hr, kSource, refused_value_message(hr));
      records.push_back(std::move(record));
    }
  }
  // Procedure-call text is refused only when values are bound; without them it runs.
  if (!records.empty() && is_procedure_call_text(bstr_to_wide_string(text)))
    return set_last_error(KELDB_E_MULTIPLE_STEP, kSource, kMultipleStepMessage);
  return run_statement_into_recordset(connection, text, records_affected, records.empty() ? nullptr : &records, out);
}

}  // namespace keldb
