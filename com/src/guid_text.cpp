// GUID text in both directions and fresh GUIDs.
#include <uuid/uuid.h>

#include "com/src/guid_text.h"

#include <cstdint>
#include <cwchar>

#include "kel.h"

namespace kel {

// Digit by digit: the pool key of every page run and the library name of
// every object made by class hold one, and swprintf took thousands of
// instructions for it.
void write_guid_text(const GUID& guid, wchar_t* out, bool upper) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  auto put = [&out, digits](uint64_t value, int count) {
    for (int shift = (count - 1) * 4; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
  };
  *out++ = L'{';
  put(guid.Data1, 8);
  *out++ = L'-';
  put(guid.Data2, 4);
  *out++ = L'-';
  put(guid.Data3, 4);
  *out++ = L'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) *out++ = L'-';
    put(guid.Data4[i], 2);
  }
  *out++ = L'}';
  *out = L'\0';
}

}  // namespace kel

extern "C" {

int StringFromGUID2(const GUID* guid, wchar_t* buffer, int size) {
  // A text that does not fit is not written.
  if (!guid || !buffer || size < kel::kGuidTextChars) return 0;
  kel::write_guid_text(*guid, buffer, false);
  return kel::kGuidTextChars;
}

HRESULT CLSIDFromString(const wchar_t* text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  if (!text || !*text) return CO_E_CLASSSTRING;
  unsigned int f[11];
  const wchar_t* format = text[0] == L'{' ? L"{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}"
                                          : L"%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x";
  int read = std::swscanf(text, format, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9],
                          &f[10]);
  if (read < 11) return CO_E_CLASSSTRING;
  out->Data1 = f[0];
  out->Data2 = static_cast<uint16_t>(f[1]);
  out->Data3 = static_cast<uint16_t>(f[2]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = static_cast<uint8_t>(f[3 + i]);
  return S_OK;
}

HRESULT IIDFromString(const wchar_t* text, IID* out) { return CLSIDFromString(text, out); }

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_INVALIDARG;
  // Session identifiers and keys come from here: random, never time-based.
  uuid_t bytes;
  uuid_generate_random(bytes);
  static_assert(sizeof(uuid_t) == sizeof(GUID));
  std::memcpy(out, bytes, sizeof(GUID));
  return S_OK;
}

}  // extern "C"
