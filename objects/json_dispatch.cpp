/*
 * Gives scripts access to parsed JSON. JsonDispatch is a COM object holding its own JsonNode
 * reference, so it keeps its part of the tree alive after JsonRequestState drops the root.
 * json_value_to_variant maps a node to a VARIANT: null to VT_NULL, a whole integer through set_i4,
 * any other number to VT_R8, a string to a BSTR, and an object to a new JsonDispatch. The
 * IDispatch face answers Item, Count, Exists and Key, plus any other name as a member read. The
 * IOmbrisaJsonValue face offers typed getters by 1-based index. request_json reads the body once
 * and returns the root or root.Item(name).
 */
#include "objects/json_dispatch.h"

#include <cerrno>
#include <cstdlib>

#include "objects/dispatch_toolkit.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// These names are matched before member names, so a JSON member called "Count" can only be read
// through Item("Count").
constexpr DispatchName kJsonNames[] = {{"Item", JsonDispatch::kItem},
                                       {"Count", JsonDispatch::kCount},
                                       {"Exists", JsonDispatch::kExists},
                                       {"Key", JsonDispatch::kKey}};

// Base-10 integer text that fills the whole text; out-of-range values
// saturate.
bool whole_integer(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // For example, "1.5" stops at '.', and "1e3" stops at 'e', so both fall through to whole_double;
  // "10" is taken whole.
  if (end != text.c_str() + text.size()) return false;
  out = v;  // strtoll saturates at the 64-bit limits
  return true;
}

// strtod reads the exponent too, so "1e3" becomes 1000.0.
bool whole_double(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  out = v;
  return true;
}

HRESULT new_json_dispatch(const JsonNode& node, JsonDispatch*& out) {
  out = new (std::nothrow) JsonDispatch(node);
  return out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT json_value_to_variant(const JsonNode& node, VARIANT* result) {
  // A null node, such as a missing member, gives Empty. A JSON null value gives VT_NULL, so
  // scripts can tell the two apart.
  if (!node) {
    set_empty(result);
    return S_OK;
  }
  switch (node->kind) {
    case kJsonNull:
      VariantInit(result);
      result->vt = VT_NULL;
      return S_OK;
    case kJsonBoolean:
      set_bool(result, node->boolean);
      return S_OK;
    case kJsonNumber: {
      int64_t integer = 0;
      if (whole_integer(node->number_text, integer)) {
        set_i4(result, integer);
        return S_OK;
      }
      double real = 0;
      // Returns a type mismatch only when neither conversion consumes the whole text.
      if (!whole_double(node->number_text, real)) return DISP_E_TYPEMISMATCH;
      VariantInit(result);
      result->vt = VT_R8;
      result->dblVal = real;
      return S_OK;
    }
    case kJsonString: {
      const std::string_view text(node->text);
      return set_bstr(result, text.substr(0, text.find('\0')));
    }
    case kJsonObject: {
      JsonDispatch* object = nullptr;
      if (FAILED(new_json_dispatch(node, object))) return E_OUTOFMEMORY;
      set_dispatch(result, static_cast<IDispatch*>(object));
      return S_OK;
    }
    default:
      // A kind outside the enumeration.
      return DISP_E_MEMBERNOTFOUND;
  }
}

JsonDispatch::JsonDispatch(JsonNode node) : node_(std::move(node)) {}
JsonDispatch::~JsonDispatch() = default;

HRESULT JsonDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown and IDispatch both map to the IDispatch base, so both queries return the same
  // pointer.
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
  } else if (riid == IID_IOmbrisaJsonValue) {
    *ppv = static_cast<IOmbrisaJsonValue*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG JsonDispatch::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG JsonDispatch::Release() {
  // Deletes the object when the count reaches zero, and returns the count left after the
  // decrement.
  const uint64_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT JsonDispatch::GetTypeInfoCount(UINT* count) { return no_type_info_count(count); }
HRESULT JsonDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) { return no_type_info(index, info); }

HRESULT JsonDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com_guard([&] { return ids_of_names(names, count, ids); });
}

// Any name is accepted: fixed members first, every other name gets its own
// DISPID, so members can be read as properties.
HRESULT JsonDispatch::ids_of_names(LPOLESTR* names, UINT count, DISPID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    // A null name is treated as the empty string and gets a DISPID like any other name.
    const DISPID fixed = names[i] ? find_dispatch_name(kJsonNames, names[i]) : DISPID_UNKNOWN;
    if (fixed != DISPID_UNKNOWN) {
      ids[i] = fixed;
      continue;
    }
    std::string name = names[i] ? wide_to_utf8(names[i]) : std::string();
    // A repeated name returns the DISPID it got the first time. For example, "a", "b", "a" yields
    // n, n+1, n, where n is next_dispid_ before the call.
    auto [it, added] = name_to_dispid_.try_emplace(name, next_dispid_);
    if (added) {
      dispid_to_name_.emplace(next_dispid_, std::move(name));
      ++next_dispid_;
    }
    ids[i] = it->second;
  }
  return S_OK;
}

// Null when the node is not an object. A JsonDispatch over a child string or number then answers
// every IDispatch member with DISP_E_MEMBERNOTFOUND.
const JsonValue* JsonDispatch::object() const { return node_ && node_->kind == kJsonObject ? node_.get() : nullptr; }

HRESULT JsonDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT*) {
  return com_guard([&] { return invoke(id, flags, params, result); });
}

HRESULT JsonDispatch::invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  // Property puts are rejected; only method calls and property gets are served.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  const auto dynamic = dispid_to_name_.find(id);
  const bool known = id == kItem || id == kCount || id == kExists || id == kKey || dynamic != dispid_to_name_.end();
  // result is required only for ids this object answers; an unknown id goes on to
  // DISP_E_MEMBERNOTFOUND.
  if (known && !result) return E_POINTER;
  const JsonValue* obj = object();
  if (!obj) return DISP_E_MEMBERNOTFOUND;
  const ScriptArgs args(params);
  const VARIANT* argument = nullptr;
  switch (id) {
    case kKey: {
      if (FAILED(args.require(1))) return DISP_E_BADPARAMCOUNT;
      HRESULT hr = args.first(argument);
      int64_t index = 0;
      if (SUCCEEDED(hr)) hr = variant_to_int64(argument, index);
      if (FAILED(hr)) return hr;
      // 1-based. An index out of range returns an empty string, not an error: with 3 members,
      // Key(4) and Key(0) both give "".
      const bool inside = index >= 1 && static_cast<uint64_t>(index) <= obj->members.size();
      return set_bstr(result, inside ? std::string_view(obj->members[static_cast<size_t>(index - 1)].name) : "");
    }
    case kExists: {
      if (FAILED(args.require(1))) return DISP_E_BADPARAMCOUNT;
      std::string name;
      HRESULT hr = args.first(argument);
      if (SUCCEEDED(hr)) hr = variant_to_utf8(argument, name);
      if (FAILED(hr)) return hr;
      set_bool(result, find_json_member(*obj, name) != nullptr);
      return S_OK;
    }
    case kCount:
      set_i4(result, static_cast<int64_t>(obj->members.size()));
      return S_OK;
    case kItem: {
      if (FAILED(args.require(1))) return DISP_E_BADPARAMCOUNT;
      std::string name;
      HRESULT hr = args.first(argument);
      if (SUCCEEDED(hr)) hr = variant_to_utf8(argument, name);
      if (FAILED(hr)) return hr;
      const JsonMember* member = find_json_member(*obj, name);
      // A missing name becomes a null node, which json_value_to_variant returns as Empty.
      return json_value_to_variant(member ? member->value : JsonNode(), result);
    }
    default:
      break;
  }
  // Reached for names given ids by ids_of_names, such as obj.city, which looks up the member
  // "city".
  if (dynamic == dispid_to_name_.end()) return DISP_E_MEMBERNOTFOUND;
  const JsonMember* member = find_json_member(*obj, dynamic->second);
  return json_value_to_variant(member ? member->value : JsonNode(), result);
}

// ---- IOmbrisaJsonValue --------------------------------------------------------

HRESULT JsonDispatch::get_Kind(long* kind) {
  if (!kind) return E_POINTER;
  const int32_t k = node_ ? node_->kind : kJsonNull;
  *kind = k >= kJsonBoolean && k <= kJsonObject ? k : kJsonNull;
  return S_OK;
}

HRESULT JsonDispatch::get_Count(long* count) {
  if (!count) return E_POINTER;
  const JsonValue* obj = object();
  if (!obj) return DISP_E_TYPEMISMATCH;
  *count = static_cast<long>(obj->members.size());
  return S_OK;
}

HRESULT JsonDispatch::get_Key(long index, BSTR* key) {
  if (!key) return E_POINTER;
  *key = nullptr;
  const JsonValue* obj = object();
  if (!obj) return DISP_E_TYPEMISMATCH;
  // Unlike the IDispatch Key, which returns "" out of range, this typed getter fails with
  // DISP_E_BADINDEX.
  if (index < 1 || static_cast<unsigned long>(index) > obj->members.size()) return DISP_E_BADINDEX;
  return com_guard([&] {
    *key = bstr_from_utf8(obj->members[static_cast<size_t>(index - 1)].name);
    return *key ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT JsonDispatch::get_Item(long index, IOmbrisaJsonValue** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  const JsonValue* obj = object();
  if (!obj) return DISP_E_TYPEMISMATCH;
  if (index < 1 || static_cast<unsigned long>(index) > obj->members.size()) return DISP_E_BADINDEX;
  JsonDispatch* child = nullptr;
  // The child shares the member's node, so it can be of any kind, not only an object.
  if (FAILED(new_json_dispatch(obj->members[static_cast<size_t>(index - 1)].value, child))) return E_OUTOFMEMORY;
  *item = static_cast<IOmbrisaJsonValue*>(child);
  return S_OK;
}

HRESULT JsonDispatch::get_Boolean(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  if (!node_ || node_->kind != kJsonBoolean) return DISP_E_TYPEMISMATCH;
  *value = node_->boolean ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT JsonDispatch::node_text(int32_t kind, const std::string& text, BSTR* out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The kind is checked before any conversion; the text the getters pass when the kind differs is
  // never used.
  if (!node_ || node_->kind != kind) return DISP_E_TYPEMISMATCH;
  return com_guard([&] {
    *out = bstr_from_utf8(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT JsonDispatch::get_NumberText(BSTR* text) {
  return node_text(kJsonNumber, node_ ? node_->number_text : std::string(), text);
}

HRESULT JsonDispatch::get_String(BSTR* text) {
  return node_text(kJsonString, node_ ? node_->text : std::string(), text);
}

// ---- Request.JSON -----------------------------------------------------------------

HRESULT request_json(JsonRequestState& state, std::string_view content_type, std::string_view body,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  // Without a result slot there is nothing to hand back.
  if (!result) return DISP_E_MEMBERNOTFOUND;
  // Because ensure_read keeps the error, every later access in the same request raises the same
  // exception.
  if (!state.ensure_read(content_type, body))
    return raise_exception(excep, "Ombrisa.Request", state.json_error, E_FAIL);
  JsonDispatch* root = nullptr;
  // For a request that is not JSON, this wraps the empty root object.
  if (FAILED(new_json_dispatch(state.json_root, root))) return E_OUTOFMEMORY;
  // With no arguments the script receives the root object itself.
  if (!ScriptArgs(params).given()) {
    set_dispatch(result, static_cast<IDispatch*>(root));
    return S_OK;
  }
  // JSON(name) is Item(name) of the root.
  const HRESULT hr = root->Invoke(JsonDispatch::kItem, IID_NULL, 0, DISPATCH_METHOD, params, result, excep, nullptr);
  // Released after Invoke because the result holds either a BSTR or its own JsonDispatch over the
  // member's node, not the root wrapper.
  root->Release();
  return hr;
}

}  // namespace ombrisa
