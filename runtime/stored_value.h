// A Session or Application value as the stores keep it. The text form is what
// the C API, the access rules and the byte budget read; a value that is not a
// text also keeps its type and bits, so that a page reads back a number, a
// date, a Boolean, Empty or Null, not the text they were written as.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "kel.h"

namespace ombrisa {

// Scalars whose VARIANT owns no memory: kept by copying their bits.
inline bool is_plain_scalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

struct StoredValue {
  // What a value other than a text adds to the byte budget besides its name.
  static constexpr uint64_t kScalarBytes = 16;

  StoredValue() { mark_text(); }
  explicit StoredValue(std::string value) : text(std::move(value)) { mark_text(); }
  // A plain scalar (is_plain_scalar) with its text form; any other type is
  // kept as the text alone.
  StoredValue(std::string value, const VARIANT& kept) : text(std::move(value)) {
    if (!is_plain_scalar(kept.vt)) {
      mark_text();
      return;
    }
    std::memcpy(&scalar, &kept, sizeof scalar);
  }

  bool is_text() const { return scalar.vt == VT_BSTR; }
  uint64_t bytes() const { return is_text() ? text.size() : kScalarBytes; }
  // The scalar into `out` (which holds nothing that needs freeing). Only for
  // a value that is not a text.
  void copy_scalar_to(VARIANT* out) const { std::memcpy(out, &scalar, sizeof scalar); }

  std::string text;
  VARIANT scalar;  // VT_BSTR: `text` is the value itself

private:
  void mark_text() {
    std::memset(&scalar, 0, sizeof scalar);
    scalar.vt = VT_BSTR;
  }
};

}  // namespace ombrisa
