/*
 * Runs a command on its connection. Each non-null parameter, from the command's own list or from
 * one passed in, becomes a bind record. Checks then run in a fixed order on the command type, the
 * text and the parameter directions, and a type 4 command has its name rewritten into a call
 * escape. The statement runs through run_statement_into_recordset when the connection is a
 * ConnectionObject. Values are copied back into the parameters and, for array calls, into the
 * script's array, and the caller always gets a recordset, a closed one when the statement returned
 * none.
 */
#include "components/keldb/command_execution.h"

#include "components/keldb/connection_execution.h"
#include "components/keldb/recordset.h"

namespace keldb {

namespace {

constexpr const wchar_t* kSource = L"KELDB.Command";

// Only tab, LF, CR and space count as blanks. Other whitespace is kept as part of the text.
bool is_blank(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; }

// The size check comes first, so a text shorter than the word is a plain false:
// starts_with_ci(L"sp", 0, L"sp_") returns false.
bool starts_with_ci(const std::wstring& text, size_t at, const wchar_t* word) {
  size_t length = wcslen(word);
  return text.size() >= at + length && wcsncasecmp(text.c_str() + at, word, length) == 0;
}

// The "{" call form with a name not starting with sp_executesql.
bool is_array_call_escape(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  // The first non-blank character must be "{" and is_procedure_call_text must accept the whole
  // text.
  return i < text.size() && text[i] == L'{' && is_procedure_call_text(text);
}

}  // namespace

bool is_sp_executesql_escape(const std::wstring& text) {
  // Matched case-insensitively from position 0 with no blanks skipped, so " {CALL sp_executesql("
  // with a leading space is not this escape.
  return starts_with_ci(text, 0, L"{CALL sp_executesql(") || starts_with_ci(text, 0, L"{? = CALL sp_executesql(");
}

bool is_procedure_name(const std::wstring& text) {
  size_t i = 0, end = text.size();
  while (i < end && is_blank(text[i])) ++i;
  while (end > i && is_blank(text[end - 1])) --end;
  // A text that is empty or all blanks is no name.
  if (i == end) return false;
  while (i < end) {
    wchar_t c = text[i];
    if (c == L'[' || c == L'"') {
      // A quoted part: anything up to its closing mark but control characters
      // and the braces that would end the call escape.
      wchar_t close = c == L'[' ? L']' : L'"';
      size_t j = i + 1;
      while (j < end && text[j] != close) {
        if (text[j] < 0x20 || text[j] == 0x7F || text[j] == L'{' || text[j] == L'}') return false;
        ++j;
      }
      // An unclosed quote or an empty one ("[]" or "\"\"") is refused.
      if (j == end || j == i + 1) return false;
      i = j + 1;
      continue;
    }
    bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                 c == L'.';
    // Any other character ends the check, so "dbo.Get Orders" or "Get(1)" is refused while
    // "dbo.[Get Orders]" is accepted.
    if (!plain) return false;
    ++i;
  }
  return true;
}

HRESULT rewrite_stored_procedure(const std::wstring& text, const std::vector<DbParameterRef>& executed,
                                 bool with_bind_records, std::wstring& out) {
  if (!is_procedure_name(text))
    return set_last_error(E_INVALIDARG, kSource, L"Stored procedure name is not a valid identifier.");
  // Only when values are bound: a last dotted part starting with sp_ or xp_ is refused, so
  // "dbo.sp_who" is checked as "sp_who". A trailing dot leaves the name whole.
  if (with_bind_records) {
    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    std::wstring name = text.substr(start);
    size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot + 1 < name.size()) name = name.substr(dot + 1);
    if (starts_with_ci(name, 0, L"sp_") || starts_with_ci(name, 0, L"xp_"))
      return set_last_error(static_cast<HRESULT>(0x80040E14u), kSource,
                            L"Too many arguments were specified for the stored procedure.");
  }
  // Direction 4 is accepted only on the first parameter and only once. A layout such as [1, 4] is
  // refused here.
  size_t return_values = 0;
  for (size_t i = 0; i < executed.size(); ++i) {
    if (executed[i]->Direction != 4) continue;
    ++return_values;
    if (i != 0 || return_values > 1)
      return set_last_error(E_NOTIMPL, kSource,
                            L"Stored procedure execution is not supported for this parameter layout.");
  }
  // The name is placed as given, blanks included. For directions [4, 1, 1] and "GetTotal" the
  // result is "{? = CALL GetTotal(?, ?)}".
  out = return_values ? L"{? = CALL " : L"{CALL ";
  out += text;
  out += L"(";
  size_t marks = executed.size() - return_values;
  for (size_t i = 0; i < marks; ++i) out += i ? L", ?" : L"?";
  out += L")}";
  return S_OK;
}

HRESULT write_back_to_array(SAFEARRAY* array, const std::vector<DbParameterRef>& executed) {
  long lower = 0, upper = -1;
  HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
  if (SUCCEEDED(hr)) hr = SafeArrayGetUBound(array, 1, &upper);
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  // Bounds with upper below lower give zero cells.
  size_t elements = upper >= lower ? static_cast<size_t>(upper - lower) + 1 : 0;
  auto* cells = static_cast<VARIANT*>(data);
  // Cells pair with the parameters by position from the lower bound, up to the shorter of the two.
  // The first failed copy stops the loop, and the data is unaccessed either way.
  for (size_t i = 0; i < elements && i < executed.size(); ++i) {
    if (!executed[i]) continue;
    VariantClear(&cells[i]);
    hr = VariantCopy(&cells[i], &executed[i]->Value);
    if (FAILED(hr)) break;
  }
  SafeArrayUnaccessData(array);
  return hr;
}

HRESULT command_execute(CommandObject* command, VARIANT* records_affected, IKELDBRecordset** out,
                        const ParameterList* list, bool from_array, SAFEARRAY* array) {
  clear_last_error();
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!command->connection()) return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
  if (command->text().empty()) return set_last_error(KELDB_E_NO_TEXT, kSource, kNoTextMessage);
  // A passed list replaces the command's own list for this call only.
  const ParameterList& parameters = list ? *list : *command->parameters();
  std::vector<DbParameterRef> executed;
  std::vector<BindRecord> records;
  // Null entries are skipped, so executed and records stay parallel. The copy-back loop below
  // indexes both with the same i.
  for (const DbParameterRef& p : parameters) {
    if (!p) continue;
    BindRecord record;
    HRESULT hr = make_bind_record(*p, record);
    if (FAILED(hr)) return set_last_error(hr, kSource, refused_value_message(hr));
    executed.push_back(p);
    records.push_back(std::move(record));
  }
  std::wstring text = command->text();
  // Only array calls on a type 8 command with bound values can use the "{" escape form.
  bool array_escape = from_array && command->type() == 8 && is_array_call_escape(text) && !records.empty();
  bool sp_escape = is_sp_executesql_escape(text);
  if (command->type() == 4) {
    std::wstring rewritten;
    HRESULT hr = rewrite_stored_procedure(text, executed, !records.empty(), rewritten);
    if (FAILED(hr)) return hr;
    text = std::move(rewritten);
  } else {
    bool procedure = is_procedure_call_text(text);
    // Array calls whose procedure text is not that escape are refused outright when values are
    // bound.
    if (from_array && procedure && !records.empty() && !array_escape)
      return set_last_error(static_cast<HRESULT>(0x800A0E7Cu), kSource,
                            L"Parameter object is improperly defined. Inconsistent or incomplete information was "
                            L"provided.");
    if (!from_array && procedure && !records.empty())
      return set_last_error(KELDB_E_MULTIPLE_STEP, kSource, kMultipleStepMessage);
    // Unless one of the two escapes is in use, any parameter with direction 2 or 4 refuses the
    // statement before it runs.
    if (!sp_escape && !array_escape)
      for (const DbParameterRef& p : executed)
        if (p->Direction == 2 || p->Direction == 4)
          return set_last_error(static_cast<HRESULT>(0x80040E14u), kSource, L"Incorrect syntax near 'OUTPUT'.");
  }
  _bstr_t sql(text.c_str());
  RecordsetObject* recordset = nullptr;
  // Only this component's own connection can bind values. Any other IKELDBConnection gets just the
  // plain text.
  auto* ours = dynamic_cast<ConnectionObject*>(command->connection());
  if (ours) {
    HRESULT hr = run_statement_into_recordset(ours, sql.GetBSTR(), records_affected,
                                              records.empty() ? nullptr : &records, &recordset);
    // A closed connection is reported as a bad connection, in the same way as the check at the
    // top.
    if (hr == KELDB_E_CLOSED) return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
    if (FAILED(hr)) return hr;
  } else {
    if (!records.empty())
      return set_last_error(E_NOTIMPL, kSource, L"Parameterized execute requires KELDB.Connection.");
    IKELDBRecordset* theirs = nullptr;
    HRESULT hr = command->connection()->Execute(sql.GetBSTR(), records_affected, 0, &theirs);
    if (hr == KELDB_E_CLOSED) return set_last_error(KELDB_E_BAD_CONNECTION, kSource, kBadConnectionMessage);
    if (FAILED(hr)) return hr;
    *out = theirs;
    if (!theirs) *out = new RecordsetObject(RecordsetObject::Origin::ClosedByCommand, {}, {});
    return S_OK;
  }
  // Values come back into the parameters, input ones included.
  if (command->type() == 4 || sp_escape) {
    for (const DbParameterRef& p : executed)
      if (p->Direction == 4 || p->Direction == 2) VariantClear(&p->Value);
  } else {
    for (size_t i = 0; i < executed.size(); ++i) {
      _variant_t value;
      HRESULT hr = bind_record_to_variant(records[i], &value);
      if (SUCCEEDED(hr)) hr = copy_variant(&executed[i]->Value, &value);
      if (FAILED(hr)) {
        // The recordset made by the run is released here, so a failed copy-back leaves nothing
        // behind.
        if (recordset) recordset->Release();
        return set_last_error(hr, kSource, L"Parameter result is not compatible with KELDB.Parameter.Value.");
      }
    }
    if (from_array && array) {
      HRESULT hr = write_back_to_array(array, executed);
      if (FAILED(hr)) {
        if (recordset) recordset->Release();
        return set_last_error(hr, kSource, L"Parameter array cannot receive post-execute values.");
      }
    }
  }
  *out = recordset ? static_cast<IKELDBRecordset*>(recordset)
                   : new RecordsetObject(RecordsetObject::Origin::ClosedByCommand, {}, {});
  return S_OK;
}

}  // namespace keldb
