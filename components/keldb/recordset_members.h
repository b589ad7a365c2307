// The Recordset's members beyond the forward-only reads, shared by its name
// table (recordset.cpp) and their handlers (recordset_pages.cpp), and the
// ADO types its Fields report.
#pragma once

#include <cstdint>

#include "kel.h"

namespace keldb {

enum RecordsetPageMember : DISPID {
  kOpenMember = 12,
  kMoveMember = 13,
  kAbsolutePositionMember = 14,
  kPageSizeMember = 15,
  kPageCountMember = 16,
  kAbsolutePageMember = 17,
  kGetRowsMember = 18,
  kGetStringMember = 19,
  kCursorLocationMember = 20,
  kCursorTypeMember = 21,
  kLockTypeMember = 22,
  kActiveConnectionMember = 23,
  kSourceMember = 24,
  // Changing rows through the recordset: refused, each naming what to write.
  kAddNewMember = 25,
  kUpdateMember = 26,
  kDeleteMember = 27,
  kUpdateBatchMember = 28,
};

// ADO's DataTypeEnum value for an ODBC SQL type (adInteger for SQL_INTEGER,
// adVarWChar for SQL_WVARCHAR, ...); adVariant for a type ODBC does not name.
int64_t ado_type_of(int16_t sql_type);

// ActualSize of a value: the characters of a text, the bytes of a byte
// array, 0 for Null, and for a number the size ADO gives its type.
int64_t actual_size_of(const VARIANT& value, int64_t ado_type);

}  // namespace keldb
