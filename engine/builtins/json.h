// JSON values of the script dialect: JSONObject (named members, kept and
// written in character-code order of their names) and JSONArray (a list),
// both IDispatch objects with enumerators for For Each, filled from and
// written to JSON text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kel.h"
#include "kel/run_memory.h"

// Members' names and values, and arrays' elements, take their storage from
// the run's budget (kel/run_memory.h), as the objects themselves do: a page
// that grows one without end gets error 7, not the server's whole memory.
using JsonName = std::basic_string<wchar_t, std::char_traits<wchar_t>, kel::RunAllocator<wchar_t>>;
// Character-code order of the names, asked with any text (a name, a
// std::wstring, a view) without making a name of it.
struct JsonNameOrder {
  using is_transparent = void;
  bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return a < b; }
};
using JsonMembers =
    std::map<JsonName, _variant_t, JsonNameOrder, kel::RunAllocator<std::pair<const JsonName, _variant_t>>>;
using JsonElements = std::vector<_variant_t, kel::RunAllocator<_variant_t>>;

class JSONObject : public IDispatch, public kel::RunCounted {
public:
  JSONObject() = default;
  JSONObject(const JSONObject&) = delete;
  JSONObject& operator=(const JSONObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~JSONObject();

  // Removes every member (the current member is forgotten with them).
  void clear() noexcept;

  uint32_t m_ref = 1;
  VARIANT* current = nullptr;  // the member the last GetIDsOfNames named
  JsonMembers members;         // node-based: results point into it
};

class JSONArray : public IDispatch, public kel::RunCounted {
public:
  JSONArray() = default;
  JSONArray(const JSONArray&) = delete;
  JSONArray& operator=(const JSONArray&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~JSONArray();

  uint32_t m_ref = 1;
  JsonElements elements;
};

// Fill an existing object or array from NUL-terminated JSON text. Text that
// starts with the opening bracket replaces the content, other text adds to
// it. False for an unterminated string or nesting deeper than 512 levels.
bool json_object_from_text(JSONObject* object, const wchar_t* text);
bool json_array_from_text(JSONArray* array, const wchar_t* text);

// The JSON text of an object or array; nested JSON values are written as
// nested JSON.
std::wstring json_object_to_text(JSONObject* object);
std::wstring json_array_to_text(JSONArray* array);

// Views of a value as an IOmbrisaJsonValue, so that the server writes JSON
// objects and arrays as trees. Objects and arrays are read as they stand when
// the view is made; reading never adds a member.
HRESULT json_object_view(JSONObject* object, void** out) noexcept;
HRESULT json_array_view(JSONArray* array, void** out) noexcept;
HRESULT json_value_view(const VARIANT& value, IOmbrisaJsonValue** out) noexcept;

// Deepest nesting the reader accepts and the writer follows.
constexpr int kJsonMaxDepth = 512;
