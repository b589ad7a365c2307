// A command's execution: its checks in order, the stored-procedure call
// rewrite, and values copied back into parameters and the script's array.
#pragma once

#include <string>

#include "components/keldb/command.h"

namespace keldb {

class RecordsetObject;

bool is_sp_executesql_escape(const std::wstring& text);
// "{CALL name(?, ?)}" or "{? = CALL name(?)}" for the executed parameters;
// S_OK with the text, or the recorded refusal.
HRESULT rewrite_stored_procedure(const std::wstring& text, const std::vector<DbParameterRef>& executed,
                                 bool with_bind_records, std::wstring& out);
// A procedure name as the call escape takes it: letters, digits, "_", ".",
// and "[...]" or "\"...\"" quoted parts, with blanks around it.
bool is_procedure_name(const std::wstring& text);

HRESULT write_back_to_array(SAFEARRAY* array, const std::vector<DbParameterRef>& executed);

HRESULT command_execute(CommandObject* command, VARIANT* records_affected, IKELDBRecordset** out,
                        const ParameterList* list, bool from_array, SAFEARRAY* array);

}  // namespace keldb
