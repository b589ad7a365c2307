// The database library's interfaces, in their slot order. Plix calls
// IKELDBCommand by position, so the order of every member here is part of the
// contract: each interface is IUnknown, the class's own members, the
// destructor pair, then the four IDispatch members.
#pragma once

#include "kel/interfaces.h"

// Only the connection, command and recordset have class identifiers in this header. Parameters and
// fields have interface identifiers alone; members such as CreateParameter, get_Parameters and
// get_Fields hand them out.
inline constexpr CLSID CLSID_KELDBConnection = {
    0xA3B9D97A, 0x3DE2, 0x4287, {0x9A, 0x7B, 0x5E, 0xF2, 0x1F, 0x44, 0x9C, 0x1E}};
inline constexpr CLSID CLSID_KELDBCommand = {
    0xB250EB07, 0x2332, 0x4C6D, {0xB5, 0x0D, 0x35, 0x76, 0x41, 0xDE, 0xAA, 0x0D}};
inline constexpr CLSID CLSID_KELDBRecordset = {
    0x8EEDA5E6, 0x0575, 0x4F26, {0xB4, 0x3A, 0xED, 0x25, 0xF9, 0x5E, 0x99, 0x3B}};

inline constexpr IID IID_IKELDBConnection = {
    0x42A6B313, 0x5986, 0x4037, {0xAE, 0x9D, 0xE9, 0x0A, 0xD9, 0xB7, 0xBB, 0xA4}};
inline constexpr IID IID_IKELDBCommand = {
    0x8E32A13D, 0xFF0A, 0x410C, {0x80, 0xB8, 0xFB, 0x51, 0x7D, 0x85, 0x02, 0x22}};
inline constexpr IID IID_IKELDBParameters = {
    0x9D1D978C, 0x2A6F, 0x459E, {0x8A, 0x8F, 0x1B, 0xC0, 0xD8, 0x27, 0x6B, 0x54}};
inline constexpr IID IID_IKELDBParameter = {
    0x1C1C4279, 0x4D78, 0x47E8, {0xBA, 0x57, 0x4E, 0x8B, 0x8A, 0x3C, 0x4A, 0x11}};
inline constexpr IID IID_IKELDBRecordset = {
    0xE844F0B5, 0xB612, 0x48B1, {0xBA, 0x57, 0xAB, 0x0B, 0xC2, 0xF0, 0x8D, 0xF9}};
inline constexpr IID IID_IKELDBFields = {
    0x051FBC3E, 0xD6EE, 0x4C23, {0xA4, 0xBD, 0xFC, 0xB6, 0x1C, 0xC0, 0xE0, 0x93}};
inline constexpr IID IID_IKELDBField = {
    0xCFC4200C, 0x426C, 0x40D5, {0x8A, 0x39, 0x7B, 0x96, 0xB8, 0xD6, 0x32, 0x3F}};

// The tail every KELDB interface shares after its own members.
#define KELDB_INTERFACE_TAIL(name)                                                                               \
  virtual ~name() = default;                                                                                     \
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;                                                           \
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;                                  \
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0; \
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,      \
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

// These forward declarations let Connection's Execute and Command's parameter members name the
// recordset and parameter interfaces before their definitions.
struct IKELDBRecordset;
struct IKELDBParameter;

// A virtual destructor takes two slots under the Itanium C++ ABI that GCC and Clang use. The slots
// here are: IUnknown 0-2, own members 3-8 (get_ConnectionString at 3, Execute at 8), destructors
// 9-10, then GetTypeInfoCount 11 through Invoke 14. Deriving from IUnknown rather than IDispatch
// is what puts the IDispatch members last.
struct IKELDBConnection : IUnknown {
  virtual HRESULT get_ConnectionString(BSTR* out) = 0;
  virtual HRESULT put_ConnectionString(BSTR text) = 0;
  virtual HRESULT get_State(int64_t* out) = 0;
  virtual HRESULT Open(BSTR connection_string, BSTR user, BSTR password, int64_t options) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Execute(BSTR command_text, VARIANT* records_affected, int64_t options, IKELDBRecordset** out) = 0;
  KELDB_INTERFACE_TAIL(IKELDBConnection)
};

// Own members take slots 3-7, destructors 8-9 and IDispatch 10-13. Append takes an IDispatch
// rather than an IKELDBParameter.
struct IKELDBParameters : IUnknown {
  virtual HRESULT get_Count(int64_t* out) = 0;
  virtual HRESULT get_Item(VARIANT index, IKELDBParameter** out) = 0;
  virtual HRESULT get__NewEnum(IEnumVARIANT** out) = 0;
  virtual HRESULT Append(IDispatch* parameter) = 0;
  virtual HRESULT Delete(VARIANT index) = 0;
  KELDB_INTERFACE_TAIL(IKELDBParameters)
};

// Plix calls this layout by position: get_ActiveConnection 3, putref 4, put 5, CommandText 6-7,
// CommandType 8-9, CreateParameter 10, get_Parameters 11, Execute 12, destructors 13-14,
// GetTypeInfoCount 15 through Invoke 18. Adding, removing or reordering any member, including
// either ActiveConnection writer, moves Execute and breaks those calls.
struct IKELDBCommand : IUnknown {
  virtual HRESULT get_ActiveConnection(IKELDBConnection** out) = 0;
  virtual HRESULT putref_ActiveConnection(IKELDBConnection* connection) = 0;
  virtual HRESULT put_ActiveConnection(VARIANT connection) = 0;
  virtual HRESULT get_CommandText(BSTR* out) = 0;
  virtual HRESULT put_CommandText(BSTR text) = 0;
  virtual HRESULT get_CommandType(int64_t* out) = 0;
  virtual HRESULT put_CommandType(int64_t type) = 0;
  virtual HRESULT CreateParameter(BSTR name, int64_t type, int64_t direction, int64_t size, VARIANT value,
                                  IKELDBParameter** out) = 0;
  virtual HRESULT get_Parameters(IKELDBParameters** out) = 0;
  virtual HRESULT Execute(VARIANT* records_affected, VARIANT* parameters, int64_t options,
                          IKELDBRecordset** out) = 0;
  KELDB_INTERFACE_TAIL(IKELDBCommand)
};

// Ten own members fill slots 3-12 as get/put pairs, so the destructors fall at 13-14 and IDispatch
// at 15-18.
struct IKELDBParameter : IUnknown {
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Value(VARIANT* out) = 0;
  virtual HRESULT put_Value(VARIANT value) = 0;
  virtual HRESULT get_Type(int64_t* out) = 0;
  virtual HRESULT put_Type(int64_t type) = 0;
  virtual HRESULT get_Direction(int64_t* out) = 0;
  virtual HRESULT put_Direction(int64_t direction) = 0;
  virtual HRESULT get_Size(int64_t* out) = 0;
  virtual HRESULT put_Size(int64_t size) = 0;
  KELDB_INTERFACE_TAIL(IKELDBParameter)
};

struct IKELDBFields;

// Own members take slots 3-12 with get_Fields first. The four Move methods sit at 8 to 11 and
// Close at 12, followed by destructors 13-14 and IDispatch 15-18.
struct IKELDBRecordset : IUnknown {
  virtual HRESULT get_Fields(IKELDBFields** out) = 0;
  virtual HRESULT get_State(int64_t* out) = 0;
  virtual HRESULT get_EOF(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_BOF(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_RecordCount(int64_t* out) = 0;
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveLast() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT Close() = 0;
  KELDB_INTERFACE_TAIL(IKELDBRecordset)
};

struct IKELDBField;

// Own members take slots 3-5, destructors 6-7 and IDispatch 8-11. Like the parameter list's,
// get_Item takes its index as a VARIANT.
struct IKELDBFields : IUnknown {
  virtual HRESULT get_Count(int64_t* out) = 0;
  virtual HRESULT get_Item(VARIANT index, IKELDBField** out) = 0;
  virtual HRESULT get__NewEnum(IEnumVARIANT** out) = 0;
  KELDB_INTERFACE_TAIL(IKELDBFields)
};

// With only two own members, the destructors land at 5-6 and Invoke at 10.
struct IKELDBField : IUnknown {
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_Value(VARIANT* out) = 0;
  KELDB_INTERFACE_TAIL(IKELDBField)
};

#undef KELDB_INTERFACE_TAIL
