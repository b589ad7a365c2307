// The thread's last error and its conversion into an EXCEPINFO: every member
// clears it on entry, records (HRESULT, source, message) when it fails, and
// Invoke turns a failing member into DISP_E_EXCEPTION from it.
#pragma once

#include <string>

#include "kel.h"

namespace keldb {

inline constexpr HRESULT KELDB_E_ALREADY_OPEN = static_cast<HRESULT>(0x80040711u);
inline constexpr HRESULT KELDB_E_CONNECT = static_cast<HRESULT>(0x80040710u);
inline constexpr HRESULT KELDB_E_EXECUTE = static_cast<HRESULT>(0x80040712u);
inline constexpr HRESULT KELDB_E_FIELD_INDEX = static_cast<HRESULT>(0x80040713u);
inline constexpr HRESULT KELDB_E_CLOSED = static_cast<HRESULT>(0x800A0E78u);
inline constexpr HRESULT KELDB_E_NO_CURRENT = static_cast<HRESULT>(0x800A0BCDu);
inline constexpr HRESULT KELDB_E_NOT_FOUND = static_cast<HRESULT>(0x800A0CC1u);
inline constexpr HRESULT KELDB_E_FIELD_GONE = static_cast<HRESULT>(0x800A0D5Cu);
inline constexpr HRESULT KELDB_E_BACKWARD = static_cast<HRESULT>(0x80040E24u);
inline constexpr HRESULT KELDB_E_CONTEXT = static_cast<HRESULT>(0x800A0C93u);
inline constexpr HRESULT KELDB_E_NO_TEXT = static_cast<HRESULT>(0x80040E0Cu);
inline constexpr HRESULT KELDB_E_MULTIPLE_STEP = static_cast<HRESULT>(0x80040E21u);
inline constexpr HRESULT KELDB_E_ARGUMENTS = static_cast<HRESULT>(0x800A0BB9u);       // 3001
inline constexpr HRESULT KELDB_E_NOT_SUPPORTED = static_cast<HRESULT>(0x800A0CB3u);   // 3251
inline constexpr HRESULT KELDB_E_OPEN = static_cast<HRESULT>(0x800A0E79u);            // 3705
inline constexpr HRESULT KELDB_E_PROVIDER = static_cast<HRESULT>(0x800A0E7Au);        // 3706
inline constexpr HRESULT KELDB_E_BAD_CONNECTION = static_cast<HRESULT>(0x800A0E7Du);  // 3709
// BeginTrans inside a transaction, CommitTrans or RollbackTrans outside one.
inline constexpr HRESULT KELDB_E_TRANSACTION_EXISTS = static_cast<HRESULT>(0x8004D013u);
inline constexpr HRESULT KELDB_E_NO_TRANSACTION = static_cast<HRESULT>(0x8004D00Eu);
// A parameter value outside its type's range: scripts see error 6 "Overflow".
inline constexpr HRESULT KELDB_E_OVERFLOW = static_cast<HRESULT>(0x800A0006u);
// Error 5: a text parameter holds a NUL, which no database keeps.
inline constexpr HRESULT KELDB_E_NUL_TEXT = static_cast<HRESULT>(0x800A0005u);

inline constexpr const wchar_t* kClosedMessage = L"Operation is not allowed when the object is closed.";
inline constexpr const wchar_t* kNoCurrentMessage =
    L"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    L"record.";
inline constexpr const wchar_t* kOpenMessage = L"Operation is not allowed when the object is open.";
inline constexpr const wchar_t* kArgumentsMessage =
    L"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
inline constexpr const wchar_t* kNotFoundMessage =
    L"Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr const wchar_t* kBadConnectionMessage =
    L"The connection cannot be used to perform this operation. It is either closed or invalid in this context.";
inline constexpr const wchar_t* kNoTextMessage = L"Command text was not set for the command object.";
inline constexpr const wchar_t* kIncompatibleValueMessage =
    L"Parameter value is not compatible with parameter type.";
inline constexpr const wchar_t* kNulTextMessage =
    L"A text parameter holds a NUL character, which the database cannot store; nothing was run.";
// The description of a parameter value that make_bind_record refused.
inline const wchar_t* refused_value_message(HRESULT hr) {
  return hr == KELDB_E_NUL_TEXT ? kNulTextMessage : kIncompatibleValueMessage;
}
inline constexpr const wchar_t* kMultipleStepMessage =
    L"Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if available. No work was "
    L"done.";

struct LastErrorRecord {
  HRESULT hr = 0;
  std::wstring source;
  std::wstring description;
};

LastErrorRecord& last_error();

// Whether this thread's record may hold an error. Every member clears the
// record on entry, several times per call; with this flag (one load, no
// lookup of the record) a record that holds nothing is left as it is.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit bool t_error_recorded;
void clear_recorded_error();
inline void clear_last_error() {
  if (t_error_recorded) clear_recorded_error();
}
HRESULT set_last_error(HRESULT hr, const wchar_t* source, const wchar_t* message);
HRESULT set_last_error(HRESULT hr, const wchar_t* source, const std::wstring& message);
// The record of a failure: its HRESULT as scode, and for an HRESULT of the
// control facility (0x800Annnn, ADO's own errors) the script's error number
// nnnn (3021 for no current record, 3704 for a closed object, ...).
void fill_excepinfo(EXCEPINFO* info, HRESULT hr, const wchar_t* default_source);

}  // namespace keldb
