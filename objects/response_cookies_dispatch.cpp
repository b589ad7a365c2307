/*
 * Serves Response.Cookies to scripts through IDispatch. The collection object answers Count,
 * Key(i) and enumeration from the run's name order, and Item(name) either sets a cookie's single
 * value or returns an object for one cookie. That object holds only the binding and the name. On
 * every call it finds its cookie again through ensure_response_cookie, then reads or writes Value,
 * a keyed value, Path, Expires, Domain, Secure or HttpOnly. Entry points answer E_UNEXPECTED once
 * the run binding is not usable, and writes are dropped while blocked() holds.
 */
#include "objects/response_cookies_dispatch.h"

#include <new>

#include "objects/text_walker.h"
#include "text/ascii_case.h"

namespace ombrisa {
namespace {

constexpr DISPID kCollectionCount = 1;
constexpr DISPID kCollectionKey = 2;
// Item is DISPID 0, the default member, so Cookies("name") reaches the same branch of
// invoke_member.
constexpr DispatchName kCollectionNames[] = {
    {"Item", 0}, {"Count", kCollectionCount}, {"Key", kCollectionKey}, {"_NewEnum", DISPID_NEWENUM}};

// kItem is 0 here too, so calling a cookie object with only a key reaches Item.
constexpr DispatchName kEntryNames[] = {
    {"Item", ResponseCookieEntryDispatch::kItem},
    {"Value", ResponseCookieEntryDispatch::kValue},
    {"Path", ResponseCookieEntryDispatch::kPath},
    {"Expires", ResponseCookieEntryDispatch::kExpires},
    {"Secure", ResponseCookieEntryDispatch::kSecure},
    {"HttpOnly", ResponseCookieEntryDispatch::kHttpOnly},
    {"Domain", ResponseCookieEntryDispatch::kDomain},
    {"HasKeys", ResponseCookieEntryDispatch::kHasKeys},
    {"_NewEnum", DISPID_NEWENUM},
};

using kel::arg_count;
using kel::is_put;

}  // namespace

IDispatch* new_response_cookie_entry(const ResponseCookieBinding& binding, const std::string& name) {
  // A failed allocation gives null instead of throwing; both callers turn that into E_OUTOFMEMORY.
  return new (std::nothrow) ResponseCookieEntryDispatch(binding, name);
}

// ---- The collection --------------------------------------------------------

HRESULT ResponseCookiesDispatch::QueryInterface(REFIID riid, void** ppv) { return query_self(riid, ppv); }

HRESULT ResponseCookiesDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!binding_.run.usable()) return E_UNEXPECTED;
  return ids_from_table(kCollectionNames, names, count, ids);
}

HRESULT ResponseCookiesDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO*, UINT*) {
  if (!binding_.run.usable()) return E_UNEXPECTED;
  // Runs inside com_guard because ensure_response_cookie and the charging calls can throw
  // std::bad_alloc.
  return com_guard([&] { return invoke_member(id, flags, params, result); });
}

HRESULT ResponseCookiesDispatch::names_member(DISPID id, DISPPARAMS* params, VARIANT* result) {
  if (!result) return E_POINTER;
  const ResponseCookieOrder& order = *binding_.order;
  if (id == DISPID_NEWENUM) return walk_texts(order, result);
  if (id == kCollectionCount) {
    set_i4(result, static_cast<int64_t>(order.size()));
    return S_OK;
  }
  // Key takes a 1-based index from the first script argument, which is last in rgvarg. With no
  // argument n stays 0, and 0, a negative or a past-the-end index gives an empty text: with two
  // cookies, Key(3) is "".
  int64_t n = 0;
  if (arg_count(params) >= 1) {
    HRESULT hr = variant_to_int64(&params->rgvarg[arg_count(params) - 1], n);
    if (FAILED(hr)) return hr;
  }
  const bool inside = n >= 1 && static_cast<uint64_t>(n) <= order.size();
  return set_bstr(result, inside ? order[static_cast<size_t>(n - 1)] : std::string());
}

HRESULT ResponseCookiesDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (!binding_.cookies || !binding_.order) return DISP_E_MEMBERNOTFOUND;
  if (id == kCollectionCount || id == kCollectionKey || id == DISPID_NEWENUM) {
    // Count, Key and the enumerator are read-only; a property put is refused here.
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    return names_member(id, params, result);
  }
  if (id != 0) return DISP_E_MEMBERNOTFOUND;
  const UINT count = arg_count(params);
  if (count < 1) return DISP_E_BADPARAMCOUNT;
  std::string name;
  HRESULT hr = variant_to_utf8(&params->rgvarg[count - 1], name);
  if (FAILED(hr)) return hr;
  name = sanitize_cookie_name(name);
  // A name made only of removed characters, such as "=;", is refused before any cookie is made.
  if (name.empty()) return DISP_E_TYPEMISMATCH;
  // Runs for reads and puts alike, and before the blocked test. Even a put that blocked() drops
  // leaves the name in the store, and Count and Key include it.
  ResponseCookie* cookie = ensure_response_cookie(binding_.cookies, binding_.order, name);
  if (is_put(flags)) {
    if (count < 2) return DISP_E_BADPARAMCOUNT;
    // A blocked write reports success so the script goes on; nothing is stored.
    if (binding_.blocked()) return S_OK;
    std::string value;
    // The assigned value of a put is rgvarg[0], its last argument.
    if (FAILED(hr = variant_to_utf8(&params->rgvarg[0], value))) return hr;
    set_cookie_value(*cookie, sanitize_cookie_value(value));
    return S_OK;
  }
  if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) {
    if (!result) return E_POINTER;
    // Each read returns a new object bound to this run that holds the sanitized name, not a
    // pointer to the cookie.
    IDispatch* entry = new_response_cookie_entry(binding_, name);
    if (!entry) return E_OUTOFMEMORY;
    set_dispatch(result, entry);
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// ---- One cookie --------------------------------------------------------------

HRESULT ResponseCookieEntryDispatch::QueryInterface(REFIID riid, void** ppv) { return query_self(riid, ppv); }

HRESULT ResponseCookieEntryDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!binding_.run.usable()) return E_UNEXPECTED;
  return ids_from_table(kEntryNames, names, count, ids);
}

HRESULT ResponseCookieEntryDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                            EXCEPINFO*, UINT*) {
  if (!binding_.run.usable()) return E_UNEXPECTED;
  return com_guard([&] { return invoke_member(id, flags, params, result); });
}

// HasKeys (True once a key is set, until the cookie is given one value) and
// For Each over the keys.
static HRESULT keys_member(const ResponseCookie& cookie, DISPID id, WORD flags, VARIANT* result) {
  // HasKeys and the enumerator answer only property reads.
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  if (id == ResponseCookieEntryDispatch::kHasKeys) {
    set_bool(result, !cookie.keyed.empty());
    return S_OK;
  }
  // The enumerator gets its own copy of the key names, in first-set order.
  std::vector<std::string> keys;
  keys.reserve(cookie.keyed.size());
  for (const auto& entry : cookie.keyed) keys.push_back(entry.first);
  return walk_texts(std::move(keys), result);
}

HRESULT ResponseCookieEntryDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (!binding_.cookies || !binding_.order) return E_POINTER;
  // Looked up on every call, so the object follows the store of the run it is bound to; a name not
  // found there is entered again.
  ResponseCookie* cookie = ensure_response_cookie(binding_.cookies, binding_.order, name_);
  if (!cookie) return E_POINTER;  // the name cannot be empty: it was checked when the object was made
  const bool put = is_put(flags);
  const UINT count = arg_count(params);
  HRESULT hr = S_OK;
  std::string* text_field = nullptr;
  bool* flag_field = nullptr;
  // The switch only picks the target field. Item and Value share the single value, and HasKeys and
  // the enumerator are answered at once.
  switch (id) {
    case kItem:
    case kValue:
      text_field = &cookie->value;
      break;
    case kPath:
      text_field = &cookie->path;
      break;
    case kExpires:
      text_field = &cookie->expires;
      break;
    case kDomain:
      text_field = &cookie->domain;
      break;
    case kSecure:
      flag_field = &cookie->secure;
      break;
    case kHttpOnly:
      flag_field = &cookie->http_only;
      break;
    case kHasKeys:
    case DISPID_NEWENUM:
      return keys_member(*cookie, id, flags, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  if (put) {
    if (count < 1) return DISP_E_BADPARAMCOUNT;
    if (binding_.blocked()) return S_OK;
    if (flag_field) {
      _variant_t value;
      const VARIANT* argument = nullptr;
      if (FAILED(hr = ScriptArgs::value_of(&params->rgvarg[0], argument))) return hr;
      // Any value VariantChangeType can turn into a Boolean is accepted, so any nonzero number
      // sets the flag. A failed conversion leaves the flag as it was.
      if (FAILED(hr = VariantChangeType(&value, argument, 0, VT_BOOL))) return hr;
      *flag_field = value.boolVal == VARIANT_TRUE;
      return S_OK;
    }
    std::string value;
    if (FAILED(hr = variant_to_utf8(&params->rgvarg[0], value))) return hr;
    // A put with a key argument sets one keyed value. Cookies("c")("a") = "1" and then ("b") = "2"
    // leave keys a=1, b=2 and an empty single value.
    if (id == kItem && count >= 2) {
      std::string key;
      if (FAILED(hr = variant_to_utf8(&params->rgvarg[count - 1], key))) return hr;
      set_cookie_key(*cookie, key, sanitize_cookie_value(value));
      return S_OK;
    }
    // Path, Expires and Domain also lose ";" so they cannot add attributes.
    if (text_field == &cookie->value)
      set_cookie_value(*cookie, sanitize_cookie_value(value));
    else
      store_response_text(*text_field, sanitize_cookie_attribute(value));
    return S_OK;
  }
  // Item and Value read as method calls too; the attributes only as properties.
  const bool read = (id == kItem || id == kValue) ? (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))
                                                  : (flags & DISPATCH_PROPERTYGET);
  // A property put or a method call on an attribute ends here as not found.
  if (!read) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  if (flag_field) {
    set_bool(result, *flag_field);
    return S_OK;
  }
  // Reads one keyed value, matched in any ASCII case. If nothing matches, it gives the single
  // value when the cookie has no keys, else an empty text. With key a=1, Item("A") is "1" and
  // Item("z") is "".
  if (id == kItem && count >= 1) {
    std::string key;
    if (FAILED(hr = variant_to_utf8(&params->rgvarg[count - 1], key))) return hr;
    for (const auto& [k, v] : cookie->keyed)
      if (ascii_case_equal(k, key)) return set_bstr(result, v);
    return set_bstr(result, cookie->keyed.empty() ? cookie->value : std::string());
  }
  // Value of a keyed cookie reads as empty, because set_cookie_key emptied it; the keys are not
  // joined here.
  return set_bstr(result, *text_field);
}

}  // namespace ombrisa
