// Text and VARIANT helpers shared by every KELDB object.
#pragma once

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "kel.h"

namespace keldb {

// Wide text to UTF-8, cut at the first NUL; null gives "".
std::string wide_to_utf8(const wchar_t* text);
inline std::string wide_to_utf8(const std::wstring& text) { return wide_to_utf8(text.c_str()); }
// UTF-8 to the wide text scripts hold (utf8_to_script_text); invalid UTF-8
// gives "".
std::wstring utf8_to_wide(std::string_view text);

// The text of a BSTR argument: its counted characters less one trailing NUL.
std::wstring bstr_to_wide_string(BSTR text);

// wcscasecmp(a, b) == 0, with ASCII letters folded inline: member and column
// names are looked up on every call and are nearly always ASCII.
inline bool same_name(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    const wchar_t x = *a, y = *b;
    if (x == y) {
      if (x == 0) return true;
      continue;
    }
    if (static_cast<uint32_t>(x) < 0x80 && static_cast<uint32_t>(y) < 0x80) {
      const wchar_t fx = x >= L'A' && x <= L'Z' ? x + 32 : x;
      const wchar_t fy = y >= L'A' && y <= L'Z' ? y + 32 : y;
      if (fx != fy) return false;
      continue;
    }
    if (towlower(x) != towlower(y)) return false;
  }
}

// Follows VT_BYREF|VT_VARIANT links (at most 16). S_OK with the value;
// E_INVALIDARG for a null link, DISP_E_TYPEMISMATCH for a longer chain.
HRESULT follow_references(const VARIANT* value, const VARIANT** out);
// An omitted script argument arrives as VT_ERROR: it counts as missing.
bool is_missing(const VARIANT* value);

HRESULT copy_variant(VARIANT* dest, const VARIANT* src);
HRESULT variant_to_int64(const VARIANT* value, int64_t* out);
HRESULT variant_to_bstr(const VARIANT* value, BSTR* slot);
HRESULT variant_to_double(const VARIANT* value, double* out);
HRESULT variant_to_bytes(const VARIANT* value, std::vector<uint8_t>& out);
HRESULT bytes_to_variant(const uint8_t* bytes, size_t count, VARIANT* out);
inline HRESULT bytes_to_variant(const std::vector<uint8_t>& bytes, VARIANT* out) {
  return bytes_to_variant(bytes.data(), bytes.size(), out);
}
void write_count_to_reference(VARIANT* value, int64_t count);
// A reference that can take a records-affected count.
bool is_count_reference(const VARIANT* value);

// VariantInit, inline: a result is set several times per cell read.
inline void empty_variant(VARIANT* v) { std::memset(static_cast<void*>(v), 0, sizeof(VARIANT)); }

// Results as scripts read them: integers and booleans fill all eight bytes.
inline void set_i4(VARIANT* v, int64_t value) {
  empty_variant(v);
  v->vt = VT_I4;
  v->llVal = value;
}
inline void set_i8(VARIANT* v, int64_t value) {
  empty_variant(v);
  v->vt = VT_I8;
  v->llVal = value;
}
inline void set_bool(VARIANT* v, bool value) {
  empty_variant(v);
  v->vt = VT_BOOL;
  v->llVal = value ? -1 : 0;
}
HRESULT set_bstr(VARIANT* v, const std::wstring& text);
BSTR alloc_bstr(const std::wstring& text);

}  // namespace keldb
