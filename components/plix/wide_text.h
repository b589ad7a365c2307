// Wide text in and out of BSTRs and VARIANTs, shared by the library's objects.
#pragma once

#include <new>
#include <string>

#include "kel.h"

namespace plix {

// The whole text of a BSTR (embedded NULs kept); empty for null.
inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A BSTR copy of the text; null when out of memory.
inline BSTR make_bstr(const std::wstring& text) {
  return SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
}

// A VT_BSTR value holding the text; throws std::bad_alloc when out of memory.
inline _variant_t text_variant(const std::wstring& text) {
  _variant_t value;
  value.vt = VT_BSTR;
  value.bstrVal = make_bstr(text);
  if (!value.bstrVal) throw std::bad_alloc();
  return value;
}

}  // namespace plix
