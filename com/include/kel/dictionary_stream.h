// The dictionary and stream components that Plix creates by class identifier:
// their class and interface identifiers and the interfaces in slot order.
// Both interfaces derive from IUnknown; the objects also answer IDispatch.
#pragma once

#include "kel/interfaces.h"

inline constexpr CLSID CLSID_DictionaryObject = {
    0x6CA3DD8D, 0xC663, 0x4A3F, {0xAE, 0x07, 0x8D, 0x40, 0xF0, 0x43, 0xAB, 0xD9}};
inline constexpr IID IID_IDictionaryObject = {
    0x77927D66, 0x0CA1, 0x45DA, {0x86, 0x9D, 0xC1, 0x21, 0x0A, 0x27, 0xED, 0xDB}};
inline constexpr CLSID CLSID_StreamObject = {
    0x61A133A0, 0x72B9, 0x4769, {0xAC, 0xF4, 0x78, 0xFA, 0x65, 0xF2, 0x55, 0xC8}};
inline constexpr IID IID_IStreamObject = {
    0x6E0BC8A7, 0x63C3, 0x4CDA, {0x89, 0xDE, 0x98, 0x95, 0xC7, 0x4C, 0x7D, 0x4B}};

// Keys are values of any kind but Null and arrays (error 5): numbers equal in
// value are one key whatever their type, texts compare with case, Booleans,
// dates and Empty are keys of their own kind, objects keys by identity.
// Values are kept as copies. A script's Item adds a missing key it reads;
// ReadItem does not.
struct IDictionaryObject : IUnknown {
  virtual HRESULT GetCount(LONG* count) = 0;                         // 3
  virtual HRESULT GetKeys(VARIANT* keys) = 0;                        // 4: VT_ARRAY|VT_VARIANT
  virtual HRESULT GetItems(VARIANT* items) = 0;                      // 5: VT_ARRAY|VT_VARIANT
  virtual HRESULT ReadItem(VARIANT* key, VARIANT* value) = 0;        // 6: a missing key gives VT_EMPTY
  virtual HRESULT StoreItem(VARIANT* key, VARIANT* value) = 0;       // 7
  virtual HRESULT AddItem(VARIANT* key, VARIANT* value) = 0;         // 8: 0x800A01C9 when the key is kept
  virtual HRESULT RemoveAll() = 0;                                   // 9
  virtual HRESULT HasItem(VARIANT* key, VARIANT_BOOL* present) = 0;  // 10
  // From now on used by every page at once (kept in Application): its
  // storage counts against no run, and it keeps no object, as key or value
  // (0x800A01C2 when it holds one, or is given one later).
  virtual HRESULT ShareAcrossRuns() = 0;         // 11
  virtual HRESULT Unused12() = 0;                // 12: E_NOTIMPL
  virtual HRESULT RemoveItem(VARIANT* key) = 0;  // 13: 0x800A802B for a missing key
};

// Positions as the ADO stream interface has them without its four IDispatch
// operations.
struct IStreamObject : IUnknown {
  virtual HRESULT get_Size(LONGLONG* size) = 0;           // 3
  virtual HRESULT get_EOS(VARIANT_BOOL* eos) = 0;         // 4
  virtual HRESULT get_Position(LONGLONG* position) = 0;   // 5
  virtual HRESULT put_Position(LONGLONG position) = 0;    // 6
  virtual HRESULT get_Type(int* type) = 0;                // 7
  virtual HRESULT put_Type(int type) = 0;                 // 8: 1 binary, 2 text
  virtual HRESULT get_LineSeparator(int* separator) = 0;  // 9
  virtual HRESULT put_LineSeparator(int separator) = 0;   // 10
  virtual HRESULT get_State(int* state) = 0;              // 11: 0 closed, 1 open
  virtual HRESULT get_Mode(int* mode) = 0;                // 12
  virtual HRESULT put_Mode(int mode) = 0;                 // 13
  virtual HRESULT get_Charset(BSTR* charset) = 0;         // 14
  virtual HRESULT put_Charset(BSTR charset) = 0;          // 15
  virtual HRESULT Read(LONG count, VARIANT* bytes) = 0;   // 16: -1 reads to the end
  virtual HRESULT Open(VARIANT source, int mode, int options, BSTR user, BSTR password) = 0;  // 17
  virtual HRESULT Close() = 0;                                                                // 18
  virtual HRESULT SkipLine() = 0;                                                             // 19
  virtual HRESULT Write(VARIANT buffer) = 0;                    // 20: VT_ARRAY|VT_UI1, also by reference
  virtual HRESULT SetEOS() = 0;                                 // 21
  virtual HRESULT CopyTo(IStreamObject* dest, LONG count) = 0;  // 22
  virtual HRESULT Flush() = 0;                                  // 23
  virtual HRESULT SaveToFile(BSTR path, int options) = 0;       // 24: 1 create, 2 overwrite
  virtual HRESULT LoadFromFile(BSTR path) = 0;                  // 25
  virtual HRESULT ReadText(LONG count, BSTR* text) = 0;         // 26: -1 reads to the end
  virtual HRESULT WriteText(BSTR text, int options) = 0;        // 27: 1 adds a line separator
  virtual HRESULT Cancel() = 0;                                 // 28
};
