#include "components/keldb/bind_conversions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <ctime>
#include <cwchar>

#include "components/keldb/errors.h"
#include "components/keldb/utf_text.h"
#include "components/keldb/values.h"

namespace keldb {

namespace {

// Rounds half to even (2.5 to 2, 3.5 to 4, -2.5 to -2), as the script
// language's own conversions to whole numbers do.
double round_half_even(double x) {
  const double nearest = std::round(x);  // halves away from zero
  if (std::fabs(x - std::trunc(x)) != 0.5) return nearest;
  return 2.0 * std::round(x / 2.0);
}

// A double rounded to a whole number within [low, high]; Overflow outside it
// (NaN and the infinities included).
HRESULT whole_of_double(double x, int64_t low, int64_t high, int64_t* out) {
  const double r = round_half_even(x);
  // high + 1 is a power of two and exact as a double; high itself may not be.
  if (!(r >= static_cast<double>(low) && r < static_cast<double>(high) + 1.0)) return KELDB_E_OVERFLOW;
  *out = static_cast<int64_t>(r);
  return S_OK;
}

HRESULT whole_in_range(int64_t x, int64_t low, int64_t high, int64_t* out) {
  if (x < low || x > high) return KELDB_E_OVERFLOW;
  *out = x;
  return S_OK;
}

// A currency amount (ten-thousandths) rounded half to even to a whole number.
int64_t whole_of_currency(int64_t units) {
  int64_t whole = units / 10000, rest = units % 10000;  // rest has the sign of units
  if (rest > 5000 || (rest == 5000 && (whole & 1))) ++whole;
  if (rest < -5000 || (rest == -5000 && (whole & 1))) --whole;
  return whole;
}

// A text of digits alone (blanks before, a sign) as the whole number it
// writes, within [low, high], else Overflow; S_FALSE for any other text.
HRESULT whole_of_text(BSTR text, int64_t low, int64_t high, int64_t* out) {
  const wchar_t* p = text ? text : L"";
  const wchar_t* const end = p + SysStringLen(text);
  while (p != end && (*p == L' ' || *p == L'\t')) ++p;
  const bool negative = p != end && *p == L'-';
  if (p != end && (*p == L'-' || *p == L'+')) ++p;
  if (p == end) return S_FALSE;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t value = 0;
  bool beyond = false;
  for (; p != end; ++p) {
    if (*p < L'0' || *p > L'9') return S_FALSE;
    if (value > (kLimit - static_cast<uint64_t>(*p - L'0')) / 10) beyond = true;
    if (!beyond) value = value * 10 + static_cast<uint64_t>(*p - L'0');
  }
  if (beyond || (negative ? value > kLimit : value >= kLimit)) return KELDB_E_OVERFLOW;
  return whole_in_range(negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value), low, high, out);
}

// The whole number a parameter of type 3 or 20 binds: integers as they are,
// fractions rounded half to even, texts read as either; within [low, high],
// else Overflow. Types no script value converts from are a type mismatch.
HRESULT whole_parameter_value(const VARIANT* v, int64_t low, int64_t high, int64_t* out) {
  switch (v->vt) {
    case VT_I1:
      return whole_in_range(static_cast<int8_t>(v->cVal), low, high, out);
    case VT_UI1:
      return whole_in_range(v->bVal, low, high, out);
    case VT_I2:
      return whole_in_range(v->iVal, low, high, out);
    case VT_UI2:
      return whole_in_range(v->uiVal, low, high, out);
    case VT_I4:  // 64 bits wide here
    case VT_I8:
      return whole_in_range(v->llVal, low, high, out);
    case VT_UI4:
      return whole_in_range(v->ulVal, low, high, out);
    case VT_UI8:
      if (v->ullVal > static_cast<uint64_t>(INT64_MAX)) return KELDB_E_OVERFLOW;
      return whole_in_range(static_cast<int64_t>(v->ullVal), low, high, out);
    case VT_BOOL:
      return whole_in_range(v->boolVal ? -1 : 0, low, high, out);
    case VT_R4:
      return whole_of_double(v->fltVal, low, high, out);
    case VT_R8:
      return whole_of_double(v->dblVal, low, high, out);
    case VT_DATE:
      return whole_of_double(v->date, low, high, out);
    case VT_CY:
      return whole_in_range(whole_of_currency(v->cyVal.int64), low, high, out);
    case VT_DECIMAL: {
      double x = 0;
      HRESULT hr = VarR8FromDec(&v->decVal, &x);
      return FAILED(hr) ? hr : whole_of_double(x, low, high, out);
    }
    case VT_BSTR: {
      // Whole texts exactly, others as doubles.
      if (HRESULT hr = whole_of_text(v->bstrVal, low, high, out); hr != S_FALSE) return hr;
      double x = 0;
      HRESULT hr = variant_to_double(v, &x);
      return FAILED(hr) ? hr : whole_of_double(x, low, high, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// A date's calendar fields; Overflow for a year a driver cannot take.
HRESULT calendar_of_date(double date, CalendarTime& out) {
  if (!std::isfinite(date)) return KELDB_E_OVERFLOW;
  struct tm t = {};
  double_tm(&t, date);
  const int64_t year = static_cast<int64_t>(t.tm_year) + 1900;
  if (year < 1 || year > 9999) return KELDB_E_OVERFLOW;
  out.year = static_cast<int32_t>(year);
  out.month = t.tm_mon + 1, out.day = t.tm_mday;
  out.hour = t.tm_hour, out.minute = t.tm_min, out.second = t.tm_sec;
  return S_OK;
}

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
      r.kind = kInteger;
      return whole_parameter_value(v, INT32_MIN, INT32_MAX, &r.integer);
    case 20:
      r.kind = kInteger;
      return whole_parameter_value(v, INT64_MIN, INT64_MAX, &r.integer);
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
    case VT_DATE:
      r.kind = kDate;
      return calendar_of_date(v->date, r.date);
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
    case kDate: {
      struct tm t = {};
      t.tm_year = r.date.year - 1900, t.tm_mon = r.date.month - 1, t.tm_mday = r.date.day;
      t.tm_hour = r.date.hour, t.tm_min = r.date.minute, t.tm_sec = r.date.second;
      out->vt = VT_DATE, out->date = tm_double(t);
      return S_OK;
    }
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

}  // namespace

// Checked and widened in one pass, sixteen bytes a step, into a buffer on
// the stack that the BSTR copies.
bool short_ascii_text_to_variant(std::string_view text, VARIANT* out) {
  constexpr size_t kShort = 128;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t length = text.size();
  if (length > kShort) return false;
  wchar_t wide[kShort];
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16) {
    if (odd_in_16(bytes + i)) return false;
    widen_16(bytes + i, wide + i);
  }
  // The rest of a longer text as the sixteen bytes that end it (some seen twice).
  if (i < length && length >= 16) {
    if (odd_in_16(bytes + length - 16)) return false;
    widen_16(bytes + length - 16, wide + length - 16);
    i = length;
  }
#endif
  unsigned char seen = 0;  // every byte or'ed: at or above 0x80 once one is
  bool nul = false;
  for (; i < length; ++i) {
    seen |= bytes[i];
    nul |= bytes[i] == 0;
    wide[i] = static_cast<wchar_t>(bytes[i]);
  }
  if (seen >= 0x80 || nul) return false;
  BSTR b = SysAllocStringLen(wide, static_cast<unsigned>(length));
  if (!b) return false;
  empty_variant(out);
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return true;
}

namespace {

// Most cells a page reads are plain ASCII text: checked, then widened, short
// ones into a buffer on the stack that the BSTR copies (a BSTR made without
// characters is cleared first, which costs more than the copy). Anything else
// (multibyte sequences, a NUL inside) takes the full decoder.
HRESULT set_text_cell(VARIANT* out, std::string_view text) {
  if (short_ascii_text_to_variant(text, out)) return S_OK;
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
