// Parameters to bind records and results back to VARIANTs: the conversions on
// the COM side of the statement executor.
#pragma once

#include "components/keldb/db_parameter.h"
#include "components/keldb/statement_executor.h"
#include "components/keldb/values.h"
#include "kel.h"

namespace keldb {

HRESULT make_bind_record(const DbParameter& parameter, BindRecord& record);
HRESULT bind_record_to_variant(const BindRecord& record, VARIANT* out);
HRESULT result_cell_to_variant(const ResultCell& cell, VARIANT* out);
// A text of at most 128 bytes, all plain ASCII without a NUL, as the text
// result_cell_to_variant makes of it; false, with nothing written, for any
// other text or when there is no memory (the full conversion then decides).
bool short_ascii_text_to_variant(std::string_view text, VARIANT* out);

// result_cell_to_variant for a cell that needs nothing made (a null, a
// Boolean or a number), inline where a row's cells are read; false, with
// nothing written, for a text or bytes.
inline bool plain_cell_to_variant(const ResultCell& cell, VARIANT* out) {
  switch (cell.kind) {
    case kNull:
      empty_variant(out);
      out->vt = VT_NULL;
      return true;
    case kBoolean:
      set_bool(out, cell.boolean);
      return true;
    case kInteger:
      set_i8(out, cell.integer);
      return true;
    case kDouble:
      empty_variant(out);
      out->vt = VT_R8, out->dblVal = cell.number;
      return true;
    default:
      return false;
  }
}

}  // namespace keldb
