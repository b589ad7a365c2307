// The JSON value view of the engine's JSON objects and arrays, through which
// the server writes them as JSON trees. Reading through it never creates a
// member, unlike name lookups on the objects themselves.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/builtins/json.h"
#include "kel/unknown_impl.h"

namespace {

// A snapshot of one value: a scalar, or the members or elements of an object
// or array taken when the view was made, so that later changes to the object
// cannot leave the view pointing at freed members.
class JsonCarrier final : public kel::RefCounted<IOmbrisaJsonValue, IID_IOmbrisaJsonValue> {
public:
  HRESULT get_Kind(long* kind) override {
    if (!kind) return E_POINTER;
    *kind = m_kind;
    return S_OK;
  }
  HRESULT get_Count(long* count) override {
    if (!count) return E_POINTER;
    if (m_kind != kOmbrisaJsonObject && m_kind != kOmbrisaJsonArray) return DISP_E_TYPEMISMATCH;
    *count = static_cast<long>(m_values.size());
    return S_OK;
  }
  HRESULT get_Key(long index, BSTR* key) override {
    if (!key) return E_POINTER;
    *key = nullptr;
    if (m_kind != kOmbrisaJsonObject) return DISP_E_TYPEMISMATCH;
    if (index < 1 || static_cast<unsigned long>(index) > m_names.size()) return DISP_E_BADINDEX;
    const std::wstring& name = m_names[static_cast<size_t>(index - 1)];
    *key = SysAllocStringLen(name.data(), static_cast<unsigned>(name.size()));
    return *key ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_Item(long index, IOmbrisaJsonValue** item) override;
  HRESULT get_Boolean(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    if (m_kind != kOmbrisaJsonBoolean) return DISP_E_TYPEMISMATCH;
    *value = m_boolean ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_NumberText(BSTR* text) override { return text_of(kOmbrisaJsonNumber, text); }
  HRESULT get_String(BSTR* text) override { return text_of(kOmbrisaJsonString, text); }

  long m_kind = kOmbrisaJsonNull;
  bool m_boolean = false;
  std::wstring m_text;                // number text or string value
  std::vector<std::wstring> m_names;  // object members' names, in the object's order
  std::vector<_variant_t> m_values;   // members' or elements' values

private:
  ~JsonCarrier() override = default;
  HRESULT text_of(long kind, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (m_kind != kind) return DISP_E_TYPEMISMATCH;
    *text = SysAllocStringLen(m_text.data(), static_cast<unsigned>(m_text.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
};

std::wstring widen(const char* s, size_t n) { return std::wstring(s, s + n); }

template <typename T>
std::wstring number_text(T value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return widen(buffer, static_cast<size_t>(r.ptr - buffer));
}

// The date as the server writes dates in JSON: local time as stored, to the
// second, without a zone.
bool date_text(DATE date, std::wstring& out) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return false;
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay,
                              st.wHour, st.wMinute, st.wSecond);
  out = widen(buffer, static_cast<size_t>(n));
  return true;
}

template <typename T>
void set_number(JsonCarrier* c, T value) {
  c->m_kind = kOmbrisaJsonNumber;
  c->m_text = number_text(value);
}

// Numbers stay numbers (the shortest text that reads back as the same value);
// a value JSON cannot hold (NaN, infinity) is null.
template <typename T>
void set_float(JsonCarrier* c, T value) {
  if (std::isfinite(value)) set_number(c, value);
}

void set_string(JsonCarrier* c, std::wstring text) {
  c->m_kind = kOmbrisaJsonString;
  c->m_text = std::move(text);
}

// Any other value is written as its text, as the engine's own JSON writer
// does.
void set_text_of(JsonCarrier* c, const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)) && text.vt == VT_BSTR) {
    set_string(c, text.bstrVal ? std::wstring(text.bstrVal, SysStringLen(text.bstrVal)) : std::wstring());
  } else {
    set_string(c, L"[Unknown Value]");
  }
  VariantClear(&text);
}

void set_scalar(JsonCarrier* c, const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return;
    case VT_BOOL:
      c->m_kind = kOmbrisaJsonBoolean;
      c->m_boolean = v.boolVal == VARIANT_TRUE;
      return;
    case VT_I1:
      set_number(c, static_cast<long long>(v.cVal));
      return;
    case VT_UI1:
      set_number(c, static_cast<long long>(v.bVal));
      return;
    case VT_I2:
      set_number(c, static_cast<long long>(v.iVal));
      return;
    case VT_UI2:
      set_number(c, static_cast<long long>(v.uiVal));
      return;
    case VT_I4:
    case VT_INT:
    case VT_I8:
      set_number(c, static_cast<long long>(v.llVal));
      return;
    case VT_UI4:
    case VT_UINT:
      set_number(c, static_cast<long long>(v.ulVal));
      return;
    case VT_UI8:
      set_number(c, static_cast<unsigned long long>(v.ullVal));
      return;
    case VT_R4:
      set_float(c, v.fltVal);
      return;
    case VT_R8:
      set_float(c, v.dblVal);
      return;
    case VT_BSTR:
      set_string(c, v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring());
      return;
    case VT_DATE: {
      std::wstring text;
      if (date_text(v.date, text)) {
        set_string(c, std::move(text));
        return;
      }
      break;
    }
    default:
      break;
  }
  set_text_of(c, v);
}

HRESULT make_carrier(JsonCarrier*& out) noexcept {
  out = new (std::nothrow) JsonCarrier();
  return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT JsonCarrier::get_Item(long index, IOmbrisaJsonValue** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (m_kind != kOmbrisaJsonObject && m_kind != kOmbrisaJsonArray) return DISP_E_TYPEMISMATCH;
  if (index < 1 || static_cast<unsigned long>(index) > m_values.size()) return DISP_E_BADINDEX;
  return json_value_view(m_values[static_cast<size_t>(index - 1)], item);
}

}  // namespace

HRESULT json_value_view(const VARIANT& value, IOmbrisaJsonValue** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    if (value.vt == VT_DISPATCH && value.pdispVal) {
      // Nested JSON values (and any object that is one) give their own view.
      void* view = nullptr;
      if (SUCCEEDED(value.pdispVal->QueryInterface(IID_IOmbrisaJsonValue, &view)) && view) {
        *out = static_cast<IOmbrisaJsonValue*>(view);
        return S_OK;
      }
    }
    JsonCarrier* c = nullptr;
    if (FAILED(make_carrier(c))) return E_OUTOFMEMORY;
    set_scalar(c, value);
    *out = c;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT json_object_view(JSONObject* object, void** out) noexcept {
  JsonCarrier* c = nullptr;
  if (FAILED(make_carrier(c))) return E_OUTOFMEMORY;
  try {
    c->m_kind = kOmbrisaJsonObject;
    c->m_names.reserve(object->members.size());
    c->m_values.reserve(object->members.size());
    for (const auto& [name, value] : object->members) {
      c->m_names.emplace_back(name.data(), name.size());
      c->m_values.emplace_back(value);
    }
  } catch (...) {
    c->Release();
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IOmbrisaJsonValue*>(c);
  return S_OK;
}

HRESULT json_array_view(JSONArray* array, void** out) noexcept {
  JsonCarrier* c = nullptr;
  if (FAILED(make_carrier(c))) return E_OUTOFMEMORY;
  try {
    c->m_kind = kOmbrisaJsonArray;
    c->m_values.assign(array->elements.begin(), array->elements.end());
  } catch (...) {
    c->Release();
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IOmbrisaJsonValue*>(c);
  return S_OK;
}
