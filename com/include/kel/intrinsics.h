// Interfaces of the intrinsic objects and their adapters, in published slot
// order, with their identifiers. Slots after the IUnknown/IDispatch ones are
// called by position from the component libraries: keep the order.
#pragma once

#include "kel/interfaces.h"

// ---- JSON values (request body tree, engine JSON objects) -------------------

inline constexpr GUID IID_IOmbrisaJsonValue = {
    0x43A6D6E9, 0x8ECF, 0x4AF4, {0xAE, 0x44, 0x2E, 0xD6, 0x10, 0xA7, 0xFA, 0x21}};

// Kinds answered by get_Kind.
constexpr long kOmbrisaJsonNull = 0;
constexpr long kOmbrisaJsonBoolean = 1;
constexpr long kOmbrisaJsonNumber = 2;
constexpr long kOmbrisaJsonString = 3;
constexpr long kOmbrisaJsonObject = 4;
constexpr long kOmbrisaJsonArray = 5;

// Slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release, which is why get_Kind sits at 3
// and get_String at 9. Both indexed getters start at 1: for a Count of 3 the valid indexes are 1,
// 2 and 3.
struct IOmbrisaJsonValue : IUnknown {
  virtual HRESULT get_Kind(long* kind) = 0;                            // 3
  virtual HRESULT get_Count(long* count) = 0;                          // 4
  virtual HRESULT get_Key(long index, BSTR* key) = 0;                  // 5 (1-based)
  virtual HRESULT get_Item(long index, IOmbrisaJsonValue** item) = 0;  // 6 (1-based)
  virtual HRESULT get_Boolean(VARIANT_BOOL* value) = 0;                // 7
  // The number comes back as text in a BSTR, not converted to a numeric type at this interface.
  virtual HRESULT get_NumberText(BSTR* text) = 0;                      // 8
  virtual HRESULT get_String(BSTR* text) = 0;                          // 9
};

// ---- ASPError ---------------------------------------------------------------

// The own identifier, and the published one the object answers as well.
inline constexpr GUID IID_IASPError = {0x9A2951A1, 0x49AE, 0x4E6A, {0x92, 0x77, 0xF5, 0xC2, 0xD5, 0xA6, 0x22, 0x94}};
inline constexpr GUID IID_IASPError_Published = {
    0xF5A6893E, 0xA0F5, 0x11D1, {0x8C, 0x4B, 0x00, 0xC0, 0x4F, 0xC3, 0x24, 0xA4}};

// IDispatch puts GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke at slots 3 to 6, after
// IUnknown's three, so own members start at 7. Inserting a member anywhere shifts every later slot
// and breaks callers that call by position.
struct IASPError : IDispatch {
  virtual HRESULT get_ASPCode(BSTR* code) = 0;                // 7
  virtual HRESULT get_Number(long* number) = 0;               // 8
  virtual HRESULT get_Category(BSTR* category) = 0;           // 9
  virtual HRESULT get_File(BSTR* file) = 0;                   // 10
  virtual HRESULT get_Line(long* line) = 0;                   // 11
  virtual HRESULT get_Description(BSTR* description) = 0;     // 12
  virtual HRESULT get_ASPDescription(BSTR* description) = 0;  // 13
  virtual HRESULT get_Column(long* column) = 0;               // 14
  virtual HRESULT get_Source(BSTR* source) = 0;               // 15
};

// ---- Response.Headers -------------------------------------------------------

inline constexpr GUID IID_IOmbrisaResponseHeaders = {
    0x64A9DC04, 0x2159, 0x4932, {0x9E, 0x2C, 0x3E, 0x03, 0xE2, 0x11, 0x6E, 0x3D}};

struct IOmbrisaResponseHeaders : IDispatch {
  virtual HRESULT get_Item(VARIANT name, BSTR* value) = 0;  // 7
  virtual HRESULT put_Item(VARIANT name, BSTR value) = 0;   // 8
  // Add and Remove take the name as a BSTR, while the Item getter and setter take it as a VARIANT.
  virtual HRESULT Add(BSTR name, BSTR value) = 0;           // 9
  virtual HRESULT Remove(BSTR name) = 0;                    // 10
};

// ---- Multipart form data (Request.FormData) ---------------------------------

inline constexpr GUID IID_IOmbrisaFormDataCollection = {
    0x7099C64B, 0x238E, 0x4875, {0xBE, 0xA6, 0xFF, 0x70, 0x34, 0xC7, 0x84, 0x64}};
inline constexpr GUID IID_IOmbrisaFormDataPartList = {
    0x3E68023C, 0xB77C, 0x47D0, {0xBC, 0xA5, 0x9D, 0x96, 0xF2, 0x04, 0x47, 0x8D}};
inline constexpr GUID IID_IOmbrisaFormDataPart = {
    0x6BFFFEA9, 0x6E5B, 0x4C58, {0x83, 0xA3, 0x61, 0x83, 0xE1, 0xA3, 0x28, 0x82}};
inline constexpr GUID IID_IOmbrisaFormDataStream = {
    0xB750C8E8, 0xF2A7, 0x437A, {0xA5, 0xE5, 0x79, 0xDF, 0x62, 0x33, 0xA4, 0xE2}};

struct IOmbrisaFormDataStream : IDispatch {
  virtual HRESULT Read(long count, VARIANT* bytes) = 0;  // 7
  virtual HRESULT get_Position(long* position) = 0;      // 8
  virtual HRESULT put_Position(long position) = 0;       // 9
  virtual HRESULT get_Length(long* length) = 0;          // 10
  virtual HRESULT get_EOS(VARIANT_BOOL* eos) = 0;        // 11
  virtual HRESULT Close() = 0;                           // 12
};

struct IOmbrisaFormDataPart : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;                         // 7
  virtual HRESULT get_IsFile(VARIANT_BOOL* is_file) = 0;            // 8
  virtual HRESULT get_Value(VARIANT* value) = 0;                    // 9
  virtual HRESULT get_FileName(BSTR* file_name) = 0;                // 10
  virtual HRESULT get_ContentType(BSTR* content_type) = 0;          // 11
  virtual HRESULT get_Length(long* length) = 0;                     // 12
  // OpenStream hands out the stream interface declared above; declaring IOmbrisaFormDataStream
  // first lets this signature name it without a forward declaration.
  virtual HRESULT OpenStream(IOmbrisaFormDataStream** stream) = 0;  // 13
};

// The counts of the collection and the part list are 32-bit.
struct IOmbrisaFormDataPartList : IDispatch {
  // Parts are answered by 1-based position, so a Count of N allows indexes 1 to N. The count is
  // int32_t, whatever size long has.
  virtual HRESULT get_Item(VARIANT index, IOmbrisaFormDataPart** part) = 0;  // 7 (1-based)
  virtual HRESULT get_Count(int32_t* count) = 0;                             // 8
};

struct IOmbrisaFormDataCollection : IDispatch {
  // A key yields a part list rather than a single part, so one name can hold several parts.
  virtual HRESULT get_Item(VARIANT key, IOmbrisaFormDataPartList** parts) = 0;  // 7 (name or 1-based index)
  virtual HRESULT get_Count(int32_t* count) = 0;                                // 8
  // Together with get_Count this walks the names: indexes 1 through Count, each answering its name
  // in a VARIANT.
  virtual HRESULT get_Key(VARIANT index, VARIANT* name) = 0;                    // 9 (1-based)
};
