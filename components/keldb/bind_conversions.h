// Parameters to bind records and results back to VARIANTs: the conversions on
// the COM side of the statement executor.
#pragma once

#include "components/keldb/db_parameter.h"
#include "components/keldb/statement_executor.h"
#include "kel.h"

namespace keldb {

HRESULT make_bind_record(const DbParameter& parameter, BindRecord& record);
HRESULT bind_record_to_variant(const BindRecord& record, VARIANT* out);
HRESULT result_cell_to_variant(const ResultCell& cell, VARIANT* out);

}  // namespace keldb
