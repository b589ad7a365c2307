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
  info->scode = hr;
  // A refused NUL is the script's own error 5 (invalid argument).
  if (hr == KELDB_E_NUL_TEXT) info->wCode = 5;
  const wchar_t* source = !record.source.empty() ? record.source.c_str()
                                                 : (default_source ? default_source : L"KELDB");
  info->bstrSource = SysAllocString(source);
  if (!record.description.empty()) info->bstrDescription = SysAllocString(record.description.c_str());
}

}  // namespace keldb
