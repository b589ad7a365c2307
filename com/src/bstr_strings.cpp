// BSTR allocation and measurement, and the exported constructors of the two
// string wrappers.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "kel.h"

using kel::kBstrHeader;

extern "C" {

BSTR SysAllocString(const wchar_t* text) {
  if (!text) return nullptr;
  return kel::bstr_from_chars(text, std::wcslen(text));
}

BSTR SysAllocStringLen(const wchar_t* text, unsigned int count) {
  if (text) return kel::bstr_from_chars(text, count);
  // The characters are the caller's to fill; they start cleared so that stale
  // heap contents never reach a reader. calloc leaves the fresh pages of a
  // large block untouched, so a caller filling a huge text pays for the
  // memory once, as it fills.
  void* block = std::calloc(1, kBstrHeader + sizeof(wchar_t) * (size_t(count) + 1));
  if (!block) return nullptr;
  *static_cast<uint64_t*>(block) = count;
  return reinterpret_cast<BSTR>(static_cast<char*>(block) + kBstrHeader);
}

BSTR SysAllocStringByteLen(const char* bytes, unsigned int count) {
  // A byte string has no terminator of its own, but readers that measure with
  // wcslen (VariantCopy, the array copies) must stop inside the block: the
  // bytes are followed by zero padding to the next character and one NUL
  // character that the length field does not count.
  size_t padded = (static_cast<size_t>(count) + 3) & ~static_cast<size_t>(3);
  char* block = static_cast<char*>(std::malloc(kBstrHeader + padded + sizeof(wchar_t)));
  if (!block) return nullptr;
  *reinterpret_cast<uint64_t*>(block) = count;
  char* data = block + kBstrHeader;
  if (bytes) {
    std::memcpy(data, bytes, count);
  } else {
    std::memset(data, 0, count);
  }
  std::memset(data + count, 0, padded - count + sizeof(wchar_t));
  return reinterpret_cast<BSTR>(data);
}

void SysFreeString(BSTR text) { kel::bstr_free(text); }

unsigned int SysStringLen(BSTR text) { return kel::bstr_len(text); }

unsigned int SysStringByteLen(BSTR text) { return kel::bstr_len(text); }

}  // extern "C"

_bstr_t::_bstr_t(char const* utf8) {
  if (!utf8) return;
  // Measuring rejects invalid UTF-8 with 0: the result is then the empty string.
  size_t measured = utf8_utf32(nullptr, 0, utf8);
  size_t count = measured ? measured - 1 : 0;
  BSTR s = kel::bstr_alloc_chars(count);
  if (!s) return;
  if (count) utf8_utf32(s, count + 1, utf8);
  m_str = s;
}

_str_t::_str_t(wchar_t const* text) {
  if (!text) return;
  size_t size = utf32_utf8(nullptr, 0, text);
  char* out = static_cast<char*>(std::malloc(size));
  if (!out) return;
  utf32_utf8(out, size, text);
  m_str = out;
}
