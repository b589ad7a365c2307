/*
 * Presents parsed form data to scripts as a chain of objects. The collection for Request.FormData
 * gives a part list per name, a list gives part objects, and a part opens a read-only byte stream
 * over its content. Every object answers scripts through Invoke with fixed DISPIDs. Many typed
 * interface methods build a DISPPARAMS and call the object's own Invoke through self_invoke, so
 * both paths apply the same checks. request_form_data triggers the one-time parse and hands out
 * either the collection or, given a key, a part list.
 */
#include "objects/multipart_form_data_dispatch.h"

#include <algorithm>
#include <cstring>

namespace ombrisa {

namespace {

constexpr const char* kStreamSource = "Ombrisa.FormDataStream";

// True for a method call or a property get, the two ways scripts read members.
bool reads(WORD flags) { return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0; }

std::string_view bytes_view(const SharedBytes& data) {
  return data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size()) : std::string_view();
}

// A null BSTR from the conversion is reported as out of memory.
HRESULT out_bstr(BSTR* out, std::string_view utf8) {
  if (!out) return E_POINTER;
  *out = bstr_from_utf8(utf8);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A VT_UI1 array holding `n` bytes from `from`.
HRESULT make_byte_array(const uint8_t* from, int64_t n, VARIANT* result) {
  SAFEARRAYBOUND bound{static_cast<uint32_t>(n), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  const HRESULT hr = SafeArrayAccessData(array, &data);
  // The array is destroyed when the lock fails so it is not leaked, and result is only cleared and
  // replaced once the bytes are in place.
  if (FAILED(hr) || !data) {
    SafeArrayDestroy(array);
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The n > 0 check lets a closed or exhausted stream pass a null source with n of 0.
  if (n > 0) std::memcpy(data, from, static_cast<size_t>(n));
  SafeArrayUnaccessData(array);
  VariantClear(result);
  result->vt = VT_ARRAY | VT_UI1;
  result->parray = array;
  return S_OK;
}

// The first argument as a number (references followed).
HRESULT first_number(const ScriptArgs& args, int64_t& out) {
  const VARIANT* v = nullptr;
  HRESULT hr = args.first(v);
  return FAILED(hr) ? hr : variant_to_int64(v, out);
}

// Invokes `object` as the typed members do: at most one argument, no
// EXCEPINFO.
HRESULT self_invoke(IDispatch* object, DISPID id, WORD flags, VARIANT* argument, VARIANT* result) {
  // Automation requires a property put to carry its value as the single named argument
  // DISPID_PROPERTYPUT, so put_Position passes the same check as a script assignment does.
  DISPPARAMS params{argument, nullptr, argument ? 1u : 0u, 0};
  DISPID named = DISPID_PROPERTYPUT;
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

// A typed number getter over the object's own property.
HRESULT number_property(IDispatch* object, DISPID id, long* out) {
  if (!out) return E_POINTER;
  _variant_t v;
  const HRESULT hr = self_invoke(object, id, DISPATCH_PROPERTYGET, nullptr, &v);
  // Copies the number from the variant the object's own Invoke produced; on failure *out is left
  // as it was.
  if (SUCCEEDED(hr)) *out = v.llVal;
  return hr;
}

// A typed getter: the VARIANT result of `Invoke` handed out as an interface.
template <class I>
HRESULT typed_item(IDispatch* self, VARIANT key, const GUID& iid, I** out, bool missing_is_false) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Going through DISPID_VALUE means the typed getter sees exactly what a script's Item would see;
  // QueryInterface adds the caller's reference, and the _variant_t releases Invoke's result on
  // return.
  _variant_t result;
  HRESULT hr = self_invoke(self, DISPID_VALUE, DISPATCH_PROPERTYGET, &key, &result);
  if (FAILED(hr)) return hr;
  // A non-object result means a missing item: the part list reports S_FALSE with *out null, and
  // the collection reports E_NOINTERFACE.
  if (result.vt != VT_DISPATCH || !result.pdispVal) return missing_is_false ? S_FALSE : E_NOINTERFACE;
  return result.pdispVal->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

// ---- Item keys ---------------------------------------------------------------

HRESULT form_data_key(const VARIANT* argument, const std::vector<std::string>& names, std::string& key) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(argument, v);
  if (FAILED(hr)) return hr;
  // Strings, including those passed by reference, are always names, so Item("2") looks up a field
  // called 2. Numbers are 1-based positions in names: with names a and b, Item(2) means b. An
  // out-of-range position gives the empty key, which matches no part because the parser rejects
  // empty names. Other types are read as text.
  if ((v->vt & ~VT_BYREF) == VT_BSTR) return variant_to_utf8(v, key);
  int64_t index = 0;
  if (SUCCEEDED(variant_to_int64(v, index))) {
    key = index >= 1 && static_cast<uint64_t>(index) <= names.size() ? names[static_cast<size_t>(index - 1)]
                                                                     : std::string();
    return S_OK;
  }
  return variant_to_utf8(v, key);
}

HRESULT form_data_parts_for_key(const MultipartFormData& data, const VARIANT* argument, VARIANT* result) {
  std::string key;
  HRESULT hr = form_data_key(argument, data.names, key);
  if (FAILED(hr)) return hr;
  // The result is always a part list, empty when the key matches nothing, and never Empty.
  auto* list = new (std::nothrow) MultipartFormDataPartListDispatch(data.parts_named(key));
  if (!list) return E_OUTOFMEMORY;
  set_dispatch(result, list);
  return S_OK;
}

// ---- Collection ----------------------------------------------------------------

HRESULT MultipartFormDataCollectionDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                    VARIANT* result, EXCEPINFO*, UINT*) {
  return com_guard([&] { return invoke(id, flags, params, result); });
}

HRESULT MultipartFormDataCollectionDispatch::invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  // The collection's members: 2 is Count of distinct names, 3 is Key (1-based, an empty string
  // when out of range) and DISPID_VALUE is Item; all need a result to write to.
  if (!reads(flags) || !result) return DISP_E_MEMBERNOTFOUND;
  const ScriptArgs args(params);
  switch (id) {
    case 2:
      set_i4(result, static_cast<int64_t>(data_.names.size()));
      return S_OK;
    case 3: {
      if (FAILED(args.require(1))) return DISP_E_BADPARAMCOUNT;
      int64_t index = 0;
      HRESULT hr = first_number(args, index);
      if (FAILED(hr)) return hr;
      const bool inside = index >= 1 && static_cast<uint64_t>(index) <= data_.names.size();
      return set_bstr(result, inside ? std::string_view(data_.names[static_cast<size_t>(index - 1)]) : "");
    }
    case DISPID_VALUE:
      if (FAILED(args.require(1))) return DISP_E_BADPARAMCOUNT;
      return form_data_parts_for_key(data_, args.raw_first(), result);
    default:
      return DISP_E_BADPARAMCOUNT;
  }
}

HRESULT MultipartFormDataCollectionDispatch::get_Item(VARIANT key, IOmbrisaFormDataPartList** parts) {
  return com_guard([&] { return typed_item(this, key, IID_IOmbrisaFormDataPartList, parts, false); });
}

HRESULT MultipartFormDataCollectionDispatch::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int32_t>(data_.names.size());
  return S_OK;
}

HRESULT MultipartFormDataCollectionDispatch::get_Key(VARIANT index, VARIANT* name) {
  if (!name) return E_POINTER;
  // Key is served through the object's own Invoke as DISPID 3, so the typed and script paths share
  // the range rule.
  return com_guard([&] { return self_invoke(this, 3, DISPATCH_PROPERTYGET, &index, name); });
}

// ---- Part list -------------------------------------------------------------------

HRESULT MultipartFormDataPartListDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                  VARIANT* result, EXCEPINFO*, UINT*) {
  return com_guard([&] { return invoke(id, flags, params, result); });
}

HRESULT MultipartFormDataPartListDispatch::invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (!reads(flags) || !result) return DISP_E_MEMBERNOTFOUND;
  const ScriptArgs args(params);
  // Member 2 is the Count of parts under this name; DISPID_VALUE takes a 1-based position.
  if (id == 2) {
    set_i4(result, static_cast<int64_t>(parts_.size()));
    return S_OK;
  }
  if (id != DISPID_VALUE || !args.given()) return DISP_E_BADPARAMCOUNT;
  int64_t position = 0;
  HRESULT hr = first_number(args, position);
  if (FAILED(hr)) return hr;
  // An out-of-range position yields Empty rather than an error, which typed_item turns into
  // S_FALSE.
  if (position < 1 || static_cast<uint64_t>(position) > parts_.size()) {
    set_empty(result);
    return S_OK;
  }
  // Each access builds a new part object over the stored part, so two reads of Item(1) give two
  // distinct objects.
  auto* part = new (std::nothrow) MultipartFormDataPartDispatch(parts_[static_cast<size_t>(position - 1)]);
  if (!part) return E_OUTOFMEMORY;
  set_dispatch(result, part);
  return S_OK;
}

HRESULT MultipartFormDataPartListDispatch::get_Item(VARIANT index, IOmbrisaFormDataPart** part) {
  return com_guard([&] { return typed_item(this, index, IID_IOmbrisaFormDataPart, part, true); });
}

HRESULT MultipartFormDataPartListDispatch::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int32_t>(parts_.size());
  return S_OK;
}

// ---- Part --------------------------------------------------------------------------

HRESULT MultipartFormDataPartDispatch::value(VARIANT* result) const {
  // A file part has no text value: scripts read it through OpenStream or its Length.
  if (part_.is_file) {
    set_empty(result);
    return S_OK;
  }
  // The text ends at the first NUL byte; Length still counts every byte.
  const std::string_view bytes = bytes_view(part_.data);
  return set_bstr(result, bytes.substr(0, bytes.find('\0')));
}

HRESULT MultipartFormDataPartDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                              VARIANT* result, EXCEPINFO*, UINT*) {
  return com_guard([&]() -> HRESULT {
    if (!result) return E_POINTER;
    const ScriptArgs args(params);
    // Property gets take no arguments. The DISPIDs are 1 Name, 2 IsFile, 3 Value, 4 FileName, 5
    // ContentType and 6 Length; puts and unknown ids other than 7 fall through to
    // DISP_E_MEMBERNOTFOUND.
    if ((flags & DISPATCH_PROPERTYGET) && args.given()) return DISP_E_BADPARAMCOUNT;
    if (flags & DISPATCH_PROPERTYGET) {
      switch (id) {
        case 1:
          return set_bstr(result, part_.name);
        case 2:
          set_bool(result, part_.is_file);
          return S_OK;
        case 3:
          return value(result);
        case 4:
          return set_bstr(result, part_.file_name);
        case 5:
          return set_bstr(result, part_.content_type);
        case 6:
          set_i4(result, static_cast<int64_t>(part_.size()));
          return S_OK;
        default:
          break;
      }
    }
    // Member 7, OpenStream, answers a method call or a get, and each call yields a new stream with
    // its own position over the part's bytes.
    if (id == 7 && reads(flags)) {
      if (args.given()) return DISP_E_BADPARAMCOUNT;
      auto* stream = new (std::nothrow) MultipartFormDataStreamDispatch(part_.data);
      if (!stream) return E_OUTOFMEMORY;
      set_dispatch(result, stream);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  });
}

HRESULT MultipartFormDataPartDispatch::get_Name(BSTR* name) { return out_bstr(name, part_.name); }

HRESULT MultipartFormDataPartDispatch::get_IsFile(VARIANT_BOOL* is_file) {
  if (!is_file) return E_POINTER;
  *is_file = part_.is_file ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MultipartFormDataPartDispatch::get_Value(VARIANT* result) {
  if (!result) return E_POINTER;
  return com_guard([&] { return value(result); });
}

HRESULT MultipartFormDataPartDispatch::get_FileName(BSTR* file_name) { return out_bstr(file_name, part_.file_name); }

HRESULT MultipartFormDataPartDispatch::get_ContentType(BSTR* content_type) {
  return out_bstr(content_type, part_.content_type);
}

HRESULT MultipartFormDataPartDispatch::get_Length(long* length) {
  if (!length) return E_POINTER;
  *length = static_cast<long>(part_.size());
  return S_OK;
}

HRESULT MultipartFormDataPartDispatch::OpenStream(IOmbrisaFormDataStream** stream) {
  if (!stream) return E_POINTER;
  *stream = new (std::nothrow) MultipartFormDataStreamDispatch(part_.data);
  return *stream ? S_OK : E_OUTOFMEMORY;
}

// ---- Stream --------------------------------------------------------------------------

HRESULT MultipartFormDataStreamDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                                VARIANT* result, EXCEPINFO* excep, UINT*) {
  return com_guard([&] { return invoke(id, flags, params, result, excep); });
}

HRESULT MultipartFormDataStreamDispatch::read(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  const ScriptArgs args(params);
  if (!args.given() || !result) return DISP_E_BADPARAMCOUNT;
  // After Close every Read returns an empty array, even if Position was set again.
  if (closed_) return make_byte_array(nullptr, 0, result);
  int64_t count = 0;
  HRESULT hr = first_number(args, count);
  if (FAILED(hr)) return hr;
  if (count < 0) return raise_exception(excep, kStreamSource, "FormDataStream.Read: negative count is invalid.");
  // Reads stop at the end: with 10 bytes at position 8, Read(5) returns 2 bytes and leaves
  // position at 10, so EOS becomes true.
  const int64_t left = position_ >= size() ? 0 : size() - position_;
  const int64_t n = std::min(count, left);
  hr = make_byte_array(data_ ? data_->data() + position_ : nullptr, n, result);
  // The position moves only when the array was built, so a failed allocation loses no bytes.
  if (SUCCEEDED(hr)) position_ += n;
  return hr;
}

HRESULT MultipartFormDataStreamDispatch::invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                                EXCEPINFO* excep) {
  const bool get = flags & DISPATCH_PROPERTYGET;
  switch (id) {
    case 1:
      if (reads(flags)) return read(params, result, excep);
      break;
    case 2:
      if (get) {
        if (!result) return E_POINTER;
        set_i4(result, position_);
        return S_OK;
      }
      if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        const ScriptArgs args(params);
        if (!args.given()) return DISP_E_BADPARAMCOUNT;
        int64_t position = 0;
        HRESULT hr = first_number(args, position);
        if (FAILED(hr)) return hr;
        if (position < 0)
          return raise_exception(excep, kStreamSource, "FormDataStream.Position: negative position is invalid.");
        // Assignments past the end are clamped: on 10 bytes, Position = 25 sets 10; a negative
        // value raises an error instead.
        position_ = std::min(position, size());
        return S_OK;
      }
      break;
    case 3:
      if (get) {
        if (!result) return E_POINTER;
        set_i4(result, size());
        return S_OK;
      }
      break;
    case 4:
      if (get) {
        if (!result) return E_POINTER;
        set_bool(result, position_ >= size());
        return S_OK;
      }
      break;
    case 5:
      // Close is a method only; moving the position to the end makes EOS report true.
      if (flags & DISPATCH_METHOD) {
        closed_ = true;
        position_ = size();
        return S_OK;
      }
      break;
    default:
      break;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// The typed Read wraps the count in a VARIANT and runs the script path, so its checks and clamping
// apply.
HRESULT MultipartFormDataStreamDispatch::Read(long count, VARIANT* bytes) {
  if (!bytes) return E_POINTER;
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.llVal = count;
  return self_invoke(this, 1, DISPATCH_METHOD, &argument, bytes);
}

HRESULT MultipartFormDataStreamDispatch::get_Position(long* position) { return number_property(this, 2, position); }

HRESULT MultipartFormDataStreamDispatch::put_Position(long position) {
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.llVal = position;
  return self_invoke(this, 2, DISPATCH_PROPERTYPUT, &argument, nullptr);
}

HRESULT MultipartFormDataStreamDispatch::get_Length(long* length) { return number_property(this, 3, length); }

HRESULT MultipartFormDataStreamDispatch::get_EOS(VARIANT_BOOL* eos) {
  if (!eos) return E_POINTER;
  _variant_t v;
  const HRESULT hr = self_invoke(this, 4, DISPATCH_PROPERTYGET, nullptr, &v);
  if (SUCCEEDED(hr)) *eos = v.boolVal;
  return hr;
}

HRESULT MultipartFormDataStreamDispatch::Close() { return self_invoke(this, 5, DISPATCH_METHOD, nullptr, nullptr); }

// ---- Request.FormData ------------------------------------------------------------------

HRESULT request_form_data(MultipartRequestState& state, std::string_view method, std::string_view content_type,
                          std::string_view body, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (!result) return DISP_E_MEMBERNOTFOUND;
  // The body is parsed on the first access only; a failed parse raises its stored text on this and
  // every later access.
  if (!state.ensure_parsed(method, content_type, body))
    return raise_exception(excep, "Ombrisa.Request", state.multipart_error);
  const ScriptArgs args(params);
  // With an argument, FormData(key) is the same as FormData.Item(key); without one, it returns a
  // collection, which is empty when the request is not a multipart POST.
  if (args.given()) return form_data_parts_for_key(state.multipart, args.raw_first(), result);
  auto* collection = new (std::nothrow) MultipartFormDataCollectionDispatch(state.multipart);
  if (!collection) return E_OUTOFMEMORY;
  set_dispatch(result, collection);
  return S_OK;
}

}  // namespace ombrisa
