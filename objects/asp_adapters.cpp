/*
 * Implements the typed ASP interfaces IRequest, IResponse, ISessionObject, IApplicationObject and
 * IServer over the IDispatch objects that serve scripts. Most typed methods become one Invoke on
 * the wrapped object. AspAdapter<Interface> packs the arguments into DISPPARAMS, chooses the
 * DISPID and the put, get or method flag, and converts the result into the typed out parameter,
 * whether a BSTR, a long, a VARIANT_BOOL or an interface. Each subclass maps one interface's
 * members onto those helpers. new_asp_adapter builds an adapter of a given kind.
 * inner_of_sole_asp_adapter gives back the wrapped object only while the adapter's one reference
 * is held. install_response_typed_adapter lets ResponseDispatch hand out IResponse through this
 * file's adapter.
 */
#include "objects/asp_adapters.h"

#include <new>
#include <vector>

#include "objects/application_dispatch.h"
#include "objects/dispatch_toolkit.h"
#include "objects/request_dispatch.h"
#include "objects/response_dispatch.h"
#include "objects/server_dispatch.h"
#include "objects/session_dispatch.h"
#include "objects/type_cast.h"

namespace ombrisa {

namespace {

// The interface id asked of the object the Metrics member returns, for get_Metrics.
constexpr GUID kIidMetricSnapshot = {0xDA649380, 0xD9F7, 0x4B0D, {0xAB, 0xA8, 0x05, 0x8A, 0x80, 0x0D, 0xC5, 0x1D}};
// Session and Application values are read and written through the default member.
enum DefaultMember : DISPID { kDefaultMember = DISPID_VALUE };

// A VARIANT of one type with its value set by `fill`.
template <class Fill>
VARIANT typed(VARTYPE vt, Fill fill) {
  // No reference is added and nothing is copied: each VARIANT built here only borrows what `fill`
  // puts in it.
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  fill(v);
  return v;
}
// A BSTR argument is the caller's BSTR itself, not a copy; never cleared.
VARIANT bstr_arg(BSTR b) {
  return typed(VT_BSTR, [&](VARIANT& v) { v.bstrVal = b; });
}
VARIANT long_arg(long n) {
  return typed(VT_I4, [&](VARIANT& v) { v.llVal = n; });
}
VARIANT bool_arg(VARIANT_BOOL b) {
  return typed(VT_BOOL, [&](VARIANT& v) { v.boolVal = b; });
}
VARIANT short_arg(short s) {
  return typed(VT_I2, [&](VARIANT& v) { v.iVal = s; });
}
VARIANT date_arg(DATE d) {
  return typed(VT_DATE, [&](VARIANT& v) { v.date = d; });
}
VARIANT dispatch_arg(IDispatch* d) {
  // The pointer is borrowed with no AddRef. The caller keeps and releases its own reference, as
  // Use does below.
  return typed(VT_DISPATCH, [&](VARIANT& v) { v.pdispVal = d; });
}

}  // namespace

// ---- The shared typed-call machinery ------------------------------------------

template <class Interface>
HRESULT AspAdapter<Interface>::call(MemberId id, WORD flags, std::initializer_list<VARIANT> args, VARIANT* result) {
  if (!this->wrapped_) return E_POINTER;
  // DISPPARAMS lists arguments last first, so they are copied backwards: {name, value} becomes
  // reversed[0] = value and reversed[1] = name. Two slots cover every call made in this file. The
  // VARIANTs are copied bitwise and never cleared, so their owners keep what they hold.
  VARIANT reversed[2];
  UINT n = 0;
  for (auto it = args.end(); it != args.begin() && n < 2;) reversed[n++] = *--it;
  // No named arguments are passed, even for a property put.
  DISPPARAMS params{n ? reversed : nullptr, nullptr, n, 0};
  // With IID_NULL, locale 0 and no EXCEPINFO, an error raised by the wrapped object reaches the
  // caller only as its HRESULT.
  return this->wrapped_->Invoke(id.id(), IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

template <class Interface>
HRESULT AspAdapter<Interface>::call_with_copy(MemberId id, WORD flags, const VARIANT* before, const VARIANT& value,
                                              VARIANT* result) {
  if (!this->wrapped_) return E_POINTER;
  VARIANT copy;
  // The callee sees a deep copy in place of `value`, cleared after the call whatever it returned,
  // so the caller's VARIANT is left as it was.
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  // `before`, such as the name of a stored value, goes first as the member's first argument.
  hr = before ? call(id, flags, {*before, copy}, result) : call(id, flags, {copy}, result);
  VariantClear(&copy);
  return hr;
}

template <class Interface>
HRESULT AspAdapter<Interface>::read_as(MemberId id, VARTYPE vt, _variant_t& converted) {
  _variant_t result;
  HRESULT hr = call(id, DISPATCH_PROPERTYGET, {}, &result);
  if (FAILED(hr)) return hr;
  // The conversion uses locale 0 and no flags. A result that cannot take type vt fails the read
  // with the conversion's HRESULT; a number read through text comes back as its digits.
  return VariantChangeType(&converted, &result, 0, vt);
}

template <class Interface>
HRESULT AspAdapter<Interface>::text(MemberId id, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  _variant_t converted;
  HRESULT hr = read_as(id, VT_BSTR, converted);
  if (FAILED(hr)) return hr;
  *out = SysAllocString(converted.bstrVal ? converted.bstrVal : L"");
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class Interface>
HRESULT AspAdapter<Interface>::number(MemberId id, long* out) {
  if (!out) return E_POINTER;
  _variant_t converted;
  HRESULT hr = read_as(id, VT_I4, converted);
  if (SUCCEEDED(hr)) *out = converted.llVal;
  return hr;
}

template <class Interface>
HRESULT AspAdapter<Interface>::flag(MemberId id, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  _variant_t converted;
  HRESULT hr = read_as(id, VT_BOOL, converted);
  // After conversion to VT_BOOL, boolVal holds VARIANT_TRUE or VARIANT_FALSE.
  if (SUCCEEDED(hr)) *out = converted.boolVal;
  return hr;
}

template <class Interface>
HRESULT AspAdapter<Interface>::collection(MemberId id, IRequestDictionary** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  _variant_t result;
  HRESULT hr = call(id, DISPATCH_PROPERTYGET, {}, &result);
  if (FAILED(hr)) return hr;
  // Any result other than a non-null object is E_FAIL.
  if (result.vt != VT_DISPATCH || !result.pdispVal) return E_FAIL;
  *out = make_request_dictionary_adapter(result.pdispVal);
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class Interface>
HRESULT AspAdapter<Interface>::interface_of(MemberId id, WORD flags, const GUID& iid, void** out, bool unknown_too) {
  if (!out) return E_POINTER;
  *out = nullptr;
  _variant_t result;
  HRESULT hr = call(id, flags, {}, &result);
  if (FAILED(hr)) return hr;
  // unknown_too lets a VT_UNKNOWN result count as an object too. Any other result, Nothing
  // included, is E_NOINTERFACE.
  const bool object = (result.vt == VT_DISPATCH || (unknown_too && result.vt == VT_UNKNOWN)) && result.punkVal;
  if (!object) return E_NOINTERFACE;
  // QueryInterface adds the caller's reference, and `result` releases its own on leaving scope.
  return result.punkVal->QueryInterface(iid, out);
}

template <class Interface>
HRESULT AspAdapter<Interface>::object(MemberId id, std::initializer_list<VARIANT> args, IDispatch** out,
                                      HRESULT fallback) {
  if (!out) return E_POINTER;
  *out = nullptr;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = call(id, DISPATCH_METHOD, args, &result);
  if (SUCCEEDED(hr) && result.vt == VT_DISPATCH && result.pdispVal) {
    *out = result.pdispVal;  // the result's reference passes to the caller
    return hr;
  }
  // Anything else is cleared. A call that succeeded without giving an object, such as Nothing,
  // answers `fallback`: E_FAIL for Request.Item and E_NOINTERFACE for CreateObject.
  VariantClear(&result);
  return FAILED(hr) ? hr : fallback;
}

template <class Interface>
HRESULT AspAdapter<Interface>::value_of(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  // A method call with one argument is a read. For Application, invoke_item treats it as
  // Application(name).
  return call(kDefaultMember, DISPATCH_METHOD, {bstr_arg(name)}, value);
}

template <class Interface>
HRESULT AspAdapter<Interface>::put_value(WORD flags, BSTR name, const VARIANT& value) {
  const VARIANT key = bstr_arg(name);
  // A put or putref with two arguments is a store. For Application, putref keeps the value as an
  // object and put stores it as a plain value.
  return call_with_copy(kDefaultMember, flags, &key, value, nullptr);
}

template <class Interface>
HRESULT AspAdapter<Interface>::contents(IVariantDictionary** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!this->wrapped_) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  // Contents is looked up by name, so its DISPID need not be fixed here.
  const HRESULT hr = this->id_of(L"Contents", &id);
  if (FAILED(hr)) return hr;
  return interface_of(MemberId::looked_up(id), DISPATCH_PROPERTYGET, IID_IVariantDictionary,
                      reinterpret_cast<void**>(out));
}

namespace {

// ---- IRequest --------------------------------------------------------------------

class AspRequestAdapter final : public AspAdapter<IRequest> {
public:
  explicit AspRequestAdapter(IDispatch* inner) : AspAdapter(inner, IID_IRequest, IID_IRequest_Published) {}

  HRESULT get_Item(BSTR name, IDispatch** value) override {
    return com_guard([&] { return object(kRequestItem, {bstr_arg(name)}, value, E_FAIL); });
  }
  HRESULT get_QueryString(IRequestDictionary** v) override { return guarded_collection(kRequestQueryString, v); }
  HRESULT get_Form(IRequestDictionary** v) override { return guarded_collection(kRequestForm, v); }
  // Body reads the same member as Form.
  HRESULT get_Body(IRequestDictionary** v) override { return guarded_collection(kRequestForm, v); }
  HRESULT get_ServerVariables(IRequestDictionary** v) override {
    return guarded_collection(kRequestServerVariables, v);
  }
  // No client certificates here: the cookies answer in their place.
  HRESULT get_ClientCertificate(IRequestDictionary** v) override { return guarded_collection(kRequestCookies, v); }
  HRESULT get_Cookies(IRequestDictionary** v) override { return guarded_collection(kRequestCookies, v); }
  HRESULT get_TotalBytes(long* total) override {
    return com_guard([&] { return number(kRequestTotalBytes, total); });
  }
  // The count read is written back into *count, as a script's variable gets it.
  HRESULT BinaryRead(VARIANT* count, VARIANT* data) override {
    if (!count || !data) return E_POINTER;
    return com_guard([&] {
      VariantInit(data);
      // The count goes as a VARIANT by reference, so the wrapped member can write the number of
      // bytes read back into the caller's VARIANT.
      VARIANT reference = typed(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = count; });
      return call(kRequestBinaryRead, DISPATCH_METHOD, {reference}, data);
    });
  }
  HRESULT get_FormData(IOmbrisaFormDataCollection** out) override {
    return com_guard([&] {
      return interface_of(kRequestFormData, DISPATCH_PROPERTYGET, IID_IOmbrisaFormDataCollection,
                          reinterpret_cast<void**>(out));
    });
  }
  HRESULT get_JSON(IOmbrisaJsonValue** out) override {
    return com_guard([&] {
      // The JSON value is accepted as VT_UNKNOWN as well as VT_DISPATCH.
      return interface_of(kRequestJson, DISPATCH_PROPERTYGET, IID_IOmbrisaJsonValue, reinterpret_cast<void**>(out),
                          true);
    });
  }
  HRESULT get_RouteParam(IRequestDictionary** v) override { return guarded_collection(kRequestRouteParam, v); }

private:
  HRESULT guarded_collection(MemberId id, IRequestDictionary** out) {
    return com_guard([&] { return collection(id, out); });
  }
};

// ---- IResponse -------------------------------------------------------------------

class AspResponseAdapter final : public AspAdapter<IResponse> {
public:
  using enum ResponseDispatch::Member;

  explicit AspResponseAdapter(IDispatch* inner) : AspAdapter(inner, IID_IResponse, IID_IResponse_Published) {}

  HRESULT get_Buffer(VARIANT_BOOL* v) override {
    return com_guard([&] { return flag(kBuffer, v); });
  }
  HRESULT put_Buffer(VARIANT_BOOL v) override { return put(kBuffer, bool_arg(v)); }
  HRESULT get_ContentType(BSTR* v) override {
    return com_guard([&] { return text(kContentType, v); });
  }
  HRESULT put_ContentType(BSTR v) override { return put(kContentType, bstr_arg(v)); }
  HRESULT get_Expires(VARIANT* minutes) override {
    if (!minutes) return E_POINTER;
    return com_guard([&] {
      // Invoke fills the caller's VARIANT directly, after it has been initialised.
      VariantInit(minutes);
      return call(kExpires, DISPATCH_PROPERTYGET, {}, minutes);
    });
  }
  HRESULT put_Expires(long minutes) override { return put(kExpires, long_arg(minutes)); }
  HRESULT get_ExpiresAbsolute(VARIANT* when) override {
    if (!when) return E_POINTER;
    return com_guard([&] {
      VariantInit(when);
      _variant_t result;
      HRESULT hr = call(kExpiresAbsolute, DISPATCH_PROPERTYGET, {}, &result);
      // VariantCopy gives `when` its own copy, and `result` frees the original on leaving scope.
      return FAILED(hr) ? hr : VariantCopy(when, &result);
    });
  }
  HRESULT put_ExpiresAbsolute(DATE when) override { return put(kExpiresAbsolute, date_arg(when)); }
  HRESULT get_Cookies(IRequestDictionary** v) override {
    return com_guard([&] { return collection(kCookies, v); });
  }
  HRESULT get_Status(BSTR* v) override {
    return com_guard([&] { return text(kStatus, v); });
  }
  HRESULT put_Status(BSTR v) override { return put(kStatus, bstr_arg(v)); }
  // Value first, name second; the Response object takes the name first.
  HRESULT Add(BSTR value, BSTR name) override { return method(kAddHeader, {bstr_arg(name), bstr_arg(value)}); }
  HRESULT AddHeader(BSTR name, BSTR value) override { return method(kAddHeader, {bstr_arg(name), bstr_arg(value)}); }
  HRESULT AppendToLog(BSTR) override { return S_OK; }
  HRESULT BinaryWrite(VARIANT data) override {
    // Write, BinaryWrite and WriteJSON pass a copy of the caller's VARIANT through call_with_copy,
    // and that copy is cleared after the call.
    return com_guard([&] { return call_with_copy(kBinaryWrite, DISPATCH_METHOD, nullptr, data, nullptr); });
  }
  HRESULT Clear() override { return method(kClear, {}); }
  HRESULT End() override { return method(kEnd, {}); }
  HRESULT Flush() override { return method(kFlush, {}); }
  HRESULT Redirect(BSTR url) override { return method(kRedirect, {bstr_arg(url)}); }
  HRESULT Write(VARIANT value) override {
    return com_guard([&] { return call_with_copy(kWrite, DISPATCH_METHOD, nullptr, value, nullptr); });
  }
  HRESULT WriteBlock(short index) override { return method(kWriteBlock, {short_arg(index)}); }
  HRESULT IsClientConnected(VARIANT_BOOL* connected) override {
    return com_guard([&] { return flag(kIsClientConnected, connected); });
  }
  HRESULT get_CharSet(BSTR* v) override {
    return com_guard([&] { return text(kCharset, v); });
  }
  HRESULT put_CharSet(BSTR v) override { return put(kCharset, bstr_arg(v)); }
  HRESULT Pics(BSTR) override { return S_OK; }
  HRESULT get_CacheControl(BSTR* v) override {
    return com_guard([&] { return text(kCacheControl, v); });
  }
  HRESULT put_CacheControl(BSTR v) override { return put(kCacheControl, bstr_arg(v)); }
  HRESULT get_CodePage(long* v) override {
    return com_guard([&] { return number(kCodePage, v); });
  }
  HRESULT put_CodePage(long v) override { return put(kCodePage, long_arg(v)); }
  HRESULT get_LCID(long* lcid) override {
    return com_guard([&] { return number(kLcid, lcid); });
  }
  HRESULT put_LCID(long lcid) override { return put(kLcid, long_arg(lcid)); }
  HRESULT WriteJSON(VARIANT value) override {
    return com_guard([&] { return call_with_copy(kWriteJson, DISPATCH_METHOD, nullptr, value, nullptr); });
  }
  HRESULT get_Committed(VARIANT_BOOL* v) override {
    return com_guard([&] { return flag(kCommitted, v); });
  }
  HRESULT get_Headers(IOmbrisaResponseHeaders** out) override {
    return com_guard([&] {
      return interface_of(kHeaders, DISPATCH_PROPERTYGET, IID_IOmbrisaResponseHeaders,
                          reinterpret_cast<void**>(out));
    });
  }
  HRESULT RedirectExternal(BSTR url) override { return method(kRedirectExternal, {bstr_arg(url)}); }

private:
  HRESULT put(MemberId id, VARIANT value) {
    // One property put, with its value's pointers borrowed for the call.
    return com_guard([&] { return call(id, DISPATCH_PROPERTYPUT, {value}, nullptr); });
  }
  HRESULT method(MemberId id, std::initializer_list<VARIANT> args) {
    return com_guard([&] { return call(id, DISPATCH_METHOD, args, nullptr); });
  }
};

// ---- ISessionObject and IApplicationObject -------------------------------------------

class AspSessionAdapter final : public AspAdapter<ISessionObject> {
public:
  using enum SessionDispatch::Member;

  explicit AspSessionAdapter(IDispatch* inner)
      : AspAdapter(inner, IID_ISessionObject, IID_ISessionObject_Published) {}

  HRESULT get_SessionID(BSTR* v) override {
    return com_guard([&] { return text(kSessionId, v); });
  }
  HRESULT get_Value(BSTR name, VARIANT* value) override {
    return com_guard([&] { return value_of(name, value); });
  }
  HRESULT put_Value(BSTR name, VARIANT value) override {
    return com_guard([&] { return put_value(DISPATCH_PROPERTYPUT, name, value); });
  }
  HRESULT putref_Value(BSTR name, VARIANT value) override {
    return com_guard([&] { return put_value(DISPATCH_PROPERTYPUTREF, name, value); });
  }
  HRESULT get_Timeout(long* v) override {
    return com_guard([&] { return number(kTimeout, v); });
  }
  HRESULT put_Timeout(long v) override {
    return com_guard([&] { return call(kTimeout, DISPATCH_PROPERTYPUT, {long_arg(v)}, nullptr); });
  }
  HRESULT Abandon() override {
    return com_guard([&] { return call(kAbandon, DISPATCH_METHOD, {}, nullptr); });
  }
  HRESULT get_CodePage(long* v) override {
    return com_guard([&] { return number(kCodePage, v); });
  }
  HRESULT put_CodePage(long v) override {
    return com_guard([&] { return call(kCodePage, DISPATCH_PROPERTYPUT, {long_arg(v)}, nullptr); });
  }
  HRESULT get_LCID(long* lcid) override {
    return com_guard([&] { return number(kLcid, lcid); });
  }
  HRESULT put_LCID(long lcid) override {
    return com_guard([&] { return call(kLcid, DISPATCH_PROPERTYPUT, {long_arg(lcid)}, nullptr); });
  }
  HRESULT get_StaticObjects(IVariantDictionary**) override { return E_NOTIMPL; }
  HRESULT get_Contents(IVariantDictionary** out) override {
    return com_guard([&] { return contents(out); });
  }
  HRESULT Renew() override {
    return com_guard([&] { return call(kRenew, DISPATCH_METHOD, {}, nullptr); });
  }
};

class AspApplicationAdapter final : public AspAdapter<IApplicationObject> {
public:
  using enum ApplicationDispatch::Member;

  explicit AspApplicationAdapter(IDispatch* inner)
      : AspAdapter(inner, IID_IApplicationObject, IID_IApplicationObject_Published) {}

  HRESULT get_Value(BSTR name, VARIANT* value) override {
    return com_guard([&] { return value_of(name, value); });
  }
  HRESULT put_Value(BSTR name, VARIANT value) override {
    return com_guard([&] { return put_value(DISPATCH_PROPERTYPUT, name, value); });
  }
  HRESULT putref_Value(BSTR name, VARIANT value) override {
    return com_guard([&] { return put_value(DISPATCH_PROPERTYPUTREF, name, value); });
  }
  HRESULT Lock() override {
    return com_guard([&] { return call(kLock, DISPATCH_METHOD, {}, nullptr); });
  }
  HRESULT UnLock() override {
    return com_guard([&] { return call(kUnlock, DISPATCH_METHOD, {}, nullptr); });
  }
  HRESULT get_StaticObjects(IVariantDictionary**) override { return E_NOTIMPL; }
  HRESULT get_Contents(IVariantDictionary** out) override {
    return com_guard([&] { return contents(out); });
  }
  HRESULT Use(IUnknown* feature) override {
    // A null feature is refused before any call is made.
    if (!feature) return E_POINTER;
    return com_guard([&]() -> HRESULT {
      if (!wrapped_) return E_POINTER;
      void* dispatch = nullptr;
      // The feature is asked for IDispatch because the Use member takes an object argument. The
      // reference QueryInterface adds is released after the call, whether or not the call
      // succeeded.
      HRESULT hr = feature->QueryInterface(IID_IDispatch, &dispatch);
      if (FAILED(hr)) return hr;
      if (!dispatch) return E_NOINTERFACE;
      // This reaches ApplicationDispatch::invoke_use, which hands the feature to its Use callback.
      hr = call(kUse, DISPATCH_METHOD, {dispatch_arg(static_cast<IDispatch*>(dispatch))}, nullptr);
      static_cast<IDispatch*>(dispatch)->Release();
      return hr;
    });
  }
};

// ---- IServer -------------------------------------------------------------------------

class AspServerAdapter final : public AspAdapter<IServer> {
public:
  using enum ServerDispatch::Member;

  explicit AspServerAdapter(IDispatch* inner) : AspAdapter(inner, IID_IServer, IID_IServer_Published) {}

  HRESULT get_ScriptTimeout(long* v) override {
    return com_guard([&] { return number(kScriptTimeout, v); });
  }
  HRESULT put_ScriptTimeout(long v) override {
    return com_guard([&] { return call(kScriptTimeout, DISPATCH_PROPERTYPUT, {long_arg(v)}, nullptr); });
  }
  HRESULT CreateObject(BSTR prog_id, IDispatch** out) override {
    return com_guard([&] { return object(kCreateObject, {bstr_arg(prog_id)}, out, E_NOINTERFACE); });
  }
  HRESULT HTMLEncode(BSTR text, BSTR* out) override { return encoded(kHtmlEncode, text, out); }
  HRESULT MapPath(BSTR path, BSTR* out) override { return encoded(kMapPath, path, out); }
  HRESULT URLEncode(BSTR text, BSTR* out) override { return encoded(kUrlEncode, text, out); }
  HRESULT URLPathEncode(BSTR text, BSTR* out) override { return encoded(kUrlPathEncode, text, out); }
  HRESULT Execute(BSTR path) override {
    return com_guard([&] { return call(kExecute, DISPATCH_METHOD, {bstr_arg(path)}, nullptr); });
  }
  HRESULT Transfer(BSTR path) override {
    return com_guard([&] { return call(kTransfer, DISPATCH_METHOD, {bstr_arg(path)}, nullptr); });
  }
  HRESULT GetLastError(IASPError** out) override {
    return com_guard([&] {
      // GetLastError is invoked with both the method and get flags, so the wrapped object may
      // serve it either way.
      return interface_of(kGetLastError, DISPATCH_METHOD | DISPATCH_PROPERTYGET, IID_IASPError,
                          reinterpret_cast<void**>(out));
    });
  }
  HRESULT get_Metrics(IOmbrisaMetricSnapshot** out) override {
    return com_guard([&] {
      return interface_of(kMetrics, DISPATCH_PROPERTYGET, kIidMetricSnapshot, reinterpret_cast<void**>(out));
    });
  }

private:
  HRESULT encoded(MemberId id, BSTR input, BSTR* out) {
    // One text in, one text out. *out is nulled before the guarded call, so a failure leaves no
    // stale pointer.
    if (!out) return E_POINTER;
    *out = nullptr;
    return com_guard([&]() -> HRESULT {
      _variant_t result;
      HRESULT hr = call(id, DISPATCH_METHOD, {bstr_arg(input)}, &result);
      if (FAILED(hr)) return hr;
      // A result other than a BSTR is E_FAIL; it is not converted.
      if (result.vt != VT_BSTR) return E_FAIL;
      *out = SysAllocString(result.bstrVal ? result.bstrVal : L"");
      return *out ? S_OK : E_OUTOFMEMORY;
    });
  }
};

HRESULT response_typed_adapter(ResponseDispatch* response, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Only IID_IResponse is served, and every other id is E_NOINTERFACE.
  if (riid != IID_IResponse) return E_NOINTERFACE;
  // The nothrow new turns an allocation failure into E_OUTOFMEMORY instead of an exception.
  auto* adapter = new (std::nothrow) AspResponseAdapter(response);
  if (!adapter) return E_OUTOFMEMORY;
  *ppv = static_cast<IResponse*>(adapter);
  return S_OK;
}

}  // namespace

// The member templates are defined only in this file, so each interface's instantiation is made
// here explicitly for other files to link against.
template class AspAdapter<IRequest>;
template class AspAdapter<IResponse>;
template class AspAdapter<ISessionObject>;
template class AspAdapter<IApplicationObject>;
template class AspAdapter<IServer>;

IDispatch* new_asp_adapter(AspAdapterKind kind, IDispatch* inner) {
  // A null inner object gives no adapter. So does a failed allocation, since the nothrow new then
  // yields null.
  if (!inner) return nullptr;
  switch (kind) {
    case AspAdapterKind::Request:
      return new (std::nothrow) AspRequestAdapter(inner);
    case AspAdapterKind::Response:
      return new (std::nothrow) AspResponseAdapter(inner);
    case AspAdapterKind::Session:
      return new (std::nothrow) AspSessionAdapter(inner);
    case AspAdapterKind::Application:
      return new (std::nothrow) AspApplicationAdapter(inner);
    case AspAdapterKind::Server:
      return new (std::nothrow) AspServerAdapter(inner);
  }
  // Reached only with a value outside the enum's kinds.
  return nullptr;
}

namespace {

template <class Adapter>
IDispatch* inner_if_sole(IDispatch* adapter) {
  // known_cast checks whether `adapter` is an adapter of this exact kind, and gives null when it
  // is not.
  auto* typed = known_cast<Adapter>(adapter);
  // The wrapped object is given only while this adapter's one reference is held; otherwise the
  // answer is null.
  return typed && typed->sole_reference() ? typed->wrapped() : nullptr;
}

}  // namespace

IDispatch* inner_of_sole_asp_adapter(AspAdapterKind kind, IDispatch* adapter) {
  if (!adapter) return nullptr;
  switch (kind) {
    case AspAdapterKind::Request:
      return inner_if_sole<AspRequestAdapter>(adapter);
    case AspAdapterKind::Response:
      return inner_if_sole<AspResponseAdapter>(adapter);
    case AspAdapterKind::Session:
      return inner_if_sole<AspSessionAdapter>(adapter);
    case AspAdapterKind::Application:
      return inner_if_sole<AspApplicationAdapter>(adapter);
    case AspAdapterKind::Server:
      return inner_if_sole<AspServerAdapter>(adapter);
  }
  return nullptr;
}

// From here on, ResponseDispatch builds its IResponse through response_typed_adapter.
void install_response_typed_adapter() { ResponseDispatch::set_typed_adapter_factory(response_typed_adapter); }

}  // namespace ombrisa
