#include "objects/dispatch_toolkit.h"

#include <algorithm>

#include "kel/rounding.h"
#include "text/text_helpers.h"

namespace ombrisa {

const VARIANT* follow_reference(const VARIANT* argument) {
  const VARIANT* v = argument;
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == kMaxReferenceDepth) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

HRESULT variant_to_int64(const VARIANT* value, int64_t& out) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(value, v);
  if (FAILED(hr)) return hr;
  // The script's whole numbers, 64 bits in either type: the conversion would
  // only copy them (a page's every block of HTML passes its index so).
  if (v->vt == VT_I4 || v->vt == VT_I8) {
    out = v->llVal;
    return S_OK;
  }
  // An Integer or a Byte (CInt, CByte) is a whole number too: a member that
  // takes a number takes it (`Session.Timeout = CInt(30)`), which the
  // conversion to a Long refused.
  if (v->vt == VT_I2 || v->vt == VT_UI1) {
    out = v->vt == VT_I2 ? int64_t(v->iVal) : int64_t(v->bVal);
    return S_OK;
  }
  VARIANT number;
  VariantInit(&number);
  hr = VariantChangeType(&number, v, 0, VT_I4);
  if (SUCCEEDED(hr)) out = number.llVal;
  VariantClear(&number);
  return hr;
}

HRESULT variant_to_whole_number(const VARIANT* value, int64_t& out) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(value, v);
  if (FAILED(hr)) return hr;
  // A fraction rounds, halves to the even number, as a property typed Long
  // takes it (`Session.Timeout = 25.5` is 26).
  if (v->vt == VT_R8 || v->vt == VT_R4) {
    return kel::round_half_even(v->vt == VT_R8 ? v->dblVal : double(v->fltVal), &out) ? S_OK : DISP_E_OVERFLOW;
  }
  return variant_to_int64(v, out);
}

HRESULT variant_to_lcid(const VARIANT* value, LCID& out) {
  int64_t number = 0;
  HRESULT hr = variant_to_whole_number(value, number);
  if (FAILED(hr)) return hr;
  if (number <= 0 || number > INT32_MAX || !IsValidLocale(static_cast<LCID>(number), 0)) return E_INVALIDARG;
  out = static_cast<LCID>(number);
  return S_OK;
}

// The whole text by its length: a NUL inside it stays, for the members that
// take paths or header text to refuse, instead of ending the text there.
void append_counted_bstr_utf8(std::string& out, BSTR text) {
  if (!text) return;
  const wchar_t* rest = text;
  const wchar_t* end = text + kel::text_length(text);
  for (;;) {
    const wchar_t* nul = std::find(rest, end, L'\0');
    // A piece that cannot be UTF-8 (a lone surrogate) adds nothing.
    append_wide_as_utf8(out, rest, static_cast<size_t>(nul - rest));
    if (nul == end) return;
    out.push_back('\0');
    rest = nul + 1;
  }
}

namespace {
constexpr size_t kShortText = 64;
}  // namespace

std::string counted_bstr_to_utf8(BSTR text) {
  std::string out;
  append_counted_bstr_utf8(out, text);
  return out;
}

HRESULT variant_to_utf8(const VARIANT* value, std::string& out) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(value, v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR) {
    // Short ASCII without NUL (most names a page passes) is its own UTF-8.
    const BSTR text = v->bstrVal;
    const size_t length = kel::text_length(text);
    if (length <= kShortText) {
      char narrow[kShortText];
      size_t i = 0;
      for (; i < length; ++i) {
        const wchar_t c = text[i];
        if (c <= 0 || c >= 0x80) break;
        narrow[i] = static_cast<char>(c);
      }
      if (i == length) {
        out.assign(narrow, length);
        return S_OK;
      }
    }
    out.clear();
    append_counted_bstr_utf8(out, text);
    return S_OK;
  }
  VARIANT text;
  VariantInit(&text);
  hr = VariantChangeType(&text, v, 0, VT_BSTR);
  if (SUCCEEDED(hr)) {
    try {
      out = counted_bstr_to_utf8(text.bstrVal);
    } catch (...) {
      VariantClear(&text);
      throw;
    }
  }
  VariantClear(&text);
  return hr;
}

bool is_object_variant(const VARIANT* value) {
  if (!value) return false;
  VARTYPE type = value->vt & VT_TYPEMASK;
  if (type != VT_DISPATCH && type != VT_UNKNOWN) return false;
  if (value->vt & VT_BYREF) return value->ppunkVal && *value->ppunkVal;
  return value->punkVal != nullptr;
}

BSTR bstr_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return SysAllocStringLen(L"", 0);
  // ASCII (most names and values) is its own UTF-16: widened straight into
  // the string in one pass, without the two copies the general decoder makes.
  if (utf8.size() <= 0xFFFFFFFFu) {
    BSTR text = SysAllocStringLen(nullptr, static_cast<unsigned int>(utf8.size()));
    if (!text) return nullptr;
    if (widen_ascii_run(utf8.data(), utf8.size(), text) == utf8.size()) return text;
    SysFreeString(text);
  }
  std::wstring wide = utf8_to_wide_lossy(std::string(utf8));
  return SysAllocStringLen(wide.data(), static_cast<unsigned int>(wide.size()));
}

void set_empty(VARIANT* result) { VariantInit(result); }

void set_i4(VARIANT* result, int64_t value) {
  VariantInit(result);
  result->vt = VT_I4;
  result->llVal = value;
}

void set_bool(VARIANT* result, bool value) {
  VariantInit(result);
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

HRESULT set_bstr(VARIANT* result, std::string_view utf8) {
  VariantInit(result);
  BSTR text = bstr_from_utf8(utf8);
  if (!text) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}

void set_dispatch(VARIANT* result, IDispatch* object) {
  VariantInit(result);
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

HRESULT raise_exception(EXCEPINFO* info, std::string_view source, std::string_view description, SCODE scode) {
  if (!info) return DISP_E_EXCEPTION;
  ExcepinfoClear(info);
  info->wCode = 0;
  info->bstrSource = bstr_from_utf8(source);
  info->bstrDescription = bstr_from_utf8(description);
  info->scode = scode;
  return DISP_E_EXCEPTION;
}

bool wide_iequals_ascii(const wchar_t* wide, const char* ascii) {
  for (;; ++wide, ++ascii) {
    wchar_t w = *wide;
    unsigned char a = static_cast<unsigned char>(*ascii);
    if (w >= L'A' && w <= L'Z') w += L'a' - L'A';
    if (a >= 'A' && a <= 'Z') a += 'a' - 'A';
    if (w != static_cast<wchar_t>(a)) return false;
    if (a == 0) return true;
  }
}

DISPID find_dispatch_name(std::span<const DispatchName> table, const wchar_t* name) {
  if (!name) return DISPID_UNKNOWN;
  for (const DispatchName& entry : table) {
    if (wide_iequals_ascii(name, entry.name)) return entry.id;
  }
  return DISPID_UNKNOWN;
}

HRESULT ids_from_table(std::span<const DispatchName> table, LPOLESTR* names, UINT count, DISPID* ids,
                       bool null_name_invalid) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    if (!names[i] && null_name_invalid) return E_INVALIDARG;
    bool found = false;
    for (const DispatchName& entry : table) {
      if (names[i] && wide_iequals_ascii(names[i], entry.name)) {
        ids[i] = entry.id;
        found = true;
        break;
      }
    }
    if (!found) return DISP_E_UNKNOWNNAME;
  }
  return S_OK;
}

HRESULT no_type_info_count(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT no_type_info(UINT index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return index == 0 ? E_NOTIMPL : DISP_E_BADINDEX;
}

}  // namespace ombrisa
