/*
 * Implements Response.Headers over the run's header list, reachable both late-bound through
 * GetIDsOfNames and Invoke and through the typed get_Item, put_Item, Add and Remove methods.
 * GetIDsOfNames, Invoke and the typed members return E_UNEXPECTED when the run binding is not
 * usable, and every change returns S_OK without effect while blocked() holds. Names and values
 * that are put or added pass through checked_header before set_header or append_header stores
 * them; reads and Remove only sanitise the name. Any other name gets a DISPID from ids_of_names,
 * and invoke_member maps it back to its first stored spelling, so a script can read or assign
 * Response.Headers.SomeName directly.
 */
#include "objects/response_headers_dispatch.h"

#include "httpserv/field_chars.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// A name that find_dispatch_name matches here gets the fixed DISPID, so a header spelled like one
// of these members is reached only through Item.
constexpr DispatchName kNames[] = {
    {"Item", ResponseHeadersDispatch::kItem},
    {"Add", ResponseHeadersDispatch::kAdd},
    {"Remove", ResponseHeadersDispatch::kRemove},
};

// The text of argument `index` of the DISPPARAMS array (reversed order).
HRESULT arg_text(DISPPARAMS* params, UINT index, std::string& out) {
  // Arguments arrive last-first: for Add(name, value) rgvarg[1] is the name and rgvarg[0] the
  // value. There is no bounds check here; each caller tests the count first.
  return variant_to_utf8(&params->rgvarg[index], out);
}

// Converts the whole counted BSTR, so a NUL inside it is kept rather than ending the text early.
std::string bstr_text(BSTR text) { return counted_bstr_to_utf8(text); }

// A NUL would cut the header short of what the page gave.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

using kel::arg_count;

// A value with a NUL or another control byte, or a name that is not a token,
// fails the call where the page can trap it (error 5) rather than the whole
// answer when the host checks it. A line break in a name would have split
// the header; the blanks around both and a value's line breaks are dropped,
// as they always were, and so is a ":" in a name.
HRESULT checked_header(std::string& name, std::string& value) {
  // Tested on the raw name, before sanitize_header_name can change it: "X-A\r\nX-B" fails here
  // with E_INVALIDARG.
  if (holds_nul(name) || name.find_first_of("\r\n") != std::string::npos) return E_INVALIDARG;
  name = sanitize_header_name(name);
  value = sanitize_header_value(value);
  // A name left empty by sanitising, such as one of only blanks, reports a type mismatch, apart
  // from the E_INVALIDARG of a malformed name.
  if (name.empty()) return DISP_E_TYPEMISMATCH;
  if (!http_token(name.data(), name.size()) || !http_field_text(value.data(), value.size())) return E_INVALIDARG;
  return S_OK;
}

}  // namespace

HRESULT header_pair_arguments(DISPPARAMS* params, std::string& name, std::string& value) {
  HRESULT hr = S_OK;
  // The name is converted first; when that fails, the value is never read.
  if (FAILED(hr = arg_text(params, 1, name)) || FAILED(hr = arg_text(params, 0, value))) return hr;
  return checked_header(name, value);
}

ResponseHeadersDispatch::ResponseHeadersDispatch(ResponseHeaderList* headers, const uint8_t* output_enabled,
                                                 int32_t* committed, const RunBinding& binding)
    : headers_(headers), output_enabled_(output_enabled), committed_(committed), binding_(binding) {}

void ResponseHeadersDispatch::rebind(ResponseHeaderList* headers, const uint8_t* output_enabled, int32_t* committed,
                                     const RunBinding& binding) noexcept {
  headers_ = headers;
  output_enabled_ = output_enabled;
  committed_ = committed;
  binding_ = binding;
}

HRESULT ResponseHeadersDispatch::QueryInterface(REFIID riid, void** ppv) {
  return query_self(riid, ppv, &IID_IOmbrisaResponseHeaders);
}

HRESULT ResponseHeadersDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!binding_.usable()) return E_UNEXPECTED;
  return com_guard([&] { return ids_of_names(names, count, ids); });
}

// A failing name returns at once, but the names before it have already been written to ids and, if
// new, registered.
HRESULT ResponseHeadersDispatch::ids_of_names(LPOLESTR* names, UINT count, DISPID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    if (!names[i]) return DISP_E_UNKNOWNNAME;
    DISPID fixed = find_dispatch_name(kNames, names[i]);
    if (fixed != DISPID_UNKNOWN) {
      ids[i] = fixed;
      continue;
    }
    std::string name = sanitize_header_name(wide_to_utf8(names[i]));
    if (name.empty()) return DISP_E_UNKNOWNNAME;
    // The key is the lower-cased sanitised name: "X-Trace" and later "x-trace" share DISPID 100,
    // and names_by_id_ keeps "X-Trace".
    auto [it, inserted] = ids_by_name_.try_emplace(ascii_lower(name), next_dispid_);
    if (inserted) {
      names_by_id_.emplace(next_dispid_, std::move(name));
      ++next_dispid_;
    }
    ids[i] = it->second;
  }
  return S_OK;
}

HRESULT ResponseHeadersDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO*, UINT*) {
  if (!binding_.usable()) return E_UNEXPECTED;
  return com_guard([&] { return invoke_member(id, flags, params, result); });
}

HRESULT ResponseHeadersDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (!headers_) return E_POINTER;
  // The two flags are not exclusive; when both are set, the put branches win because they are
  // tested first.
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  const bool read = flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  const UINT count = arg_count(params);
  HRESULT hr = S_OK;
  // The count is tested before blocked(), so too few arguments fail even after commit, while a
  // call with the right count returns S_OK unconverted when blocked.
  if (id == kItem && put) {
    if (count < 2) return DISP_E_BADPARAMCOUNT;
    if (blocked()) return S_OK;
    std::string name, value;
    if (FAILED(hr = header_pair_arguments(params, name, value))) return hr;
    set_header(headers_, name, value);
    return S_OK;
  }
  if (id == kItem && read) {
    // A missing header reads as an empty string, because value starts empty and header_list_value
    // leaves it alone.
    if (count < 1 || !result) return DISP_E_BADPARAMCOUNT;
    std::string name, value;
    if (FAILED(hr = arg_text(params, 0, name))) return hr;
    header_list_value(headers_, sanitize_header_name(name), value);
    return set_bstr(result, value);
  }
  // Add and Remove answer only a method call; a property access on them falls to the dynamic
  // lookup below and ends in DISP_E_MEMBERNOTFOUND, since names_by_id_ holds only DISPIDs from 100
  // up.
  if (id == kAdd && (flags & DISPATCH_METHOD)) {
    if (count < 2) return DISP_E_BADPARAMCOUNT;
    if (blocked()) return S_OK;
    std::string name, value;
    if (FAILED(hr = header_pair_arguments(params, name, value))) return hr;
    append_header(headers_, name, value);
    return S_OK;
  }
  if (id == kRemove && (flags & DISPATCH_METHOD)) {
    if (count < 1) return DISP_E_BADPARAMCOUNT;
    if (blocked()) return S_OK;
    std::string name;
    if (FAILED(hr = arg_text(params, 0, name))) return hr;
    name = sanitize_header_name(name);
    if (!name.empty()) remove_headers(headers_, name);
    return S_OK;
  }
  auto dynamic = names_by_id_.find(id);
  if (dynamic == names_by_id_.end()) return DISP_E_MEMBERNOTFOUND;
  const std::string& name = dynamic->second;
  if (put) {
    if (count < 1) return DISP_E_BADPARAMCOUNT;
    if (blocked()) return S_OK;
    std::string value;
    if (FAILED(hr = arg_text(params, 0, value))) return hr;
    // checked_header rewrites its name argument, so it works on a copy and the spelling in
    // names_by_id_ stays as first seen.
    std::string checked_name = name;
    if (FAILED(hr = checked_header(checked_name, value))) return hr;
    set_header(headers_, checked_name, value);
    return S_OK;
  }
  if (read) {
    // A dynamic read needs no arguments; a missing result slot here is E_POINTER, not the
    // DISP_E_BADPARAMCOUNT of Item.
    if (!result) return E_POINTER;
    std::string value;
    header_list_value(headers_, name, value);
    return set_bstr(result, value);
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT ResponseHeadersDispatch::get_Item(VARIANT name, BSTR* value) {
  // Cleared before any check, so the caller never sees an unset BSTR on a failure path.
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!binding_.usable()) return E_UNEXPECTED;
  return com_guard([&]() -> HRESULT {
    std::string text, found;
    HRESULT hr = variant_to_utf8(&name, text);
    if (FAILED(hr)) return hr;
    header_list_value(headers_, sanitize_header_name(text), found);
    *value = bstr_from_utf8(found);
    // A null from bstr_from_utf8 is taken as an allocation failure.
    return *value ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT ResponseHeadersDispatch::put_Item(VARIANT name, BSTR value) {
  if (!binding_.usable()) return E_UNEXPECTED;
  // blocked() is tested outside com_guard and before any conversion, so while blocked even an
  // invalid name returns S_OK.
  if (blocked()) return S_OK;
  return com_guard([&]() -> HRESULT {
    std::string text;
    HRESULT hr = variant_to_utf8(&name, text);
    if (FAILED(hr)) return hr;
    std::string given = bstr_text(value);
    if (FAILED(hr = checked_header(text, given))) return hr;
    set_header(headers_, text, given);
    return S_OK;
  });
}

HRESULT ResponseHeadersDispatch::Add(BSTR name, BSTR value) {
  if (!binding_.usable()) return E_UNEXPECTED;
  if (blocked()) return S_OK;
  return com_guard([&]() -> HRESULT {
    std::string text = bstr_text(name), given = bstr_text(value);
    const HRESULT hr = checked_header(text, given);
    if (FAILED(hr)) return hr;
    append_header(headers_, text, given);
    return S_OK;
  });
}

HRESULT ResponseHeadersDispatch::Remove(BSTR name) {
  if (!binding_.usable()) return E_UNEXPECTED;
  if (blocked()) return S_OK;
  return com_guard([&]() -> HRESULT {
    // Only sanitising is applied here, not checked_header; a name that sanitises to empty removes
    // nothing and still succeeds.
    std::string text = sanitize_header_name(bstr_text(name));
    if (!text.empty()) remove_headers(headers_, text);
    return S_OK;
  });
}

}  // namespace ombrisa
