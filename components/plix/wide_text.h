// Wide text in and out of BSTRs and VARIANTs, shared by the library's objects.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "kel.h"

namespace plix {

// The whole text of a BSTR (embedded NULs kept); empty for null.
inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Each character above U+FFFF as the surrogate pair a script text holds it
// (the layer's UTF-8 converter gives one wide character), so that a text read
// from a file or an upload equals the same text written in a page.
inline void to_script_text(std::wstring& text) {
  size_t beyond = 0;
  for (wchar_t c : text) beyond += static_cast<uint32_t>(c) > 0xFFFF && static_cast<uint32_t>(c) <= 0x10FFFF;
  if (beyond == 0) return;
  std::wstring paired;
  paired.reserve(text.size() + beyond);
  for (wchar_t c : text) {
    const uint32_t cp = static_cast<uint32_t>(c);
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
      paired.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      paired.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      paired.push_back(c);
    }
  }
  text = std::move(paired);
}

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
