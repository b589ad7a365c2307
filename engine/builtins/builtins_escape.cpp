// Built-ins: Escape and Unescape (the %XX and %uXXXX forms of texts) and
// LenB (a text's length in the two-byte units classic counted).
#include <string>
#include <string_view>

#include "engine/builtins/builtin_args.h"

namespace {

constexpr wchar_t kHex[] = L"0123456789ABCDEF";

// Escape leaves ASCII letters, digits and these as they are.
bool stays_as_is(wchar_t c) {
  if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) return true;
  switch (c) {
    case L'@':
    case L'*':
    case L'_':
    case L'+':
    case L'-':
    case L'.':
    case L'/':
      return true;
    default:
      return false;
  }
}

void put_unit(std::wstring& out, uint32_t unit) {
  out += L"%u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// The value of the `n` hexadecimal digits at `p`, or -1 when one is not.
int32_t hex_run(const wchar_t* p, int n) {
  int32_t value = 0;
  for (int i = 0; i < n; ++i) {
    const int digit = hex_value(p[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The text argument, Null passing through as kNullText.
HRESULT text_argument(BuiltinArgs& args, std::wstring_view* text) {
  HRESULT hr = args.text(0, text, true);
  if (FAILED(hr) || hr == kNullText) return hr;
  return args.count() == 1 ? S_OK : DISP_E_BADPARAMCOUNT;
}

}  // namespace

// Escape(text): every character but ASCII letters, digits and @*_+-./ as
// %XX (below 256) or %uXXXX; a character above U+FFFF as its surrogate pair.
HRESULT builtin_escape(const BuiltinCall& call) {
  BuiltinArgs args(call);
  std::wstring_view text;
  HRESULT hr = text_argument(args, &text);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  if (text.size() * 12 > kMaxResultChars) return E_INVALIDARG;
  InterruptPoll poll(call);
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    if (poll.stop()) return kStoppedByInterrupt;
    const auto unit = static_cast<uint32_t>(c);
    if (stays_as_is(c)) {
      out += c;
    } else if (unit < 0x100) {
      out += L'%';
      out += kHex[unit >> 4];
      out += kHex[unit & 0xF];
    } else if (unit < 0x10000) {
      put_unit(out, unit);
    } else {
      put_unit(out, 0xD800 + ((unit - 0x10000) >> 10));
      put_unit(out, 0xDC00 + ((unit - 0x10000) & 0x3FF));
    }
  }
  if (out.size() > kMaxResultChars) return E_INVALIDARG;
  put_text(call.result, out);
  return S_OK;
}

// Unescape(text): %XX and %uXXXX become their characters; a "%" that starts
// neither stays as it is.
HRESULT builtin_unescape(const BuiltinCall& call) {
  BuiltinArgs args(call);
  std::wstring_view text;
  HRESULT hr = text_argument(args, &text);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  InterruptPoll poll(call);
  std::wstring out;
  out.reserve(text.size());
  const wchar_t* p = text.data();
  const wchar_t* end = p + text.size();
  while (p < end) {
    if (poll.stop()) return kStoppedByInterrupt;
    int32_t unit = -1;
    if (*p == L'%' && end - p >= 6 && (p[1] == L'u' || p[1] == L'U') && (unit = hex_run(p + 2, 4)) >= 0) {
      out += static_cast<wchar_t>(unit);
      p += 6;
    } else if (*p == L'%' && end - p >= 3 && (unit = hex_run(p + 1, 2)) >= 0) {
      out += static_cast<wchar_t>(unit);
      p += 3;
    } else {
      out += *p++;
    }
  }
  put_text(call.result, out);
  return S_OK;
}

// LenB(text): twice the text's length (classic's texts held two bytes a
// character); Null for Null; the byte count of a byte array (what
// Request.BinaryRead and a stream's Read give).
HRESULT builtin_lenb(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* raw = nullptr;
  if (SUCCEEDED(args.value(0, &raw)) && raw->vt == (VT_ARRAY | VT_UI1) && raw->parray && raw->parray->cDims == 1) {
    put_i8(call.result, static_cast<int64_t>(raw->parray->rgsabound[0].cElements));
    return S_OK;
  }
  std::wstring_view text;
  HRESULT hr = args.converted_text(0, &text);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  put_i8(call.result, static_cast<int64_t>(text.size()) * 2);
  return S_OK;
}
