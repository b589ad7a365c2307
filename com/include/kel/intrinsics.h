// Interfaces of the intrinsic objects and their adapters, in published slot
// order, with their identifiers. Slots after the IUnknown/IDispatch ones are
// called by position from the component libraries: keep the order.
#pragma once

#include "kel/interfaces.h"

// ---- JSON values (request body tree, engine JSON objects) -------------------

inline constexpr GUID IID_IOmbrisaJsonValue = {0x43A6D6E9, 0x8ECF, 0x4AF4, {0xAE, 0x44, 0x2E, 0xD6, 0x10, 0xA7, 0xFA, 0x21}};

// Kinds answered by get_Kind.
constexpr long kOmbrisaJsonNull = 0;
constexpr long kOmbrisaJsonBoolean = 1;
constexpr long kOmbrisaJsonNumber = 2;
constexpr long kOmbrisaJsonString = 3;
constexpr long kOmbrisaJsonObject = 4;
constexpr long kOmbrisaJsonArray = 5;

struct IOmbrisaJsonValue : IUnknown {
  virtual HRESULT get_Kind(long* kind) = 0;                                // 3
  virtual HRESULT get_Count(long* count) = 0;                              // 4
  virtual HRESULT get_Key(long index, BSTR* key) = 0;                      // 5 (1-based)
  virtual HRESULT get_Item(long index, IOmbrisaJsonValue** item) = 0;      // 6 (1-based)
  virtual HRESULT get_Boolean(VARIANT_BOOL* value) = 0;                    // 7
  virtual HRESULT get_NumberText(BSTR* text) = 0;                          // 8
  virtual HRESULT get_String(BSTR* text) = 0;                              // 9
};

// ---- ASPError ---------------------------------------------------------------

// The own identifier, and the published one the object answers as well.
inline constexpr GUID IID_IASPError = {0x9A2951A1, 0x49AE, 0x4E6A, {0x92, 0x77, 0xF5, 0xC2, 0xD5, 0xA6, 0x22, 0x94}};
inline constexpr GUID IID_IASPError_Published = {0xF5A6893E, 0xA0F5, 0x11D1, {0x8C, 0x4B, 0x00, 0xC0, 0x4F, 0xC3, 0x24, 0xA4}};

struct IASPError : IDispatch {
  virtual HRESULT get_ASPCode(BSTR* code) = 0;                  // 7
  virtual HRESULT get_Number(long* number) = 0;                 // 8
  virtual HRESULT get_Category(BSTR* category) = 0;             // 9
  virtual HRESULT get_File(BSTR* file) = 0;                     // 10
  virtual HRESULT get_Line(long* line) = 0;                     // 11
  virtual HRESULT get_Description(BSTR* description) = 0;       // 12
  virtual HRESULT get_ASPDescription(BSTR* description) = 0;    // 13
  virtual HRESULT get_Column(long* column) = 0;                 // 14
  virtual HRESULT get_Source(BSTR* source) = 0;                 // 15
};

// ---- Response.Headers -------------------------------------------------------

inline constexpr GUID IID_IOmbrisaResponseHeaders = {0x64A9DC04, 0x2159, 0x4932, {0x9E, 0x2C, 0x3E, 0x03, 0xE2, 0x11, 0x6E, 0x3D}};

struct IOmbrisaResponseHeaders : IDispatch {
  virtual HRESULT get_Item(VARIANT name, BSTR* value) = 0;      // 7
  virtual HRESULT put_Item(VARIANT name, BSTR value) = 0;       // 8
  virtual HRESULT Add(BSTR name, BSTR value) = 0;               // 9
  virtual HRESULT Remove(BSTR name) = 0;                        // 10
};
