/*
 * Serialises a script value as JSON text for Response.WriteJSON. write_value branches on the
 * VARIANT type: scalars are written directly, a VARIANT array is read as alternating keys and
 * values and becomes an object, and an object is written either as an IOmbrisaJsonValue carrier
 * tree or, failing that, as a recordset probed by name through IDispatch, which yields an array of
 * row objects. Pair arrays, carrier containers and recordsets each add a level that
 * kMaxJsonWriteDepth bounds. Failures return an HRESULT, and most also set `error`; text already
 * appended to `out` stays there. The exported functions at the end are entry points at depth 0 and
 * the COM probes these paths share.
 */
#include "objects/response_json_writer.h"

#include <charconv>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "objects/dispatch_toolkit.h"
#include "runtime/com_ref.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

constexpr char kUnsupportedType[] = "Response.WriteJSON unsupported variant type";
constexpr char kTooDeep[] = "Response.WriteJSON nesting is too deep";

// Records the message and passes the HRESULT through, so a failing path can return fail(...) in
// one statement.
HRESULT fail(std::string& error, const char* text, HRESULT hr) {
  error = text;
  return hr;
}

template <typename T>
void append_integer(std::string& out, T value) {
  // 24 bytes hold any 64-bit integer: at most 20 characters, sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// The process never leaves the "C" locale, so printf's decimal point is ".".
void append_double(std::string& out, const char* format, double value) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, format, value);
  // snprintf returns the length it wanted; when that reaches the buffer size the text was cut to
  // 39 characters, so only what the buffer holds is appended, and a negative return appends
  // nothing.
  if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// The whole BSTR: a NUL inside a JSON text is written as \u0000, not lost.
void append_bstr_json_string(BSTR text, std::string& out) {
  std::string utf8;
  // A null BSTR is written as the empty string "".
  if (text) append_wide_as_utf8(utf8, text, SysStringLen(text));
  append_json_string(utf8, out);
}

// `owned`: the value belongs to the writer (a private copy or a call's
// result), so no script can change it while it is written.
HRESULT write_value(const VARIANT* value, std::string& out, std::string& error, int depth, bool owned);
HRESULT write_pair_array(SAFEARRAY* array, std::string& out, std::string& error, int depth);
HRESULT write_carrier(IOmbrisaJsonValue* carrier, std::string& out, std::string& error, int depth);
HRESULT write_recordset(IDispatch* recordset, std::string& out, std::string& error, int depth);

HRESULT write_object_value(const VARIANT* value, std::string& out, std::string& error, int depth) {
  // A JSON tree is written as it is, before any probing by name could add
  // members to it.
  if (ComRef<IOmbrisaJsonValue> carrier = ComRef<IOmbrisaJsonValue>::adopt(query_json_carrier(value)))
    return write_carrier(carrier.get(), out, error, depth);
  // Any other object is tried as a recordset; query_dispatch returns an owned reference, or null,
  // which write_recordset reports as E_POINTER.
  ComRef<IDispatch> dispatch = ComRef<IDispatch>::adopt(query_dispatch(value));
  HRESULT hr = write_recordset(dispatch.get(), out, error, depth);
  // DISP_E_MEMBERNOTFOUND from write_recordset means the object has no Fields or no Fields.Count,
  // so it is no recordset; it reaches the page as a type mismatch.
  if (hr == DISP_E_MEMBERNOTFOUND)
    return fail(error, "Response.WriteJSON unsupported dispatch value", DISP_E_TYPEMISMATCH);
  return hr;
}

HRESULT write_value(const VARIANT* value, std::string& out, std::string& error, int depth, bool owned) {
  // A null from follow_reference is reported as an unsupported type.
  const VARIANT* v = follow_reference(value);
  if (!v) return fail(error, kUnsupportedType, DISP_E_TYPEMISMATCH);
  if (v != value) owned = false;  // the script's own variable
  if (v->vt & VT_ARRAY) {
    // Only arrays of VARIANT elements, by value or by reference, are accepted; an array typed
    // VT_ARRAY | VT_BSTR fails here.
    if ((v->vt & ~VT_BYREF) != (VT_ARRAY | VT_VARIANT))
      return fail(error, "Response.WriteJSON only supports variant pair arrays", DISP_E_TYPEMISMATCH);
    if (!owned || (v->vt & VT_BYREF)) {
      // One private copy of the whole tree: a value written later may
      // run script (a default value, a recordset member) that changes
      // the script's array, and nested arrays are then read in place.
      _variant_t copy;
      HRESULT hr = VariantCopyInd(&copy, v);
      if (FAILED(hr)) return hr;
      // The elements of the copy belong to the writer, so write_pair_array passes owned down as
      // true; the copy is freed when `copy` leaves scope.
      return write_pair_array(copy.parray, out, error, depth);
    }
    // Already owned and held by value: the array is read in place, with no copy.
    return write_pair_array(v->parray, out, error, depth);
  }
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL:
      out += "null";
      return S_OK;
    case VT_BOOL:
      // Only VARIANT_TRUE writes true; every other value writes false.
      out += v->boolVal == VARIANT_TRUE ? "true" : "false";
      return S_OK;
    case VT_I1:
      append_integer(out, int(v->cVal));
      return S_OK;
    case VT_I2:
      append_integer(out, int(v->iVal));
      return S_OK;
    case VT_I4:
    case VT_INT:
    case VT_I8:
      append_integer(out, int64_t(v->llVal));
      return S_OK;
    case VT_UI1:
      append_integer(out, unsigned(v->bVal));
      return S_OK;
    case VT_UI2:
      append_integer(out, unsigned(v->uiVal));
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      append_integer(out, uint32_t(v->ulVal));
      return S_OK;
    case VT_R4:
      // Nine significant digits let a float read back as the same value, and the 17 used for VT_R8
      // below do the same for a double.
      append_double(out, "%.9g", double(v->fltVal));
      return S_OK;
    case VT_R8:
      append_double(out, "%.17g", v->dblVal);
      return S_OK;
    case VT_BSTR:
      append_bstr_json_string(v->bstrVal, out);
      return S_OK;
    case VT_DATE: {
      std::string text;
      format_json_date(v->date, text);
      // JSON has no date type, so a date goes out as quoted text in the form format_json_date
      // gives.
      append_json_string(text, out);
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return write_object_value(v, out, error, depth);
    default:
      // Types not listed, such as VT_CY, VT_DECIMAL and VT_ERROR, fail with the shared message.
      return fail(error, kUnsupportedType, DISP_E_TYPEMISMATCH);
  }
}

// Element `index` of a one-dimensional VARIANT array the writer owns; null
// when the array does not hold it.
const VARIANT* pair_element(SAFEARRAY* array, long index) {
  long lower = 0, upper = 0;
  // A wrong dimension count, a missing data block or elements that are not VARIANT-sized give null
  // instead of a read through pvData.
  if (SafeArrayGetDim(array) != 1 || !array->pvData || array->cbElements != sizeof(VARIANT)) return nullptr;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return nullptr;
  if (index < lower || index > upper) return nullptr;
  // Offset from the lower bound: with lower 1, index 3 is element 2 of pvData.
  return static_cast<const VARIANT*>(array->pvData) + (index - lower);
}

HRESULT write_pair_array(SAFEARRAY* array, std::string& out, std::string& error, int depth) {
  if (!array) return E_POINTER;
  // Checked before anything is appended, so a too-deep array adds no partial "{".
  if (depth >= kMaxJsonWriteDepth) return fail(error, kTooDeep, E_FAIL);
  if (SafeArrayGetDim(array) != 1)
    return fail(error, "Response.WriteJSON expects a one-dimensional pair array", DISP_E_TYPEMISMATCH);
  long lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return E_FAIL;
  // upper - lower even means an odd element count: bounds 0..2 hold three elements and fail, 0..3
  // hold two pairs. An empty array (upper = lower - 1) passes and is written as {}.
  if (upper >= lower && (upper - lower) % 2 == 0)
    return fail(error, "Response.WriteJSON expects an even number of pair-array elements", DISP_E_EXCEPTION);
  out.push_back('{');
  std::string key_text;
  // Steps two at a time from the lower bound; i is the key and i + 1 its value.
  for (long i = lower; i <= upper - 1; i += 2) {
    const VARIANT* key = pair_element(array, i);
    const VARIANT* value = pair_element(array, i + 1);
    if (!key || !value) return E_FAIL;
    HRESULT hr = S_OK;
    key_text.clear();
    // A string key is read up to its first NUL through wcslen, unlike string values, which keep
    // the whole BSTR; a null BSTR key becomes "" and other key types go through variant_to_utf8.
    if (key->vt == VT_BSTR) {
      if (key->bstrVal) append_wide_as_utf8(key_text, key->bstrVal, std::wcslen(key->bstrVal));
    } else if (FAILED(hr = variant_to_utf8(key, key_text))) {
      return hr;
    }
    if (i != lower) out.push_back(',');
    append_json_string(key_text, out);
    out.push_back(':');
    // Values are elements of an array the writer owns, so owned is true; depth + 1 bounds arrays
    // nested inside.
    if (FAILED(hr = write_value(value, out, error, depth + 1, true))) return hr;
  }
  out.push_back('}');
  return S_OK;
}

HRESULT write_carrier(IOmbrisaJsonValue* carrier, std::string& out, std::string& error, int depth) {
  if (!carrier) return E_POINTER;
  long kind = 0;
  HRESULT hr = carrier->get_Kind(&kind);
  if (FAILED(hr)) return fail(error, "Response.WriteJSON failed to read Ombrisa JSON carrier kind", hr);
  switch (kind) {
    case kOmbrisaJsonNull:
      out += "null";
      return S_OK;
    case kOmbrisaJsonBoolean: {
      VARIANT_BOOL b = VARIANT_FALSE;
      if (FAILED(hr = carrier->get_Boolean(&b)))
        return fail(error, "Response.WriteJSON failed to read Ombrisa JSON carrier boolean", hr);
      out += b == VARIANT_TRUE ? "true" : "false";
      return S_OK;
    }
    case kOmbrisaJsonNumber: {
      _bstr_t text;
      if (FAILED(hr = carrier->get_NumberText(text.GetAddress())))
        return fail(error, "Response.WriteJSON failed to read Ombrisa JSON carrier number", hr);
      // The carrier's number text is appended as given, with no quoting and no reformatting.
      append_wide_as_utf8(out, text.c_str(), std::wcslen(text.c_str()));
      return S_OK;
    }
    case kOmbrisaJsonString: {
      _bstr_t text;
      if (FAILED(hr = carrier->get_String(text.GetAddress())))
        return fail(error, "Response.WriteJSON failed to read Ombrisa JSON carrier string", hr);
      append_bstr_json_string(text.GetBSTR(), out);
      return S_OK;
    }
    case kOmbrisaJsonObject:
    case kOmbrisaJsonArray:
      break;
    default:
      return fail(error, "Response.WriteJSON encountered unsupported Ombrisa JSON carrier kind",
                  DISP_E_TYPEMISMATCH);
  }
  // Scalar kinds return above before this check, so only objects and arrays count toward
  // kMaxJsonWriteDepth.
  if (depth >= kMaxJsonWriteDepth) return fail(error, kTooDeep, E_FAIL);
  const bool object = kind == kOmbrisaJsonObject;
  long count = 0;
  if (FAILED(hr = carrier->get_Count(&count)))
    return fail(error,
                object ? "Response.WriteJSON failed to read Ombrisa JSON carrier member count"
                       : "Response.WriteJSON failed to read Ombrisa JSON carrier array length",
                hr);
  const char* child_error = object ? "Response.WriteJSON failed to read Ombrisa JSON carrier child value"
                                   : "Response.WriteJSON failed to read Ombrisa JSON carrier array element";
  out.push_back(object ? '{' : '[');
  // Carrier members and elements are numbered from 1 to count; a count of 0 or less writes {} or
  // [].
  for (long i = 1; i <= count; ++i) {
    if (i > 1) out.push_back(',');
    if (object) {
      _bstr_t key;
      if (FAILED(hr = carrier->get_Key(i, key.GetAddress())))
        return fail(error, "Response.WriteJSON failed to read Ombrisa JSON carrier key", hr);
      append_bstr_json_string(key.GetBSTR(), out);
      out.push_back(':');
    }
    IOmbrisaJsonValue* raw = nullptr;
    hr = carrier->get_Item(i, &raw);
    // Adopted before the result is tested, so a reference handed back together with a failure code
    // is still released.
    ComRef<IOmbrisaJsonValue> child = ComRef<IOmbrisaJsonValue>::adopt(raw);
    if (FAILED(hr) || !child) return fail(error, child_error, FAILED(hr) ? hr : E_FAIL);
    // Children are carriers as well and are written through this same function at depth + 1.
    if (FAILED(hr = write_carrier(child.get(), out, error, depth + 1))) return hr;
  }
  out.push_back(object ? '}' : ']');
  return S_OK;
}

// GetIDsOfNames for one name; false when the object does not know it.
bool dispid_of(IDispatch* object, const wchar_t* name, DISPID& id) {
  // One name in, one DISPID out, with IID_NULL and LCID 0.
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
}

HRESULT call(IDispatch* object, DISPID id, WORD flags, VARIANT* result, VARIANT* argument = nullptr) {
  // Positional arguments only, with no named ones: this serves property gets and method calls,
  // while a property put needs DISPID_PROPERTYPUT named, as restore_bookmark builds.
  DISPPARAMS params{argument, nullptr, argument ? 1u : 0u, 0};
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

// Reads a property; `known` tells whether the name was found.
HRESULT read_property(IDispatch* object, const wchar_t* name, VARIANT* result, bool* known = nullptr) {
  DISPID id = 0;
  bool found = dispid_of(object, name, id);
  // `known` separates a name the object lacks from a getter that failed; write_recordset needs it
  // for Bookmark.
  if (known) *known = found;
  if (!found) return DISP_E_MEMBERNOTFOUND;
  return call(object, id, DISPATCH_PROPERTYGET, result);
}

// A property that must hold an object; DISP_E_MEMBERNOTFOUND otherwise.
HRESULT read_object_property(IDispatch* object, const wchar_t* name, ComRef<IDispatch>& result) {
  _variant_t value;
  // Any failure, and a value that is no object, reports DISP_E_MEMBERNOTFOUND, so the caller
  // treats the value as no recordset.
  if (FAILED(read_property(object, name, &value))) return DISP_E_MEMBERNOTFOUND;
  result = ComRef<IDispatch>::adopt(query_dispatch(&value));
  return result ? S_OK : DISP_E_MEMBERNOTFOUND;
}

HRESULT field_object(IDispatch* fields, long index, ComRef<IDispatch>& field) {
  _variant_t value;
  HRESULT hr = get_field_by_index(fields, index, &value);
  if (FAILED(hr)) return hr;
  field = ComRef<IDispatch>::adopt(query_dispatch(&value));
  return field ? S_OK : DISP_E_MEMBERNOTFOUND;
}

HRESULT write_rows(IDispatch* recordset, IDispatch* fields, const std::vector<std::string>& names, std::string& out,
                   std::string& error, int depth) {
  out.push_back('[');
  for (bool first = true;; first = false) {
    _variant_t eof, flag;
    // EOF is read again before every row and converted to VT_BOOL; an EOF already true at the
    // start gives [].
    HRESULT hr = read_property(recordset, L"EOF", &eof);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = VariantChangeType(&flag, &eof, 0, VT_BOOL))) return hr;
    if (flag.boolVal == VARIANT_TRUE) break;
    if (!first) out.push_back(',');
    out.push_back('{');
    for (size_t i = 0; i < names.size(); ++i) {
      ComRef<IDispatch> field;
      // Each row fetches its fields again by index and reads Value; field i is keyed by names[i],
      // which write_recordset gathered in the same order.
      if (FAILED(hr = field_object(fields, long(i), field))) return hr;
      _variant_t value;
      if (FAILED(hr = read_property(field.get(), L"Value", &value))) return hr;
      if (i) out.push_back(',');
      append_json_string(names[i], out);
      out.push_back(':');
      // The value is a call result the writer owns, so owned is true.
      if (FAILED(hr = write_value(&value, out, error, depth + 1, true))) return hr;
    }
    out.push_back('}');
    DISPID move_next = 0;
    LPOLESTR move_name[1] = {const_cast<LPOLESTR>(L"MoveNext")};
    // MoveNext is looked up and called after each row; its result is discarded, and a failure ends
    // the write with that HRESULT.
    if (FAILED(hr = recordset->GetIDsOfNames(IID_NULL, move_name, 1, 0, &move_next))) return hr;
    _variant_t ignored;
    if (FAILED(hr = call(recordset, move_next, DISPATCH_METHOD, &ignored))) return hr;
  }
  out.push_back(']');
  return S_OK;
}

HRESULT write_recordset(IDispatch* recordset, std::string& out, std::string& error, int depth) {
  if (!recordset) return E_POINTER;
  ComRef<IDispatch> fields;
  // A missing Fields or Count reports DISP_E_MEMBERNOTFOUND, which write_object_value turns into
  // the unsupported-dispatch message.
  if (FAILED(read_object_property(recordset, L"Fields", fields))) return DISP_E_MEMBERNOTFOUND;
  _variant_t count_value, count;
  if (FAILED(read_property(fields.get(), L"Count", &count_value))) return DISP_E_MEMBERNOTFOUND;
  // The I4 count fixes how many field names are read below; with 0 fields each row is written as
  // {}.
  HRESULT hr = VariantChangeType(&count, &count_value, 0, VT_I4);
  if (FAILED(hr)) return hr;
  // A recordset reached again through one of its own values ends here.
  if (depth >= kMaxJsonWriteDepth) return fail(error, kTooDeep, E_FAIL);
  std::vector<std::string> names;
  for (long i = 0; i < long(count.llVal); ++i) {
    ComRef<IDispatch> field;
    if (FAILED(hr = field_object(fields.get(), i, field))) return hr;
    _variant_t name_value;
    if (FAILED(hr = read_property(field.get(), L"Name", &name_value))) return hr;
    std::string name;
    if (FAILED(hr = variant_to_utf8(&name_value, name))) return hr;
    // Two equal names would give each row object two equal keys, so they fail the write; each new
    // name is compared with all names before it.
    for (const std::string& seen : names)
      if (seen == name)
        return fail(error, ("Response.WriteJSON recordset contains duplicate field name: " + name).c_str(),
                    DISP_E_EXCEPTION);
    names.push_back(std::move(name));
  }
  _variant_t bookmark;
  bool known = false;
  // The position is saved only when the recordset has a readable Bookmark; without one, the rows
  // are written from the current position and it is left at EOF.
  bool have_bookmark = SUCCEEDED(read_property(recordset, L"Bookmark", &bookmark, &known)) && known;
  if (FAILED(hr = write_rows(recordset, fields.get(), names, out, error, depth))) return hr;
  // Restored only after every row is written; when a row fails, the recordset stays where the
  // failure stopped it.
  if (have_bookmark) restore_bookmark(recordset, bookmark);
  return S_OK;
}

}  // namespace

HRESULT write_json_value(const VARIANT* value, std::string& out, std::string& error) {
  // The top value is the caller's, so it starts unowned, and a pair array at the top is copied
  // before it is read.
  return write_value(value, out, error, 0, false);
}

void append_json_string(const std::string& text, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(char(c));
        }
    }
  }
  out.push_back('"');
}

void format_json_date(double date, std::string& out) {
  SYSTEMTIME st{};
  VariantTimeToSystemTime(date, &st);
  char buf[48];
  // Whole seconds only, with no fraction and no zone suffix.
  int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(st.wYear), unsigned(st.wMonth),
                        unsigned(st.wDay), unsigned(st.wHour), unsigned(st.wMinute), unsigned(st.wSecond));
  // A negative snprintf return leaves `out` empty.
  out.assign(buf, n > 0 ? size_t(n) : 0);
}

HRESULT write_json_pair_array(SAFEARRAY* array, std::string& out, std::string& error) {
  return write_pair_array(array, out, error, 0);
}

IOmbrisaJsonValue* query_json_carrier(const VARIANT* value) {
  const VARIANT* v = follow_reference(value);
  // Only a non-null object reference qualifies; the interface that QueryInterface returns carries
  // its own reference, which the caller releases.
  if (!v || (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) || !v->punkVal) return nullptr;
  void* carrier = nullptr;
  if (FAILED(v->punkVal->QueryInterface(IID_IOmbrisaJsonValue, &carrier))) return nullptr;
  return static_cast<IOmbrisaJsonValue*>(carrier);
}

HRESULT write_json_carrier(IOmbrisaJsonValue* carrier, std::string& out, std::string& error) {
  return write_carrier(carrier, out, error, 0);
}

IDispatch* query_dispatch(const VARIANT* value) {
  const VARIANT* v = follow_reference(value);
  if (!v) return nullptr;
  // The AddRef makes both branches return a reference the caller owns, as ComRef::adopt expects.
  if (v->vt == VT_DISPATCH && v->pdispVal) {
    v->pdispVal->AddRef();
    return v->pdispVal;
  }
  if (v->vt == VT_UNKNOWN && v->punkVal) {
    void* dispatch = nullptr;
    if (FAILED(v->punkVal->QueryInterface(IID_IDispatch, &dispatch))) return nullptr;
    return static_cast<IDispatch*>(dispatch);
  }
  return nullptr;
}

HRESULT write_json_recordset(IDispatch* recordset, std::string& out, std::string& error) {
  return write_recordset(recordset, out, error, 0);
}

HRESULT get_field_by_index(IDispatch* fields, long index, VARIANT* field) {
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.llVal = index;
  // First tries the default member as a property get with the index, as Fields(i) does; on failure
  // the result is cleared and the named Item member is tried as a method or property get.
  HRESULT hr = call(fields, DISPID_VALUE, DISPATCH_PROPERTYGET, field, &argument);
  if (SUCCEEDED(hr)) return hr;
  VariantClear(field);
  DISPID item = 0;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(L"Item")};
  if (FAILED(hr = fields->GetIDsOfNames(IID_NULL, names, 1, 0, &item))) return hr;
  return call(fields, item, DISPATCH_METHOD | DISPATCH_PROPERTYGET, field, &argument);
}

void restore_bookmark(IDispatch* recordset, const VARIANT& bookmark) {
  DISPID id = 0;
  if (!dispid_of(recordset, L"Bookmark", id)) return;
  _variant_t copy;
  if (FAILED(VariantCopy(&copy, &bookmark))) return;
  DISPID named = DISPID_PROPERTYPUT;
  // A property put must name its one argument DISPID_PROPERTYPUT; the call is given its own copy
  // of the bookmark.
  DISPPARAMS params{&copy, &named, 1, 1};
  // The result is ignored: the rows are already written.
  recordset->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

}  // namespace ombrisa
