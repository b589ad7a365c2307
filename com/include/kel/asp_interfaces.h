// The intrinsic objects' collection interfaces as components call them, in
// their published slot order, with this server's own identifiers and the
// published ones the objects also answer. The server and Plix implement them.
#pragma once

#include "kel/interfaces.h"

namespace OmbrisaTypeLibrary {

// The Contents collection of Session and Application.
struct IVariantDictionary : IDispatch {
  // Slots follow IDispatch's seven (0 to 6), so get_Item sits in slot 7 and RemoveAll in slot 14.
  // Reordering or inserting a member moves every later slot and breaks callers compiled against
  // this table.
  virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
  virtual HRESULT put_Item(VARIANT key, VARIANT value) = 0;
  // put_Item and putref_Item are the two assignment forms dispatch tells apart: a plain assignment
  // and an object assignment by reference. Both take the key and the value by value.
  virtual HRESULT putref_Item(VARIANT key, VARIANT value) = 0;
  // Looks a key up by position rather than by name, which together with get_Count lets a caller
  // walk the keys without an enumerator.
  virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
  // The count is a 32-bit int32_t here, unlike the `long` members of the intrinsic-object
  // interfaces further down.
  virtual HRESULT get_Count(int32_t* count) = 0;
  // The double underscore comes from the member name _NewEnum, the enumerator a For Each loop asks
  // for; the returned IUnknown is queried for IEnumVARIANT.
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT Remove(VARIANT key) = 0;
  virtual HRESULT RemoveAll() = 0;
};

// A request collection (QueryString, Form, ServerVariables, Cookies, ...).
struct IRequestDictionary : IDispatch {
  // Read-only, with no put or Remove members, and its order differs from IVariantDictionary's:
  // here the enumerator is slot 8 and Count slot 9, so the two tables are not interchangeable even
  // where the names match.
  virtual HRESULT get_Item(VARIANT key, VARIANT* value) = 0;
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT get_Key(VARIANT index, VARIANT* key) = 0;
};

// The values of one multi-valued collection item.
struct IStringList : IDispatch {
  // The slot order is Item, Count, enumerator, which matches neither dictionary above; the index
  // comes as a VARIANT, as the dictionaries' keys do.
  virtual HRESULT get_Item(VARIANT index, VARIANT* value) = 0;
  virtual HRESULT get_Count(int32_t* count) = 0;
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
};

}  // namespace OmbrisaTypeLibrary

using OmbrisaTypeLibrary::IRequestDictionary;
using OmbrisaTypeLibrary::IStringList;
using OmbrisaTypeLibrary::IVariantDictionary;

// Own identifiers first, then the published identifiers answered as well.
inline constexpr GUID IID_IVariantDictionary = {
    0x8D7E2793, 0x2A3D, 0x4E1F, {0xA4, 0x57, 0xDE, 0x1B, 0x45, 0xE4, 0x6E, 0xEF}};
// Each _Published identifier names the same table as the own identifier just above it, so
// QueryInterface for either can hand back one pointer.
inline constexpr GUID IID_IVariantDictionary_Published = {
    0x4A7DEB90, 0xB069, 0x11D0, {0xB3, 0x73, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IRequestDictionary = {
    0x7138781D, 0xECB8, 0x48D7, {0xBD, 0x60, 0xE4, 0x04, 0x6E, 0xB6, 0xEE, 0x6A}};
inline constexpr GUID IID_IRequestDictionary_Published = {
    0xD97A6DA0, 0xA85F, 0x11DF, {0x83, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
// The string list has only its own identifier, with no published twin.
inline constexpr GUID IID_IStringList = {
    0xD8AE1C18, 0x4BA9, 0x43FE, {0xBF, 0x90, 0x9A, 0x3C, 0x96, 0x21, 0xDE, 0xEB}};
// The request cookie has only the IDispatch members.
inline constexpr GUID IID_IReadCookie = {
    0x341D3F1A, 0x2B35, 0x48AA, {0xAB, 0xFF, 0xB6, 0xB7, 0xFD, 0x18, 0xC5, 0x51}};
// No struct here matches IReadCookie, so a caller holding it can only use the seven IUnknown and
// IDispatch slots.
inline constexpr GUID IID_IReadCookie_Published = {
    0x71EAF260, 0x0CE0, 0x11D0, {0xA5, 0x3E, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x91}};

// ---- The intrinsic objects as components call them ---------------------------
// Counts and `long` values are 64-bit; the adapters of the server implement
// them over the script objects.

struct IOmbrisaFormDataCollection;
// Only pointers to these types appear below, so incomplete declarations are enough here.
struct IOmbrisaJsonValue;
struct IOmbrisaResponseHeaders;
// Declared at global scope to match its definition in the feature interfaces header; a declaration
// inside OmbrisaTypeLibrary would name a different type that is never defined.
struct IOmbrisaMetricSnapshot;
// IASPError is only declared, so from this header alone the pointer IServer::GetLastError gives
// can be passed on but not called into.
struct IASPError;

namespace OmbrisaTypeLibrary {

// The trailing numbers are vtable slots counted from 0, starting at 7 after IDispatch. Named items
// come back as IDispatch rather than as a VARIANT, unlike the collection get_Item members.
struct IRequest : IDispatch {
  virtual HRESULT get_Item(BSTR name, IDispatch** value) = 0;                // 7
  virtual HRESULT get_QueryString(IRequestDictionary** values) = 0;          // 8
  virtual HRESULT get_Form(IRequestDictionary** values) = 0;                 // 9
  virtual HRESULT get_Body(IRequestDictionary** values) = 0;                 // 10
  virtual HRESULT get_ServerVariables(IRequestDictionary** values) = 0;      // 11
  virtual HRESULT get_ClientCertificate(IRequestDictionary** values) = 0;    // 12
  virtual HRESULT get_Cookies(IRequestDictionary** values) = 0;              // 13
  virtual HRESULT get_TotalBytes(long* total) = 0;                           // 14
  // Both arguments are VARIANT pointers rather than values, unlike Write and BinaryWrite on
  // IResponse.
  virtual HRESULT BinaryRead(VARIANT* count, VARIANT* data) = 0;             // 15
  virtual HRESULT get_FormData(IOmbrisaFormDataCollection** form_data) = 0;  // 16
  virtual HRESULT get_JSON(IOmbrisaJsonValue** json) = 0;                    // 17
  virtual HRESULT get_RouteParam(IRequestDictionary** values) = 0;           // 18
};

// Several getters return a VARIANT where the matching setter takes a plain type (Expires takes
// long, ExpiresAbsolute takes DATE), so a caller must clear the VARIANT it reads.
struct IResponse : IDispatch {
  virtual HRESULT get_Buffer(VARIANT_BOOL* buffer) = 0;                // 7
  virtual HRESULT put_Buffer(VARIANT_BOOL buffer) = 0;                 // 8
  virtual HRESULT get_ContentType(BSTR* type) = 0;                     // 9
  virtual HRESULT put_ContentType(BSTR type) = 0;                      // 10
  virtual HRESULT get_Expires(VARIANT* minutes) = 0;                   // 11
  virtual HRESULT put_Expires(long minutes) = 0;                       // 12
  virtual HRESULT get_ExpiresAbsolute(VARIANT* when) = 0;              // 13
  virtual HRESULT put_ExpiresAbsolute(DATE when) = 0;                  // 14
  virtual HRESULT get_Cookies(IRequestDictionary** cookies) = 0;       // 15
  virtual HRESULT get_Status(BSTR* status) = 0;                        // 16
  virtual HRESULT put_Status(BSTR status) = 0;                         // 17
  // Add takes the value first and the name second, the reverse of AddHeader just below; swapping
  // them compiles silently because both are BSTR.
  virtual HRESULT Add(BSTR value, BSTR name) = 0;                      // 18
  virtual HRESULT AddHeader(BSTR name, BSTR value) = 0;                // 19
  virtual HRESULT AppendToLog(BSTR text) = 0;                          // 20
  virtual HRESULT BinaryWrite(VARIANT data) = 0;                       // 21
  virtual HRESULT Clear() = 0;                                         // 22
  virtual HRESULT End() = 0;                                           // 23
  virtual HRESULT Flush() = 0;                                         // 24
  virtual HRESULT Redirect(BSTR url) = 0;                              // 25
  // Write and BinaryWrite take a VARIANT by value, while WriteBlock takes a short block index.
  virtual HRESULT Write(VARIANT value) = 0;                            // 26
  virtual HRESULT WriteBlock(short index) = 0;                         // 27
  virtual HRESULT IsClientConnected(VARIANT_BOOL* connected) = 0;      // 28
  virtual HRESULT get_CharSet(BSTR* charset) = 0;                      // 29
  virtual HRESULT put_CharSet(BSTR charset) = 0;                       // 30
  virtual HRESULT Pics(BSTR label) = 0;                                // 31
  virtual HRESULT get_CacheControl(BSTR* value) = 0;                   // 32
  virtual HRESULT put_CacheControl(BSTR value) = 0;                    // 33
  virtual HRESULT get_CodePage(long* code_page) = 0;                   // 34
  virtual HRESULT put_CodePage(long code_page) = 0;                    // 35
  virtual HRESULT get_LCID(long* lcid) = 0;                            // 36
  virtual HRESULT put_LCID(long lcid) = 0;                             // 37
  virtual HRESULT WriteJSON(VARIANT value) = 0;                        // 38
  virtual HRESULT get_Committed(VARIANT_BOOL* committed) = 0;          // 39
  virtual HRESULT get_Headers(IOmbrisaResponseHeaders** headers) = 0;  // 40
  virtual HRESULT RedirectExternal(BSTR url) = 0;                      // 41
};

// Unlike IApplicationObject, the session table begins with SessionID, so Value lands in slot 8
// here but in slot 7 there; the two cannot share a call made by slot.
struct ISessionObject : IDispatch {
  virtual HRESULT get_SessionID(BSTR* id) = 0;                          // 7
  virtual HRESULT get_Value(BSTR name, VARIANT* value) = 0;             // 8
  virtual HRESULT put_Value(BSTR name, VARIANT value) = 0;              // 9
  virtual HRESULT putref_Value(BSTR name, VARIANT value) = 0;           // 10
  virtual HRESULT get_Timeout(long* minutes) = 0;                       // 11
  virtual HRESULT put_Timeout(long minutes) = 0;                        // 12
  virtual HRESULT Abandon() = 0;                                        // 13
  virtual HRESULT get_CodePage(long* code_page) = 0;                    // 14
  virtual HRESULT put_CodePage(long code_page) = 0;                     // 15
  virtual HRESULT get_LCID(long* lcid) = 0;                             // 16
  virtual HRESULT put_LCID(long lcid) = 0;                              // 17
  // StaticObjects and Contents both give an IVariantDictionary, read and written through the
  // members declared at the top.
  virtual HRESULT get_StaticObjects(IVariantDictionary** objects) = 0;  // 18
  virtual HRESULT get_Contents(IVariantDictionary** contents) = 0;      // 19
  virtual HRESULT Renew() = 0;                                          // 20
};

// Lock and UnLock take no arguments; this table has no SessionID, Timeout or locale members.
struct IApplicationObject : IDispatch {
  virtual HRESULT get_Value(BSTR name, VARIANT* value) = 0;             // 7
  virtual HRESULT put_Value(BSTR name, VARIANT value) = 0;              // 8
  virtual HRESULT putref_Value(BSTR name, VARIANT value) = 0;           // 9
  virtual HRESULT Lock() = 0;                                           // 10
  virtual HRESULT UnLock() = 0;                                         // 11
  virtual HRESULT get_StaticObjects(IVariantDictionary** objects) = 0;  // 12
  virtual HRESULT get_Contents(IVariantDictionary** contents) = 0;      // 13
  // Takes a plain IUnknown; IOmbrisaApplicationFeature in the feature interfaces header marks the
  // objects meant for it.
  virtual HRESULT Use(IUnknown* feature) = 0;                           // 14
};

struct IServer : IDispatch {
  // By the parameter names, this timeout is in seconds, while ISessionObject's Timeout is in
  // minutes.
  virtual HRESULT get_ScriptTimeout(long* seconds) = 0;                // 7
  virtual HRESULT put_ScriptTimeout(long seconds) = 0;                 // 8
  // The created object comes back as IDispatch, so it can be called by name without a further
  // QueryInterface.
  virtual HRESULT CreateObject(BSTR prog_id, IDispatch** object) = 0;  // 9
  virtual HRESULT HTMLEncode(BSTR text, BSTR* encoded) = 0;            // 10
  virtual HRESULT MapPath(BSTR path, BSTR* mapped) = 0;                // 11
  virtual HRESULT URLEncode(BSTR text, BSTR* encoded) = 0;             // 12
  virtual HRESULT URLPathEncode(BSTR text, BSTR* encoded) = 0;         // 13
  virtual HRESULT Execute(BSTR path) = 0;                              // 14
  virtual HRESULT Transfer(BSTR path) = 0;                             // 15
  // GetLastError is a method giving an interface pointer, not a get_ property like get_Metrics
  // below.
  virtual HRESULT GetLastError(IASPError** error) = 0;                 // 16
  virtual HRESULT get_Metrics(IOmbrisaMetricSnapshot** metrics) = 0;   // 17
};

}  // namespace OmbrisaTypeLibrary

using OmbrisaTypeLibrary::IApplicationObject;
using OmbrisaTypeLibrary::IRequest;
using OmbrisaTypeLibrary::IResponse;
using OmbrisaTypeLibrary::IServer;
using OmbrisaTypeLibrary::ISessionObject;

// An own identifier and a _Published twin come in pairs for each of the five intrinsic objects,
// and both in a pair name the same table.
inline constexpr GUID IID_IRequest = {0xDA9B102D, 0x2C2F, 0x4D7E, {0x9A, 0xFE, 0x7B, 0xB1, 0x65, 0xD0, 0xDA, 0x59}};
inline constexpr GUID IID_IRequest_Published = {
    0xD97A6DA0, 0xA861, 0x11CF, {0x93, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IResponse = {0x7411A5FA, 0x7B57, 0x426F, {0xAD, 0x23, 0x20, 0x0A, 0xB2, 0xB2, 0x49, 0x38}};
inline constexpr GUID IID_IResponse_Published = {
    0xD97A6DA0, 0xA864, 0x11CF, {0x83, 0xBE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_ISessionObject = {
    0xE5D5DAF2, 0x315D, 0x4E0F, {0x94, 0x10, 0x76, 0x16, 0xA0, 0x71, 0x45, 0x50}};
inline constexpr GUID IID_ISessionObject_Published = {
    0xD97A6DA0, 0xA865, 0x11CF, {0x83, 0xAF, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IApplicationObject = {
    0x3F6E7812, 0xD62E, 0x49B0, {0xA6, 0xB4, 0xA7, 0x22, 0x29, 0x45, 0x04, 0xD6}};
inline constexpr GUID IID_IApplicationObject_Published = {
    0xD97A6DA0, 0xA866, 0x11CF, {0x83, 0xAE, 0x10, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
inline constexpr GUID IID_IServer = {0x792DD049, 0x9311, 0x49A3, {0x82, 0x51, 0x86, 0x93, 0x7E, 0x60, 0x09, 0xEA}};
inline constexpr GUID IID_IServer_Published = {
    0xD97A6DA0, 0xA867, 0x11CF, {0x83, 0xAE, 0x01, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
