// COM interfaces in their published slot order (as this system uses them).
#pragma once

#include "kel/types.h"

// GUID constants exported by the server executable.
extern "C" {
KEL_API extern const GUID CLSID_NULL;
KEL_API extern const GUID IID_NULL;
KEL_API extern const GUID IID_IUnknown;
KEL_API extern const GUID IID_IClassFactory;
KEL_API extern const GUID IID_IDispatch;
KEL_API extern const GUID IID_ITypeInfo;
KEL_API extern const GUID IID_ITypeLib;
KEL_API extern const GUID IID_IEnumVARIANT;
KEL_API extern const GUID IID_IErrorInfo;
KEL_API extern const GUID IID_ICreateErrorInfo;
KEL_API extern const GUID IID_IContextProperties;
KEL_API extern const GUID IID_IGetContextProperties;
}

// Active Scripting identifiers (published values).
inline constexpr GUID IID_IActiveScript = {
    0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr GUID IID_IActiveScriptParse32 = {
    0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr GUID IID_IActiveScriptParse64 = {
    0xC7EF7658, 0xE1EE, 0x480E, {0x97, 0xEA, 0xD5, 0x2C, 0xB4, 0xD7, 0x6D, 0x17}};
inline constexpr GUID IID_IActiveScriptSite = {
    0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr GUID IID_IActiveScriptError = {
    0xEAE1BA61, 0xA4ED, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// Answered by QueryInterface of an object whose class names its members with
// the same DISPIDs for every object of the class, always: a caller may then
// keep an id it was given for any object with the same IDispatch table. An
// object that adds or renumbers members at run time never answers it.
inline constexpr GUID IID_IFixedMemberIds = {
    0x71A58ABA, 0x88BA, 0x4678, {0x81, 0x3D, 0xB1, 0xC9, 0x12, 0x20, 0x0A, 0xEE}};

// Answered by an object with a member that takes one text and only uses its
// characters in order (a response's Write): a caller holding a join of texts
// for that member may hand it the texts instead of joining them first.
inline constexpr GUID IID_ITextPieces = {
    0x3E0C5B72, 0x9D41, 0x4A86, {0xB2, 0x5F, 0x6C, 0x17, 0xE8, 0x0A, 0x93, 0xD4}};

struct ITypeInfo;
struct ITypeLib;
struct ITypeComp;
struct IEnumNames;
struct TYPEATTR;
struct FUNCDESC;
struct VARDESC;
using INVOKEKIND = int;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};

// See IID_ITextPieces.
struct ITextPieces : IUnknown {
  // Calls `member` as a method with one argument, the join of the `count`
  // texts (a null one empty), its result dropped. S_OK when done; any other
  // answer with nothing done (the member takes no pieces, or its call would
  // fail), and the caller then makes the call itself.
  virtual HRESULT CallJoined(DISPID member, const BSTR* texts, UINT count) = 0;
};

// Answered by QueryInterface of an object whose default member, called with
// one argument, gives an object of a class that keeps its member ids; the
// pointer answered is the very IDispatch asked, so a caller that met the
// class once may use any object of it so. A caller about to read a member of
// what the default member gives asks for both at once, and the item object
// is never made.
inline constexpr GUID IID_IItemMemberRead = {
    0x591798D3, 0xF987, 0x4690, {0xA8, 0xB4, 0xDD, 0x10, 0x37, 0xE3, 0xA4, 0xFE}};

struct IItemMemberRead : IDispatch {
  // What Invoke(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, `key`)
  // and then Invoke(`member`, the same flags, no arguments) on the object it
  // gives would leave in `result`, when both would succeed and describe
  // nothing: S_OK. `item_class` is the IDispatch table of the objects the
  // caller kept `member` for; null with `member` DISPID_VALUE asks for the
  // item's default value, as Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, no
  // arguments) reads it, answered only when that is not an object. S_FALSE,
  // with nothing done, for anything else: the caller then makes the two
  // calls, which fail as they fail. Neither this read nor the default
  // member's call with a key changes what a later read of another key gives.
  // `key_hint`, when not null, is a word the caller keeps for one key text
  // alone (0 at first, given again only with that same text, to any object):
  // an object may note there where it found the key, and trust a note it
  // knows for its own instead of looking the key up again.
  virtual HRESULT ReadItemMember(const VARIANT* key, const void* item_class, DISPID member, VARIANT* result,
                                 uint64_t* key_hint) = 0;
};

// Answered by QueryInterface of an object whose class keeps its member ids
// and makes some calls without arguments at once; the pointer answered is the
// very IDispatch asked, so a caller that met the class once may use any
// object of it so. It reads items as IItemMemberRead too (or declines to).
inline constexpr GUID IID_IMemberRead = {
    0xF0A49958, 0xD731, 0x452C, {0x81, 0xEA, 0x8F, 0x5B, 0x01, 0x29, 0x11, 0xCA}};

struct IMemberRead : IItemMemberRead {
  // What Invoke(`member`, DISPATCH_METHOD | DISPATCH_PROPERTYGET, no
  // arguments) would do and leave in `result` (given empty), when it would
  // succeed and describe nothing: S_OK. S_FALSE, with nothing done, for
  // anything else: the caller then makes that call, which fails as it fails.
  virtual HRESULT ReadMember(DISPID member, VARIANT* result) = 0;
};

// Answered by QueryInterface of every object of a class some of whose
// objects have a member that, called with one text, gives a text made from
// it alone: no script runs and nothing else changes (a server's HTMLEncode).
// The pointer answered is the very IDispatch asked, so a caller that met the
// class once may ask any object of it.
inline constexpr GUID IID_ITextMember = {
    0x0C7B3E91, 0x52D6, 0x4F08, {0x9A, 0x1E, 0x7D, 0x64, 0xB3, 0x25, 0xC8, 0x4F}};

struct ITextMember : IDispatch {
  // What Invoke(`member`, DISPATCH_METHOD | DISPATCH_PROPERTYGET, one
  // argument: `text`, never null) would leave in `result` (empty before)
  // when it would succeed and describe nothing: S_OK. S_FALSE, with nothing
  // done, for anything else (another member, an object without such a
  // member, a text it takes another way, a call that would fail): the caller
  // then makes the call, which answers as it answers.
  virtual HRESULT CallTextMember(DISPID member, BSTR text, VARIANT* result) = 0;
  // The characters of the text CallTextMember would leave, written at `out`
  // (room for `room` of them, no terminator): their count, when it would
  // leave S_OK and they fit. 0, with nothing promised of `out`, for anything
  // else, the empty text included: the caller then asks CallTextMember.
  virtual unsigned int WriteTextMember(DISPID member, BSTR text, wchar_t* out, unsigned int room) = 0;
  // What the ITextPieces the object answers would do with the texts
  // (ITextPieces::CallJoined), for a caller that met the class here and so
  // need not ask for that interface on every call: E_NOINTERFACE, with
  // nothing done, where the object answers no ITextPieces.
  virtual HRESULT CallJoined(DISPID member, const BSTR* texts, UINT count) = 0;
  // What Invoke(`member`, DISPATCH_METHOD | DISPATCH_PROPERTYGET, one
  // argument: `value`, no reference and no object) would do, its result
  // dropped, when it would succeed and describe nothing: S_OK. S_FALSE, with
  // nothing done, for anything else: the caller then makes the call, which
  // answers as it answers.
  virtual HRESULT CallWithValue(DISPID member, const VARIANT* value) = 0;
};

// Answered by QueryInterface of every object of a class some of whose
// objects read their default value at once as a text (a request value). The
// pointer answered is the very IDispatch asked, so a caller that met the
// class once may ask any object of it.
inline constexpr GUID IID_ITextValue = {
    0xE0A6BCA5, 0xB14F, 0x425E, {0x90, 0x1F, 0x34, 0xD0, 0x1E, 0xFB, 0xE1, 0x4D}};

struct ITextValue : IDispatch {
  // What Invoke(DISPID_VALUE, DISPATCH_PROPERTYGET, no arguments) would
  // leave in `result` (empty before) when that is a VT_BSTR and the call
  // would succeed and describe nothing: S_OK. S_FALSE, with nothing done,
  // for anything else (no value, a value of another type, an unusable
  // object): the caller then makes the call, which answers as it answers.
  virtual HRESULT ReadTextValue(VARIANT* result) = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct IEnumVARIANT : IUnknown {
  virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                         EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                              WORD* pwOrdinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};

// The type library stub offers only the first four of the published members.
struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, int* pTKind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
};

struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* pGUID) = 0;
  virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID rguid) = 0;
  virtual HRESULT SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

// Object-context property bags of a thread. The first six slots of
// IContextProperties are IGetContextProperties's, so one pointer serves both.
struct IGetContextProperties : IUnknown {
  virtual HRESULT Count(long* plCount) = 0;
  virtual HRESULT GetProperty(wchar_t* name, VARIANT* pProperty) = 0;
  virtual HRESULT EnumNames(IEnumNames** ppenum) = 0;
};

struct IContextProperties : IGetContextProperties {
  virtual HRESULT SetProperty(wchar_t* name, VARIANT property) = 0;
  virtual HRESULT RemoveProperty(wchar_t* name) = 0;
};

// The script host's way to lend the bag its objects for one run and take
// them back: values move in and out, with no copy made and none released,
// so no object's code runs during either. Answered by CoGetObjectContext.
inline constexpr GUID IID_IContextExchange = {
    0x5E2A9C14, 0x7B3D, 0x4C61, {0xA8, 0x0F, 0x93, 0x1D, 0x6E, 0x42, 0xB7, 0x05}};

struct IContextExchange : IUnknown {
  // Puts `value` (moved in) under `name`; `value` then holds what the name
  // held, moved out, and `held` says whether it held anything (VT_EMPTY
  // when not).
  virtual HRESULT ExchangeProperty(const wchar_t* name, VARIANT* value, BOOL* held) = 0;
  // Takes the name's value out (VT_EMPTY and S_FALSE when it holds none),
  // leaving the name without one.
  virtual HRESULT TakeProperty(const wchar_t* name, VARIANT* value) = 0;
};

// Active Scripting.
enum SCRIPTSTATE : int {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};
enum SCRIPTTHREADSTATE : int {
  SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
  SCRIPTTHREADSTATE_RUNNING = 1,
};
using SCRIPTTHREADID = DWORD;
constexpr SCRIPTTHREADID SCRIPTTHREADID_CURRENT = 0xFFFFFFFD;
constexpr SCRIPTTHREADID SCRIPTTHREADID_BASE = 0xFFFFFFFE;
constexpr SCRIPTTHREADID SCRIPTTHREADID_ALL = 0xFFFFFFFF;
constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x1;
constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x2;
constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x2;
constexpr DWORD SCRIPTITEM_ISSOURCE = 0x4;
constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x8;
constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x40;
constexpr DWORD SCRIPTITEM_CODEONLY = 0x200;
constexpr DWORD SCRIPTITEM_NOCODE = 0x400;
constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x2;
constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x20;
constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x40;
constexpr DWORD SCRIPTINTERRUPT_DEBUG = 0x1;
constexpr DWORD SCRIPTINTERRUPT_RAISEEXCEPTION = 0x2;

struct IActiveScriptError : IUnknown {
  virtual HRESULT GetExceptionInfo(EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT GetSourcePosition(DWORD* pdwSourceContext, ULONG* pulLineNumber, LONG* plCharacterPosition) = 0;
  virtual HRESULT GetSourceLineText(BSTR* pbstrSourceLine) = 0;
};

struct IActiveScriptSite : IUnknown {
  virtual HRESULT GetLCID(LCID* plcid) = 0;
  virtual HRESULT GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem, ITypeInfo** ppti) = 0;
  virtual HRESULT GetDocVersionString(BSTR* pbstrVersion) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE ssScriptState) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* pscripterror) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;
};

struct IActiveScript : IUnknown {
  virtual HRESULT SetScriptSite(IActiveScriptSite* pass) = 0;
  virtual HRESULT GetScriptSite(REFIID riid, void** ppvObject) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE ss) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* pssState) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) = 0;
  virtual HRESULT AddTypeLib(REFGUID rguidTypeLib, DWORD dwMajor, DWORD dwMinor, DWORD dwFlags) = 0;
  virtual HRESULT GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* pstidThread) = 0;
  virtual HRESULT GetScriptThreadID(DWORD dwWin32ThreadId, SCRIPTTHREADID* pstidThread) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID stidThread, SCRIPTTHREADSTATE* pstsState) = 0;
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID stidThread, const EXCEPINFO* pexcepinfo, DWORD dwFlags) = 0;
  virtual HRESULT Clone(IActiveScript** ppscript) = 0;
};

struct IActiveScriptParse : IUnknown {
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(LPCOLESTR pstrDefaultName, LPCOLESTR pstrCode, LPCOLESTR pstrItemName,
                               LPCOLESTR pstrSubItemName, LPCOLESTR pstrEventName, LPCOLESTR pstrDelimiter,
                               DWORD_PTR dwSourceContextCookie, ULONG ulStartingLineNumber, DWORD dwFlags,
                               BSTR* pbstrName, EXCEPINFO* pexcepinfo) = 0;
  virtual HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName, IUnknown* punkContext,
                                  LPCOLESTR pstrDelimiter, DWORD_PTR dwSourceContextCookie,
                                  ULONG ulStartingLineNumber, DWORD dwFlags, VARIANT* pvarResult,
                                  EXCEPINFO* pexcepinfo) = 0;
};

// Optional: an engine that wants other output wrappers than the host's
// "Response.Write(" ... ")" and "Response.WriteBlock(" ... ")". The caller frees
// both strings, whatever the result.
inline constexpr GUID IID_IScriptWriteSyntax = {
    0x8F4FC7D9, 0xE41D, 0x4EA0, {0x80, 0x2E, 0x9D, 0x95, 0x4C, 0x2D, 0x61, 0x0B}};
struct IScriptWriteSyntax : IUnknown {
  virtual HRESULT GetExpressionWrappers(BSTR* prefix, BSTR* suffix) = 0;
  virtual HRESULT GetBlockWrappers(BSTR* prefix, BSTR* suffix) = 0;
};

// Optional: where an engine's run stood when its host interrupted it
// (InterruptScriptThread with SCRIPTINTERRUPT_RAISEEXCEPTION: the script
// timeout, a stop), so that the host can say which line ran too long. The
// run itself ends without an error report; the point stays until the next
// run starts. S_FALSE when the last run was not interrupted so; the position
// is given as IActiveScriptError gives one (the source context, the line in
// that text counted from 0, the line's text: the caller frees it).
inline constexpr GUID IID_IScriptStopPoint = {
    0x3ED4FE71, 0x2F9F, 0x4AC9, {0xB7, 0x1C, 0x34, 0x06, 0xA9, 0xFF, 0x67, 0xCA}};
struct IScriptStopPoint : IUnknown {
  virtual HRESULT GetStopPoint(DWORD* source_context, ULONG* line, BSTR* line_text) = 0;
};

// Entry points every component library exports.
using PFN_DllGetClassObject = HRESULT (*)(const CLSID* rclsid, const IID* riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
