/*
 * Keeps one error record per thread: set_last_error fills it when a member fails, fill_excepinfo
 * reads it when Invoke reports that failure, and clear_recorded_error empties it. t_error_recorded
 * marks whether the record may hold anything, so clear_last_error can skip an empty record.
 * Because both are thread_local, one thread's failure never describes another thread's call.
 */
#include "components/keldb/errors.h"

namespace keldb {

[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_error_recorded = false;

LastErrorRecord& last_error() {
  thread_local LastErrorRecord record;
  return record;
}

void clear_recorded_error() {
  LastErrorRecord& record = last_error();
  record.hr = 0;
  record.source.clear();
  record.description.clear();
  t_error_recorded = false;
}

HRESULT set_last_error(HRESULT hr, const wchar_t* source, const wchar_t* message) {
  LastErrorRecord& record = last_error();
  t_error_recorded = true;
  record.hr = hr;
  record.source = source ? source : L"";
  record.description = message ? message : L"";
  return hr;
}

HRESULT set_last_error(HRESULT hr, const wchar_t* source, const std::wstring& message) {
  return set_last_error(hr, source, message.c_str());
}

void fill_excepinfo(EXCEPINFO* info, HRESULT hr, const wchar_t* default_source) {
  if (!info) return;
  ExcepinfoClear(info);
  const LastErrorRecord& record = last_error();
  // scode keeps the whole HRESULT; for KELDB_E_CLOSED, 0x800A0E78, the facility test below also
  // sets wCode to 0x0E78, which is 3704.
  info->scode = hr;
  // ADO numbers its own errors in the control facility, as the script's
  // errors are numbered (a refused NUL is error 5, invalid argument).
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u) info->wCode = static_cast<WORD>(hr & 0xFFFF);
  // The recorded source wins, then the member's default, then "KELDB"; an empty description leaves
  // bstrDescription unset.
  const wchar_t* source = !record.source.empty() ? record.source.c_str()
                                                 : (default_source ? default_source : L"KELDB");
  info->bstrSource = SysAllocString(source);
  if (!record.description.empty()) info->bstrDescription = SysAllocString(record.description.c_str());
}

}  // namespace keldb
