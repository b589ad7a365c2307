/*
 * Serves a page's Session object. invoke_member refuses every call while session state is
 * disabled, then routes each member to a handler that reads or writes through the callbacks held
 * in callbacks_. The session id and the code-page notifier are moved out of the callbacks into
 * members, so Renew can replace the id on this object alone. Item stores go either to object_set
 * (objects) or to contents_set (values after stored_value_of converts them); reads try value_get,
 * then contents_get. The Contents helpers (item, keys, remove, remove_all) check the run and the
 * contents token, and item funnels back through invoke_member so both paths follow the same store
 * rules. After retire, refill or rebind_from must run before the next call, because invoke_member
 * dereferences callbacks_ without a check.
 */
#include "objects/session_dispatch.h"

#include "objects/dispatch_toolkit.h"
#include "objects/stored_value_of.h"
#include "runtime/setting_defaults.h"
#include "text/code_pages.h"

namespace ombrisa {

namespace {

using M = SessionDispatch;
// Item and Value both map to kItem, so Session.Value("k") behaves as Session("k").
constexpr DispatchName kNames[] = {
    {"Item", M::kItem},       {"Value", M::kItem},         {"Abandon", M::kAbandon}, {"SessionID", M::kSessionId},
    {"Timeout", M::kTimeout}, {"CodePage", M::kCodePage},  {"Renew", M::kRenew},     {"Contents", M::kContents},
    {"LCID", M::kLcid},       {"_NewEnum", DISPID_NEWENUM}};

// Timeout, CodePage and LCID accept both a plain put and a put by reference.
constexpr WORD kPut = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

// The object an object value stands for: VT_DISPATCH or VT_UNKNOWN, directly
// or by reference.
IUnknown* object_of(const VARIANT* value) {
  // Returns the object without adding a reference; callers that keep it must take their own.
  const VARIANT* v = follow_reference(value);
  if (!v) return nullptr;
  switch (v->vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return v->punkVal;
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      return v->ppunkVal ? *v->ppunkVal : nullptr;
    default:
      return nullptr;
  }
}

// Error 7, as a script sees a write the session store had no room for.
HRESULT raise_store_full(EXCEPINFO* excep) {
  // The number the script sees is 7 because wCode is set after raise_exception fills the rest.
  // Without an EXCEPINFO, only the HRESULT comes back.
  if (!excep) return E_OUTOFMEMORY;
  HRESULT hr = raise_exception(excep, "Ombrisa", "Session store is full", E_OUTOFMEMORY);
  excep->wCode = 7;
  return hr;
}

}  // namespace

// The id and the notifier are moved out before `callbacks` is moved into the shared object. In the
// reverse order there would be nothing left to move, and in the shared copy these two members are
// empty.
SessionDispatch::SessionDispatch(SessionObjectCallbacks callbacks)
    : session_id_(std::move(callbacks.session_id)), code_page_notify_(std::move(callbacks.code_page_notify)) {
  callbacks_ = std::make_shared<const SessionObjectCallbacks>(std::move(callbacks));
}

void SessionDispatch::retire() {
  callbacks_.reset();
  contents_.reset();
  session_code_page_lookup = nullptr;
  code_page_notify_ = nullptr;
  session_id_.clear();
}

// Moves in the same order as the constructor. contents_ and session_code_page_lookup are left as
// they are.
void SessionDispatch::refill(SessionObjectCallbacks callbacks) {
  session_id_ = std::move(callbacks.session_id);
  code_page_notify_ = std::move(callbacks.code_page_notify);
  callbacks_ = std::make_shared<const SessionObjectCallbacks>(std::move(callbacks));
}

// The old contents set is released before the new one is made.
void SessionDispatch::set_contents_callbacks(SessionContentsCallbacks callbacks) {
  contents_.reset();
  contents_ = std::make_shared<const SessionContentsCallbacks>(std::move(callbacks));
}

// Shares the other object's callbacks and contents through the shared pointers rather than copying
// them. A self-rebind returns early.
void SessionDispatch::rebind_from(const SessionDispatch& other) {
  if (&other == this) return;
  callbacks_ = other.callbacks_;
  session_id_ = other.session_id_;
  code_page_notify_ = other.code_page_notify_;
  contents_ = other.contents_;
  session_code_page_lookup = other.session_code_page_lookup;
}

HRESULT SessionDispatch::type_info(UINT index, LCID, ITypeInfo** info) { return no_type_info(index, info); }

HRESULT SessionDispatch::ids_of_names(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ids_from_table(kNames, names, count, ids);
}

HRESULT SessionDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* excep, UINT*) {
  // Checked before any member, so even SessionID fails while session state is off.
  if (!callbacks_->enabled) return raise_exception(excep, "Ombrisa", "Session state is disabled.", DISP_E_EXCEPTION);
  switch (id) {
    case kItem:
      return invoke_item(flags, params, result, excep);
    case kAbandon:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (callbacks_->abandon) callbacks_->abandon();
      return S_OK;
    case kSessionId:
      if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
      if (!result) return E_POINTER;
      return set_bstr(result, session_id_);
    case kTimeout:
      return invoke_timeout(flags, params, result);
    case kCodePage:
      return invoke_code_page(flags, params, result);
    case kRenew:
      return invoke_renew(flags, result);
    case kLcid:
      return invoke_lcid(flags, params, result);
    case kContents: {
      HRESULT hr = check_contents();
      if (FAILED(hr)) return hr;
      return contents_property(this, this, flags, params, result);
    }
    case DISPID_NEWENUM: {
      // For Each k In Session walks its Contents.
      if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
      HRESULT hr = check_contents();
      return FAILED(hr) ? hr : walk_contents(this, result);
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// The arguments arrive in reverse: rgvarg[0] is the last argument (the value for a put, the key
// for a get), and rgvarg[1] is the key of a put. For example, Session("k") = v gives cArgs 2,
// rgvarg[1] "k" and rgvarg[0] v.
HRESULT SessionDispatch::invoke_item(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  const VARIANT* last = &params->rgvarg[0];
  const VARIANT* key = params->cArgs > 1 ? &params->rgvarg[1] : nullptr;
  // Set Session("k") = obj arrives as PUTREF and always stores an object.
  if (flags & DISPATCH_PROPERTYPUTREF) {
    if (!key) return DISP_E_BADPARAMCOUNT;
    return store_object(last, key, result, excep);
  }
  // A method call with two or more arguments is taken as a store, and the value's type picks
  // object or value. Here cArgs is at least 2, so `key` is not null.
  if ((flags & DISPATCH_METHOD) && params->cArgs != 1)
    return is_object_variant(follow_reference(last)) ? store_object(last, key, result, excep)
                                                     : store_value(last, key, result, excep);
  if (flags & DISPATCH_PROPERTYPUT) {
    if (!key) return DISP_E_BADPARAMCOUNT;
    return store_value(last, key, result, excep);
  }
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  return read_item(last, result);
}

HRESULT SessionDispatch::store_object(const VARIANT* value, const VARIANT* key_argument, VARIANT* result,
                                      EXCEPINFO* excep) {
  std::string key;
  HRESULT hr = variant_to_utf8(key_argument, key);
  if (FAILED(hr)) return hr;
  // A script variable holding the object arrives by reference.
  IUnknown* object = is_object_variant(follow_reference(value)) ? object_of(value) : nullptr;
  if (!object) return DISP_E_TYPEMISMATCH;
  if (!callbacks_->object_set) return DISP_E_MEMBERNOTFOUND;
  if (!callbacks_->object_set(key, object)) return raise_store_full(excep);
  if (result) set_empty(result);
  return S_OK;
}

HRESULT SessionDispatch::store_value(const VARIANT* value, const VARIANT* key_argument, VARIANT* result,
                                     EXCEPINFO* excep) {
  StoredValue stored;
  std::string key;
  HRESULT hr = stored_value_of(value, stored);
  if (FAILED(hr)) return hr;
  hr = variant_to_utf8(key_argument, key);
  if (FAILED(hr)) return hr;
  // With no contents_set the write stores nothing and still reports success; a refused set is
  // error 7.
  if (callbacks_->contents_set && !callbacks_->contents_set(key, stored)) return raise_store_full(excep);
  if (result) set_empty(result);
  return S_OK;
}

// value_get is tried first and fills the result itself. If it declines, the result is cleared and
// contents_get's text is returned, so a missing key reads as an empty string.
HRESULT SessionDispatch::read_item(const VARIANT* key_argument, VARIANT* result) {
  std::string key;
  HRESULT hr = variant_to_utf8(key_argument, key);
  if (FAILED(hr)) return hr;
  if (result && callbacks_->value_get) {
    VariantInit(result);
    if (callbacks_->value_get(key, result)) return S_OK;
  }
  if (result) VariantClear(result);
  std::string text = callbacks_->contents_get ? callbacks_->contents_get(key) : std::string();
  if (!result) return E_POINTER;
  return set_bstr(result, text);
}

HRESULT SessionDispatch::invoke_timeout(WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (flags & DISPATCH_PROPERTYGET) {
    if (!result) return E_POINTER;
    // Without a timeout_get the setting default is reported.
    set_i4(result, callbacks_->timeout_get ? callbacks_->timeout_get() : setting_defaults::kSessionTimeoutMinutes);
    return S_OK;
  }
  if (!(flags & kPut)) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  int64_t minutes = 0;
  HRESULT hr = variant_to_whole_number(&params->rgvarg[0], minutes);
  if (FAILED(hr)) return hr;
  // Accepts 1 to 1440 minutes; for example, 0 or 1441 gives E_FAIL and reaches no callback.
  if (minutes < 1 || minutes > 1440) return E_FAIL;
  if (callbacks_->timeout_set) callbacks_->timeout_set(static_cast<unsigned>(minutes));
  return S_OK;
}

// The session's locale, kept with the session; the site's until a page sets
// one. Setting it also sets the running page's (Response.LCID).
HRESULT SessionDispatch::invoke_lcid(WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (flags & DISPATCH_PROPERTYGET) {
    if (!result) return E_POINTER;
    // A locale of 0 means none was stored, and the system default is reported instead.
    const unsigned lcid = callbacks_->lcid_get ? callbacks_->lcid_get() : 0;
    set_i4(result, static_cast<int32_t>(lcid != 0 ? lcid : LOCALE_SYSTEM_DEFAULT));
    return S_OK;
  }
  if (!(flags & kPut)) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  LCID lcid = 0;
  HRESULT hr = variant_to_lcid(&params->rgvarg[0], lcid);
  if (FAILED(hr)) return hr;
  if (callbacks_->lcid_set) callbacks_->lcid_set(lcid);
  SetThreadLocale(lcid);
  return S_OK;
}

HRESULT SessionDispatch::invoke_code_page(WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (flags & DISPATCH_PROPERTYGET) {
    if (!result) return E_POINTER;
    unsigned value = callbacks_->code_page_get ? callbacks_->code_page_get() : 0;
    unsigned looked_up = 0;
    // This object's session_code_page_lookup overrides the one in the callbacks. A lookup that
    // returns false keeps code_page_get's value.
    const std::function<bool(unsigned*)>& lookup = session_code_page_lookup ? session_code_page_lookup
                                                                            : callbacks_->code_page_lookup;
    if (lookup && lookup(&looked_up)) value = looked_up;
    set_i4(result, value);
    return S_OK;
  }
  if (!(flags & kPut)) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  int64_t code_page = 0;
  HRESULT hr = variant_to_whole_number(&params->rgvarg[0], code_page);
  if (FAILED(hr)) return hr;
  // A code page the server cannot write is error 5; the session keeps its own.
  if (code_page < 0 || code_page > UINT32_MAX || !code_page_accepted(static_cast<uint32_t>(code_page)))
    return E_INVALIDARG;
  // The code page is stored first, then the notifier passes it on.
  if (callbacks_->code_page_set) callbacks_->code_page_set(static_cast<unsigned>(code_page));
  if (code_page_notify_) code_page_notify_(static_cast<unsigned>(code_page));
  return S_OK;
}

HRESULT SessionDispatch::invoke_renew(WORD flags, VARIANT* result) {
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  std::string new_id;
  // A missing callback, a refusal or an empty id fails, and the old id stays.
  if (!callbacks_->renew || !callbacks_->renew(&new_id) || new_id.empty()) return E_FAIL;
  session_id_ = std::move(new_id);
  if (result) set_empty(result);
  return S_OK;
}

// ---- Contents ----------------------------------------------------------------

HRESULT SessionDispatch::check_contents() const {
  // The token expires when its owner is gone, which ends Contents access for the run that made it.
  if (!contents_ || contents_->token.expired()) return E_UNEXPECTED;
  return S_OK;
}

// The run is checked first, then whether session state is on, then the contents token. No
// EXCEPINFO is at hand here, so a disabled session is a bare DISP_E_EXCEPTION.
HRESULT SessionDispatch::contents_ready() const {
  HRESULT hr = check_run();
  if (FAILED(hr)) return hr;
  if (!callbacks_->enabled) return DISP_E_EXCEPTION;
  return check_contents();
}

HRESULT SessionDispatch::item(const VARIANT* key, const VARIANT* value, WORD flags, VARIANT* result) {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = contents_ready();
    if (FAILED(hr)) return hr;
    std::string name;
    // The key is first resolved without the name list. Only on DISP_E_BADINDEX is the list fetched
    // through keys() and the resolve tried again.
    hr = resolve_contents_key(key, {}, name);
    if (hr == DISP_E_BADINDEX) {
      std::vector<std::string> names;
      hr = keys(names);
      if (SUCCEEDED(hr)) hr = resolve_contents_key(key, names, name);
    }
    if (FAILED(hr)) return hr;
    _variant_t key_text;
    key_text.vt = VT_BSTR;
    key_text.bstrVal = bstr_from_utf8(name);
    if (!key_text.bstrVal) return E_OUTOFMEMORY;
    if (value) {
      VARIANT args[2];
      VariantInit(&args[0]);
      // VariantCopyInd removes a level of reference, so the store sees the value itself.
      // owned_value owns the copy and frees it on return.
      hr = VariantCopyInd(&args[0], value);
      if (FAILED(hr)) return hr;
      _variant_t owned_value;
      owned_value.Attach(args[0]);
      // Reverse order again: args[0] is the value and args[1] the key, with DISPID_PROPERTYPUT
      // named as a put requires.
      args[0] = owned_value;  // shallow: owned_value keeps the data
      args[1] = key_text;
      DISPID put = DISPID_PROPERTYPUT;
      DISPPARAMS call{args, &put, 2, 1};
      // Object values go as PUTREF so that invoke_item sends them to store_object.
      WORD store_flags = is_object_variant(follow_reference(&owned_value)) ? WORD(DISPATCH_PROPERTYPUTREF) : flags;
      return invoke_member(kItem, IID_NULL, 0, store_flags, &call, nullptr, nullptr, nullptr);
    }
    VARIANT arg = key_text;  // shallow: key_text keeps the string
    DISPPARAMS call{&arg, nullptr, 1, 0};
    hr = invoke_member(kItem, IID_NULL, 0, flags, &call, result, nullptr, nullptr);
    // An object read back as VT_UNKNOWN becomes VT_DISPATCH when it has IDispatch. The reference
    // from QueryInterface replaces the IUnknown one, which is released.
    if (SUCCEEDED(hr) && result && result->vt == VT_UNKNOWN && result->punkVal) {
      IDispatch* dispatch = nullptr;
      if (SUCCEEDED(result->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
          dispatch) {
        result->punkVal->Release();
        result->vt = VT_DISPATCH;
        result->pdispVal = dispatch;
      }
    }
    return hr;
  });
}

HRESULT SessionDispatch::keys(std::vector<std::string>& out) {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = contents_ready();
    if (FAILED(hr)) return hr;
    // The null test repeats contents_ready's check; a missing keys callback gives E_UNEXPECTED.
    return contents_ && contents_->keys ? contents_->keys(out) : E_UNEXPECTED;
  });
}

HRESULT SessionDispatch::remove(const VARIANT* key) {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = contents_ready();
    if (FAILED(hr)) return hr;
    // A null key is refused before the remove callback, which takes the key by value.
    if (!key) return E_POINTER;
    return contents_ && contents_->remove ? contents_->remove(*key) : E_UNEXPECTED;
  });
}

HRESULT SessionDispatch::remove_all() {
  return com_guard([&]() -> HRESULT {
    HRESULT hr = contents_ready();
    if (FAILED(hr)) return hr;
    return contents_ && contents_->remove_all ? contents_->remove_all() : E_UNEXPECTED;
  });
}

}  // namespace ombrisa
