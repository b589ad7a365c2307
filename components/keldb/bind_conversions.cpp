#include "components/keldb/bind_conversions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cwchar>

#include "components/keldb/errors.h"
#include "components/keldb/utf_text.h"
#include "components/keldb/values.h"

namespace keldb {

namespace {

// A text parameter's UTF-8, every character of it read. Neither database
// keeps a NUL in a text (one cuts the text there, the other refuses it), so
// a text that holds one is refused here rather than stored shortened; so is
// one with a lone surrogate, which has no UTF-8 form.
HRESULT text_record(BSTR text, BindRecord& r) {
  const size_t length = kel::text_length(text);
  if (length && std::wmemchr(text, L'\0', length)) return KELDB_E_NUL_TEXT;
  if (!script_text_to_utf8(text, length, r.text)) return E_INVALIDARG;
  r.kind = kText;
  return S_OK;
}

}  // namespace

HRESULT make_bind_record(const DbParameter& p, BindRecord& r) {
  r = BindRecord{};
  r.Type = p.Type, r.Direction = p.Direction, r.Size = p.Size;
  const VARIANT* v = nullptr;
  if (FAILED(follow_references(&p.Value, &v)) || v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
  HRESULT hr = S_OK;
  auto as_text = [&]() {
    BSTR text = nullptr;
    hr = variant_to_bstr(v, &text);
    if (SUCCEEDED(hr)) hr = text_record(text, r);
    SysFreeString(text);
  };
  switch (p.Type) {
    case 3:
    case 20:
      hr = variant_to_int64(v, &r.integer);
      r.kind = kInteger;
      return hr;
    case 11: {
      _variant_t b;
      hr = VariantChangeType(&b, v, 0, VT_BOOL);
      r.kind = kBoolean;
      r.boolean = SUCCEEDED(hr) && b.boolVal == VARIANT_TRUE;
      return hr;
    }
    case 72:
    case 200:
      as_text();
      return hr;
    case 202: {
      as_text();
      std::u16string units;
      if (SUCCEEDED(hr) && !utf8_to_utf16(r.text, units)) hr = E_INVALIDARG;
      return hr;
    }
    case 204:
      hr = variant_to_bytes(v, r.bytes);
      r.kind = kBytes;
      return hr;
    default:
      break;
  }
  switch (v->vt) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      r.kind = kInteger;
      return variant_to_int64(v, &r.integer);
    case VT_R4:
    case VT_R8:
    case VT_DECIMAL:
      r.kind = kDouble;
      return variant_to_double(v, &r.number);
    case VT_BSTR:
      return text_record(v->bstrVal, r);
    case VT_BOOL:
      r.kind = kBoolean;
      r.boolean = v->boolVal == VARIANT_TRUE;
      return S_OK;
    case VT_ARRAY | VT_UI1:
      r.kind = kBytes;
      return variant_to_bytes(v, r.bytes);
    default:
      as_text();
      return hr;
  }
}

HRESULT bind_record_to_variant(const BindRecord& r, VARIANT* out) {
  VariantInit(out);
  switch (r.kind) {
    case kNull:
      out->vt = VT_NULL;
      return S_OK;
    case kBoolean:
      set_bool(out, r.boolean);
      return S_OK;
    case kInteger:
      if (r.Type == 3)
        set_i4(out, r.integer);
      else
        set_i8(out, r.integer);
      return S_OK;
    case kDouble:
      out->vt = VT_R8, out->dblVal = r.number;
      return S_OK;
    case kText:
      return set_bstr(out, utf8_to_wide(r.text));
    case kBytes:
      return bytes_to_variant(r.bytes, out);
    default:
      return E_INVALIDARG;
  }
}

namespace {

#if defined(__SSE2__)
// Whether any of sixteen bytes is at or above 0x80 or a NUL.
inline bool odd_in_16(const unsigned char* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return (_mm_movemask_epi8(chunk) | _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_setzero_si128()))) != 0;
}

// Sixteen plain ASCII bytes widened into sixteen characters.
inline void widen_16(const unsigned char* bytes, wchar_t* out) {
  static_assert(sizeof(wchar_t) == 4, "four-byte wide characters");
  const __m128i zero = _mm_setzero_si128();
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low = _mm_unpacklo_epi8(chunk, zero), high = _mm_unpackhi_epi8(chunk, zero);
  auto* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
}
#endif

// Whether the bytes are plain ASCII without a NUL: each is then one
// character of the same value.
bool plain_ascii(const unsigned char* bytes, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16)
    if (odd_in_16(bytes + i)) return false;
  // The rest of a longer text as the sixteen bytes that end it (some seen twice).
  if (i < length && length >= 16) return !odd_in_16(bytes + length - 16);
#endif
  unsigned char seen = 0;  // every byte or'ed: at or above 0x80 once one is
  bool nul = false;
  for (; i < length; ++i) {
    seen |= bytes[i];
    nul |= bytes[i] == 0;
  }
  return seen < 0x80 && !nul;
}

// Widens plain ASCII bytes into characters.
void widen_ascii(const unsigned char* bytes, size_t length, wchar_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16) widen_16(bytes + i, out + i);
  // The rest of a longer text as the sixteen characters that end it (some
  // written twice, alike).
  if (i < length && length >= 16) {
    widen_16(bytes + length - 16, out + length - 16);
    return;
  }
#endif
  for (; i < length; ++i) out[i] = static_cast<wchar_t>(bytes[i]);
}

// Most cells a page reads are plain ASCII text: checked, then widened, short
// ones into a buffer on the stack that the BSTR copies (a BSTR made without
// characters is cleared first, which costs more than the copy). Anything else
// (multibyte sequences, a NUL inside) takes the full decoder.
HRESULT set_text_cell(VARIANT* out, std::string_view text) {
  constexpr size_t kShort = 256;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  if (length > 0xFFFFFFFFu || !plain_ascii(bytes, length)) return set_bstr(out, utf8_to_wide(text));
  BSTR b = nullptr;
  if (length <= kShort) {
    wchar_t wide[kShort];
    widen_ascii(bytes, length, wide);
    b = SysAllocStringLen(wide, static_cast<unsigned>(length));
  } else if ((b = SysAllocStringLen(nullptr, static_cast<unsigned>(length)))) {
    widen_ascii(bytes, length, b);
  }
  if (!b) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return S_OK;
}

}  // namespace

HRESULT result_cell_to_variant(const ResultCell& cell, VARIANT* out) {
  if (plain_cell_to_variant(cell, out)) return S_OK;
  empty_variant(out);
  switch (cell.kind) {
    case kText:
      return set_text_cell(out, cell.data);
    case kBytes:
      return bytes_to_variant(reinterpret_cast<const uint8_t*>(cell.data.data()), cell.data.size(), out);
    default:
      return E_INVALIDARG;
  }
}

}  // namespace keldb
