// Bases for test doubles of the intrinsic objects' own interfaces: every
// member answers E_NOTIMPL, so a double overrides only what its test calls.
// IUnknown and IDispatch are left to the double.
#pragma once

#include "kel.h"
#include "kel/asp_interfaces.h"

namespace asp_stubs {

// Expands one interface signature into an override returning E_NOTIMPL; the override keyword makes
// the build fail if the signature does not match a virtual member of the base.
#define ASP_STUB(signature) \
  HRESULT signature override { return E_NOTIMPL; }

// Still abstract, since IUnknown and IDispatch are not defined here; Fake<StubRequest> supplies
// them.
class StubRequest : public IRequest {
public:
  // Each entry answers E_NOTIMPL until a double overrides it, so an unexpected call is seen as a
  // failed HRESULT rather than a crash.
  ASP_STUB(get_Item(BSTR, IDispatch**))
  ASP_STUB(get_QueryString(IRequestDictionary**))
  ASP_STUB(get_Form(IRequestDictionary**))
  ASP_STUB(get_Body(IRequestDictionary**))
  ASP_STUB(get_ServerVariables(IRequestDictionary**))
  ASP_STUB(get_ClientCertificate(IRequestDictionary**))
  ASP_STUB(get_Cookies(IRequestDictionary**))
  ASP_STUB(get_TotalBytes(long*))
  ASP_STUB(BinaryRead(VARIANT*, VARIANT*))
  ASP_STUB(get_FormData(IOmbrisaFormDataCollection**))
  ASP_STUB(get_JSON(IOmbrisaJsonValue**))
  ASP_STUB(get_RouteParam(IRequestDictionary**))
};

// Response's members; a double overrides only the writers its test reads back, such as Write or
// AddHeader.
class StubResponse : public IResponse {
public:
  ASP_STUB(get_Buffer(VARIANT_BOOL*))
  ASP_STUB(put_Buffer(VARIANT_BOOL))
  ASP_STUB(get_ContentType(BSTR*))
  ASP_STUB(put_ContentType(BSTR))
  ASP_STUB(get_Expires(VARIANT*))
  ASP_STUB(put_Expires(long))
  ASP_STUB(get_ExpiresAbsolute(VARIANT*))
  ASP_STUB(put_ExpiresAbsolute(DATE))
  ASP_STUB(get_Cookies(IRequestDictionary**))
  ASP_STUB(get_Status(BSTR*))
  ASP_STUB(put_Status(BSTR))
  ASP_STUB(Add(BSTR, BSTR))
  ASP_STUB(AddHeader(BSTR, BSTR))
  ASP_STUB(AppendToLog(BSTR))
  ASP_STUB(BinaryWrite(VARIANT))
  ASP_STUB(Clear())
  ASP_STUB(End())
  ASP_STUB(Flush())
  ASP_STUB(Redirect(BSTR))
  ASP_STUB(Write(VARIANT))
  ASP_STUB(WriteBlock(short))
  ASP_STUB(IsClientConnected(VARIANT_BOOL*))
  ASP_STUB(get_CharSet(BSTR*))
  ASP_STUB(put_CharSet(BSTR))
  ASP_STUB(Pics(BSTR))
  ASP_STUB(get_CacheControl(BSTR*))
  ASP_STUB(put_CacheControl(BSTR))
  ASP_STUB(get_CodePage(long*))
  ASP_STUB(put_CodePage(long))
  ASP_STUB(get_LCID(long*))
  ASP_STUB(put_LCID(long))
  ASP_STUB(WriteJSON(VARIANT))
  ASP_STUB(get_Committed(VARIANT_BOOL*))
  ASP_STUB(get_Headers(IOmbrisaResponseHeaders**))
  ASP_STUB(RedirectExternal(BSTR))
};

// Server's members, ScriptTimeout and the encoders among them.
class StubServer : public IServer {
public:
  ASP_STUB(get_ScriptTimeout(long*))
  ASP_STUB(put_ScriptTimeout(long))
  ASP_STUB(CreateObject(BSTR, IDispatch**))
  ASP_STUB(HTMLEncode(BSTR, BSTR*))
  ASP_STUB(MapPath(BSTR, BSTR*))
  ASP_STUB(URLEncode(BSTR, BSTR*))
  ASP_STUB(URLPathEncode(BSTR, BSTR*))
  ASP_STUB(Execute(BSTR))
  ASP_STUB(Transfer(BSTR))
  ASP_STUB(GetLastError(IASPError**))
  ASP_STUB(get_Metrics(IOmbrisaMetricSnapshot**))
};

// Session's members; Value comes in get, put and putref forms, the last for object values.
class StubSession : public ISessionObject {
public:
  ASP_STUB(get_SessionID(BSTR*))
  ASP_STUB(get_Value(BSTR, VARIANT*))
  ASP_STUB(put_Value(BSTR, VARIANT))
  ASP_STUB(putref_Value(BSTR, VARIANT))
  ASP_STUB(get_Timeout(long*))
  ASP_STUB(put_Timeout(long))
  ASP_STUB(Abandon())
  ASP_STUB(get_CodePage(long*))
  ASP_STUB(put_CodePage(long))
  ASP_STUB(get_LCID(long*))
  ASP_STUB(put_LCID(long))
  ASP_STUB(get_StaticObjects(IVariantDictionary**))
  ASP_STUB(get_Contents(IVariantDictionary**))
  ASP_STUB(Renew())
};

// Application's members, with the same three Value forms and Lock and UnLock.
class StubApplication : public IApplicationObject {
public:
  ASP_STUB(get_Value(BSTR, VARIANT*))
  ASP_STUB(put_Value(BSTR, VARIANT))
  ASP_STUB(putref_Value(BSTR, VARIANT))
  ASP_STUB(Lock())
  ASP_STUB(UnLock())
  ASP_STUB(get_StaticObjects(IVariantDictionary**))
  ASP_STUB(get_Contents(IVariantDictionary**))
  ASP_STUB(Use(IUnknown*))
};

// The Contents collection of Session or Application; its index is a VARIANT key and its count a
// 32-bit integer.
class StubContents : public IVariantDictionary {
public:
  ASP_STUB(get_Item(VARIANT, VARIANT*))
  ASP_STUB(put_Item(VARIANT, VARIANT))
  ASP_STUB(putref_Item(VARIANT, VARIANT))
  ASP_STUB(get_Key(VARIANT, VARIANT*))
  ASP_STUB(get_Count(int32_t*))
  ASP_STUB(get__NewEnum(IUnknown**))
  ASP_STUB(Remove(VARIANT))
  ASP_STUB(RemoveAll())
};

#undef ASP_STUB

}  // namespace asp_stubs
