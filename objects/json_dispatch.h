// The script object over one JSON body node. Scripts read members as
// properties (any name gets a DISPID of its own from 100 up) or through Item,
// Count, Exists and Key; native code and Response.WriteJSON read the tree
// through IOmbrisaJsonValue, the object's second face.
#pragma once

#include <atomic>
#include <string>
#include <unordered_map>

#include "kel.h"
#include "objects/json_body.h"

namespace ombrisa {

class JsonDispatch final : public IDispatch, public IOmbrisaJsonValue {
public:
  static constexpr DISPID kItem = 0;
  static constexpr DISPID kCount = 2;
  static constexpr DISPID kExists = 3;
  static constexpr DISPID kKey = 4;
  static constexpr DISPID kFirstDynamicDispid = 100;

  explicit JsonDispatch(JsonNode node);

  // Both faces share these, and so the one count.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  virtual ~JsonDispatch();

  HRESULT get_Kind(long* kind) override;
  HRESULT get_Count(long* count) override;
  HRESULT get_Key(long index, BSTR* key) override;
  HRESULT get_Item(long index, IOmbrisaJsonValue** item) override;
  HRESULT get_Boolean(VARIANT_BOOL* value) override;
  HRESULT get_NumberText(BSTR* text) override;
  HRESULT get_String(BSTR* text) override;

  const JsonNode& node() const { return node_; }

private:
  HRESULT ids_of_names(LPOLESTR* names, UINT count, DISPID* ids);
  HRESULT invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  // The node when it is an object, else null.
  const JsonValue* object() const;
  HRESULT node_text(int32_t kind, const std::string& text, BSTR* out) const;

  std::atomic<uint64_t> refs_{1};
  JsonNode node_;
  std::unordered_map<std::string, DISPID> name_to_dispid_;
  std::unordered_map<DISPID, std::string> dispid_to_name_;
  DISPID next_dispid_ = kFirstDynamicDispid;
};

// A node as a script value: Empty (no node), Null, Boolean, a number as VT_I4
// (full 64 bits, saturated) or VT_R8, text (ending at its first NUL) or a new
// JsonDispatch sharing an object node.
HRESULT json_value_to_variant(const JsonNode& node, VARIANT* result);

// The Request object's JSON member: reads the body on the first access;
// without an argument a JsonDispatch over the root, with one the root's Item
// of it. A failed read raises its text (source "Ombrisa.Request", scode
// E_FAIL) at this and every later access.
HRESULT request_json(JsonRequestState& state, std::string_view content_type, std::string_view body,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);

}  // namespace ombrisa
