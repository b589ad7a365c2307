// Statements run on a connection: positional values to parameters, the
// procedure-call check, and the recordset built from a result.
#pragma once

#include "components/keldb/connection.h"
#include "components/keldb/db_parameter.h"
#include "components/keldb/bind_conversions.h"

namespace keldb {

// "EXEC name" or "{[? =] CALL name" after leading whitespace, the name not
// starting with sp_executesql.
bool is_procedure_call_text(const std::wstring& text);

HRESULT parameters_from_array(const VARIANT* value, ParameterList& out);
HRESULT parameters_from_arguments(const VARIANT* values, size_t count, ParameterList& out);

HRESULT run_statement_into_recordset(ConnectionObject* connection, BSTR text, VARIANT* records_affected,
                                     std::vector<BindRecord>* records, RecordsetObject** out);
HRESULT connection_execute(ConnectionObject* connection, BSTR text, VARIANT* records_affected,
                           const ParameterList* parameters, RecordsetObject** out);

}  // namespace keldb
