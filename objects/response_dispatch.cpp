#include "objects/response_dispatch.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>

#include "objects/collection_adapters.h"
#include "objects/response_cookies_dispatch.h"
#include "objects/response_headers_dispatch.h"
#include "objects/response_json_writer.h"
#include "httpserv/field_chars.h"
#include "objects/status_text.h"
#include "runtime/com_ref.h"
#include "runtime/error_pages.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

constexpr DispatchName kNames[] = {
    {"Write", ResponseDispatch::kWrite},
    {"Status", ResponseDispatch::kStatus},
    {"End", ResponseDispatch::kEnd},
    {"ContentType", ResponseDispatch::kContentType},
    {"Committed", ResponseDispatch::kCommitted},
    {"Buffer", ResponseDispatch::kBuffer},
    {"Flush", ResponseDispatch::kFlush},
    {"Clear", ResponseDispatch::kClear},
    {"Headers", ResponseDispatch::kHeaders},
    {"AddHeader", ResponseDispatch::kAddHeader},
    {"Cookies", ResponseDispatch::kCookies},
    {"Redirect", ResponseDispatch::kRedirect},
    {"Charset", ResponseDispatch::kCharset},
    {"WriteBlock", ResponseDispatch::kWriteBlock},
    {"CodePage", ResponseDispatch::kCodePage},
    {"WriteJSON", ResponseDispatch::kWriteJson},
    {"CacheControl", ResponseDispatch::kCacheControl},
    {"ExpiresAbsolute", ResponseDispatch::kExpiresAbsolute},
    {"RedirectExternal", ResponseDispatch::kRedirectExternal},
    {"Expires", ResponseDispatch::kExpires},
    {"IsClientConnected", ResponseDispatch::kIsClientConnected},
    {"BinaryWrite", ResponseDispatch::kBinaryWrite},
    {"LCID", ResponseDispatch::kLcid},
};

constexpr char kSource[] = "Ombrisa.Response";
constexpr char kJsonContentType[] = "application/json; charset=utf-8";

ResponseDispatch::TypedAdapterFactory g_typed_adapter_factory = nullptr;

using kel::arg_count;
using kel::is_put;
bool get_call(WORD flags) { return flags & DISPATCH_PROPERTYGET; }
bool method_call(WORD flags) { return flags & DISPATCH_METHOD; }

// rgvarg[index] as text; references followed.
HRESULT arg_text(DISPPARAMS* params, UINT index, std::string& out) {
  return variant_to_utf8(&params->rgvarg[index], out);
}

HRESULT arg_change_type(DISPPARAMS* params, UINT index, VARTYPE type, _variant_t& out) {
  const VARIANT* value = nullptr;
  HRESULT hr = ScriptArgs::value_of(&params->rgvarg[index], value);
  if (FAILED(hr)) return hr;
  return VariantChangeType(&out, value, 0, type);
}

ResponseCookieBinding cookie_binding(const ResponseRunData& data, const RunBinding& run) {
  ResponseCookieBinding b;
  b.cookies = data.cookies ? &data.cookies->cookies : nullptr;
  b.order = data.cookies ? &data.cookies->order : nullptr;
  b.output_enabled = data.output_enabled;
  b.committed = data.committed;
  b.run = run;
  return b;
}

// An ASPError holding no error has no default value to write.
bool is_empty_asp_error(IDispatch* object) {
  IASPError* error = nullptr;
  if (FAILED(object->QueryInterface(IID_IASPError, reinterpret_cast<void**>(&error))) || !error) return false;
  long number = 0;
  _bstr_t description, asp_description, source;
  bool empty = SUCCEEDED(error->get_Number(&number)) &&
               SUCCEEDED(error->get_Description(description.GetAddress())) &&
               SUCCEEDED(error->get_ASPDescription(asp_description.GetAddress())) &&
               SUCCEEDED(error->get_Source(source.GetAddress())) && number == 0 && description.length() == 0 &&
               asp_description.length() == 0 && source.length() == 0;
  error->Release();
  return empty;
}

// Types whose copy owns nothing: converting the value itself to text is
// converting a copy of it.
bool is_plain_scalar(VARTYPE type) {
  switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_R8:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI1:
      return true;
    default:
      return false;
  }
}

// Appends a text as the bytes of the response's code page: UTF-8 (the usual
// case, without a conversion) or another code page through its converter.
void append_in_code_page(uint32_t code_page, const wchar_t* text, size_t length, std::string& out) {
  if (code_page == kCodePageUtf8)
    append_wide_as_utf8_lossy(out, text, length);
  else
    append_wide_in_code_page(code_page, text, length, out);
}

// The writer's text of a value that is not an object: every character of a
// text (see append_wide_as_utf8_lossy), anything else converted to text first.
HRESULT append_write_text(const VARIANT* value, std::string& out, uint32_t code_page = kCodePageUtf8) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(value, v);
  if (FAILED(hr)) return hr;
  if (v->vt == VT_BSTR) {
    if (v->bstrVal) append_in_code_page(code_page, v->bstrVal, kel::text_length(v->bstrVal), out);
    return S_OK;
  }
  // A whole number's digits are its UTF-8 bytes: no text to make for them.
  if ((v->vt == VT_I4 || v->vt == VT_I8 || v->vt == VT_I2) && code_page == kCodePageUtf8) {
    char digits[24];
    const int64_t number = v->vt == VT_I2 ? int64_t(v->iVal) : int64_t(v->llVal);
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
    return S_OK;
  }
  _variant_t text;
  hr = VariantChangeType(&text, v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  if (text.bstrVal) append_in_code_page(code_page, text.bstrVal, kel::text_length(text.bstrVal), out);
  return S_OK;
}

// Whether the client still holds its connection: a peek that reads nothing
// (its side closed) or fails for good says it left. -1 (no connection, as in
// a global event) counts as connected.
bool connection_open(int socket) {
  if (socket < 0) return true;
  char byte;
  const ssize_t n = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

// The bytes BinaryWrite writes for a value: a byte array's, or each
// character of a text as one byte; Empty and Null write none.
HRESULT bytes_to_write(const VARIANT* argument, std::string& out) {
  const VARIANT* value = follow_reference(argument);
  if (!value) return DISP_E_TYPEMISMATCH;
  if (value->vt == VT_EMPTY || value->vt == VT_NULL) return S_OK;
  if (value->vt == VT_BSTR) {
    const size_t n = kel::text_length(value->bstrVal);
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const wchar_t c = value->bstrVal[i];
      if (c < 0 || c > 255) return E_INVALIDARG;
      out[i] = static_cast<char>(c);
    }
    return S_OK;
  }
  SAFEARRAY* array = value->vt == (VT_ARRAY | VT_UI1)                                ? value->parray
                     : value->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && value->pparray ? *value->pparray
                                                                                     : nullptr;
  if (!array) return DISP_E_TYPEMISMATCH;
  size_t count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  if (array->cDims == 0) count = 0;
  if (count == 0) return S_OK;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) return hr;
  out.assign(static_cast<const char*>(data), count);
  SafeArrayUnaccessData(array);
  return S_OK;
}

}  // namespace

HRESULT variant_to_write_text(const VARIANT* value, std::string& out) {
  const VARIANT* v = follow_reference(value);
  if (!v) return DISP_E_TYPEMISMATCH;
  _variant_t copy;
  HRESULT hr = VariantCopy(&copy, v);
  if (FAILED(hr)) return hr;
  ComRef<IDispatch> object;
  if (copy.vt == VT_DISPATCH && copy.pdispVal) {
    object = ComRef<IDispatch>(copy.pdispVal);
  } else if (copy.vt == VT_UNKNOWN && copy.punkVal) {
    void* dispatch = nullptr;
    if (FAILED(hr = copy.punkVal->QueryInterface(IID_IDispatch, &dispatch))) return hr;
    object = ComRef<IDispatch>::adopt(static_cast<IDispatch*>(dispatch));
  }
  out.clear();
  if (!object) return append_write_text(&copy, out);
  if (is_empty_asp_error(object.get())) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  _variant_t result;
  hr = object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  return append_write_text(&result, out);
}

// ---- Construction and binding ----------------------------------------------

ResponseDispatch::ResponseDispatch(const ResponseRunData& data, StopScript stop_script,
                                   ResponseErrorFlags* error_flags, const std::weak_ptr<int>& run_token)
    : data_(data), stop_script_(std::move(stop_script)), error_flags_(error_flags) {
  binding_.bind(run_token);
  headers_object_ = new ResponseHeadersDispatch(data.headers, data.output_enabled, data.committed, binding_);
  try {
    cookies_object_ = new ResponseCookiesDispatch(cookie_binding(data, binding_));
  } catch (...) {
    headers_object_->Release();
    throw;
  }
}

ResponseDispatch::~ResponseDispatch() {
  if (headers_object_) headers_object_->Release();
  if (cookies_object_) cookies_object_->Release();
}

void rebind_response_dispatch(ResponseDispatch* response, const ResponseRunData& data, StopScript stop_script,
                              ResponseErrorFlags* error_flags, const std::weak_ptr<int>& run_token) {
  if (!response) return;
  response->data_ = data;
  response->stop_script_ = std::move(stop_script);
  response->error_flags_ = error_flags;
  response->end_called_ = false;
  response->bind_run(run_token);
}

void ResponseDispatch::share_binding() noexcept {
  if (headers_object_) headers_object_->rebind(data_.headers, data_.output_enabled, data_.committed, binding_);
  if (cookies_object_) cookies_object_->rebind(cookie_binding(data_, binding_));
}

void ResponseDispatch::bind_run(const std::weak_ptr<int>& run_token) noexcept {
  binding_.bind(run_token);
  share_binding();
}

void ResponseDispatch::unbind_run() noexcept {
  binding_.unbind();
  share_binding();
}

void ResponseDispatch::set_typed_adapter_factory(TypedAdapterFactory factory) { g_typed_adapter_factory = factory; }

// ---- IUnknown and IDispatch --------------------------------------------------

HRESULT ResponseDispatch::QueryInterface(REFIID riid, void** ppv) {
  HRESULT hr = query_self(riid, ppv);
  if (hr != E_NOINTERFACE || !g_typed_adapter_factory) return hr;
  return com_guard([&] { return g_typed_adapter_factory(this, riid, ppv); });
}

HRESULT ResponseDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!binding_.usable()) return E_UNEXPECTED;
  return ids_from_table(kNames, names, count, ids);
}

HRESULT ResponseDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excep, UINT*) {
  return com_guard([&] { return invoke_checked(id, flags, params, result, excep); });
}

HRESULT ResponseDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                        EXCEPINFO* excep) {
  switch (id) {
    case kWrite:
      return do_write(flags, params, excep);
    case kStatus:
      return do_status(flags, params, result, excep);
    case kEnd:
      return do_end(flags);
    case kContentType:
      return do_content_type(flags, params, result, excep);
    case kCommitted:
      return do_committed(flags, result);
    case kBuffer:
      return do_buffer(flags, params, result, excep);
    case kFlush:
      return do_flush(flags, excep);
    case kClear:
      return do_clear(flags, excep);
    case kHeaders:
      return do_headers(flags, params, result, excep);
    case kAddHeader:
      return do_add_header(flags, params, excep);
    case kCookies:
      return do_cookies(flags, params, result, excep);
    case kRedirect:
      return do_redirect(flags, params, excep, RedirectMode::local);
    case kCharset:
      return do_charset(flags, params, result, excep);
    case kWriteBlock:
      return do_write_block(flags, params);
    case kCodePage:
      return do_code_page(flags, params, result, excep);
    case kWriteJson:
      return do_write_json(flags, params, excep);
    case kCacheControl:
      return do_cache_control(flags, params, result, excep);
    case kExpiresAbsolute:
      return do_expires_absolute(flags, params, result, excep);
    case kRedirectExternal:
      return do_redirect(flags, params, excep, RedirectMode::external);
    case kExpires:
      return do_expires(flags, params, result, excep);
    case kIsClientConnected:
      return do_is_client_connected(flags, result);
    case kBinaryWrite:
      return do_binary_write(flags, params);
    case kLcid:
      return do_lcid(flags, params, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---- Errors and state ----------------------------------------------------------

HRESULT ResponseDispatch::raise_committed(EXCEPINFO* excep, const char* member) {
  if (error_flags_) {
    error_flags_->raised = 1;
    error_flags_->commit_state = 1;
  }
  return raise_exception(excep, kSource,
                         std::string("Cannot modify ") + member + " after response has been committed", E_FAIL);
}

void ResponseDispatch::end_response() {
  if (data_.ended) *data_.ended = true;
  if (end_called_) return;
  end_called_ = true;
  if (stop_script_) stop_script_();
}

// ---- Members ---------------------------------------------------------------------

HRESULT ResponseDispatch::do_write(WORD flags, DISPPARAMS* params, EXCEPINFO* excep) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  // One text: a second argument would otherwise be the one written.
  if (arg_count(params) != 1 || !data_.body) return DISP_E_BADPARAMCOUNT;
  if (has_ended() || ignored()) return S_OK;
  const VARIANT* value = follow_reference(&params->rgvarg[0]);
  if (!value) return DISP_E_TYPEMISMATCH;
  // Text (every character of it), numbers, dates and the like (nothing to
  // copy first) go straight into the body, without an intermediate string,
  // as the bytes of the code page in force now.
  const uint32_t code_page = write_code_page();
  if (value->vt == VT_BSTR || is_plain_scalar(value->vt)) return append_write_text(value, *data_.body, code_page);
  std::string text;
  HRESULT hr = variant_to_write_text(value, text);
  if (hr == DISP_E_MEMBERNOTFOUND && (value->vt == VT_DISPATCH || value->vt == VT_UNKNOWN)) {
    if (error_flags_) error_flags_->raised = 1;
    return raise_exception(excep, "Ombrisa 0185",
                           "006~Ombrisa 0185~No default property~The object has no default property.",
                           DISP_E_MEMBERNOTFOUND);
  }
  if (FAILED(hr)) return hr;
  append_utf8_in_code_page(code_page, text, *data_.body);
  return S_OK;
}

namespace {

// The pieces of a written join (a table row: tags and cells of a few
// characters) written straight into `bytes` (room for `room`), one byte a
// character: their bytes, when every character is ASCII other than NUL and
// they fit; 0, with nothing promised of `bytes`, otherwise (the caller then
// converts the join as it converts any text). Checked once at the end: a
// row that is all ASCII pays no test per piece.
size_t put_ascii_pieces(const BSTR* texts, UINT count, char* bytes, size_t room) {
  size_t at = 0;
  uint32_t odd = 0;  // any character of a short piece outside 1..0x7F
#if defined(__SSE2__)
  // Only the low eight bytes of a step count.
  __m128i refused = _mm_setzero_si128();
#endif
  for (UINT k = 0; k < count; ++k) {
    const wchar_t* from = texts[k];
    const size_t n = kel::text_length(texts[k]);
    if (n > room - at) return 0;
    char* to = bytes + at;
    at += n;
#if defined(__SSE2__)
    // Eight or four characters a step, the last step the ones that end the
    // piece (some written twice, alike).
    const auto eight = [&](size_t c) {
      const __m128i packed = pack_eight_ascii(from + c);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to + c), packed);
      refused = _mm_or_si128(refused, refused_ascii(packed));
    };
    const auto four = [&](size_t c) {
      const __m128i packed = pack_four_ascii(from + c);
      const int chars = _mm_cvtsi128_si32(packed);
      std::memcpy(to + c, &chars, 4);
      refused = _mm_or_si128(refused, refused_ascii(packed));
    };
    if (n >= 8) {
      for (size_t c = 0; c + 8 < n; c += 8) eight(c);
      eight(n - 8);
      continue;
    }
    if (n >= 4) {
      four(0);
      four(n - 4);
      continue;
    }
#endif
    for (size_t c = 0; c < n; ++c) {
      odd |= uint32_t(from[c]) - 1 >= 0x7F;
      to[c] = char(from[c]);
    }
  }
#if defined(__SSE2__)
  if (_mm_movemask_epi8(refused) & 0xFF) return 0;
#endif
  return odd ? 0 : at;
}

}  // namespace

HRESULT ResponseDispatch::write_joined_checked(DISPID id, const BSTR* texts, UINT count) {
  constexpr UINT kAtOnce = 32;
  if (id != kWrite || count > kAtOnce) return S_FALSE;
  if (!binding_.usable()) return E_UNEXPECTED;
  // What do_write refuses is left to it, so that it reports it.
  if (!data_.body) return E_FAIL;
  note_use_after_error(error_flags_);
  if (has_ended() || ignored()) return S_OK;
  std::string& body = *data_.body;
  const size_t base = body.size();
  try {
    // A short join of ASCII pieces (a table row) goes straight into the
    // body's bytes; any other join is converted as one text would be.
    constexpr size_t kGathered = 1024;
    char bytes[kGathered];
    if (const size_t used = put_ascii_pieces(texts, count, bytes, kGathered)) {
      body.append(bytes, used);
      return S_OK;
    }
    std::wstring_view pieces[kAtOnce];
    for (UINT k = 0; k < count; ++k) pieces[k] = {texts[k], kel::text_length(texts[k])};
    const uint32_t code_page = write_code_page();
    if (code_page == kCodePageUtf8) {
      append_joined_wide_as_utf8_lossy(body, pieces, count);
    } else {
      std::string utf8;
      append_joined_wide_as_utf8_lossy(utf8, pieces, count);
      append_utf8_in_code_page(code_page, utf8, body);
    }
  } catch (...) {
    // As the one text's append, which adds all of it or nothing.
    body.resize(base);
    throw;
  }
  return S_OK;
}

HRESULT ResponseDispatch::write_value_checked(DISPID id, const VARIANT* value) {
  if ((id != kWrite && id != kWriteBlock) || !value || !data_.body || !binding_.usable()) return S_FALSE;
  const bool writes = !has_ended() && !ignored();
  if (id == kWrite) {
    if (value->vt != VT_BSTR && !is_plain_scalar(value->vt)) return S_FALSE;
    note_use_after_error(error_flags_);
    return writes ? append_write_text(value, *data_.body, write_code_page()) : S_OK;
  }
  // A block's index as the page's text gives it; anything else (and a block
  // that is not there) is left to the call, which refuses it.
  size_t index = 0;
  if (writes) {
    if (!data_.blocks || (value->vt != VT_I4 && value->vt != VT_I8)) return S_FALSE;
    const int32_t cut = int32_t(uint32_t(uint64_t(value->llVal)));
    if (cut < 0 || size_t(cut) >= data_.blocks->size()) return S_FALSE;
    index = size_t(cut);
  }
  note_use_after_error(error_flags_);
  if (writes) append_utf8_in_code_page(write_code_page(), (*data_.blocks)[index], *data_.body);
  return S_OK;
}

// Status = "299 Custom Thing": the code and its own text, sent as the status
// line; a text that could not stand on one is refused (error 5), nothing set.
HRESULT ResponseDispatch::do_status(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.status) return DISP_E_BADPARAMCOUNT;
    std::string text;
    HRESULT hr = arg_text(params, 0, text);
    if (FAILED(hr)) return hr;
    int code = parse_status_code(text);
    if (code == 0) return E_INVALIDARG;
    if (is_committed()) return raise_committed(excep, "Response.Status");
    if (ignored()) return S_OK;
    *data_.status = uint16_t(code);
    if (data_.cache) data_.cache->status_text = std::move(text);
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.status) return E_POINTER;
  // Read back whole while the status is the one it was given with.
  if (data_.cache && parse_status_code(data_.cache->status_text) == *data_.status)
    return set_bstr(result, data_.cache->status_text);
  return set_bstr(result, status_line_text(*data_.status));
}

HRESULT ResponseDispatch::do_end(WORD flags) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (ignored()) return S_OK;
  end_response();
  return S_OK;
}

HRESULT ResponseDispatch::do_content_type(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.content_type) return DISP_E_BADPARAMCOUNT;
    std::string text;
    HRESULT hr = arg_text(params, 0, text);
    if (FAILED(hr)) return hr;
    if (!http_field_text(text.data(), text.size())) return E_INVALIDARG;
    if (is_committed()) return raise_committed(excep, "Response.ContentType");
    if (ignored()) return S_OK;
    *data_.content_type = trim(text);
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.content_type) return E_POINTER;
  return set_bstr(result, *data_.content_type);
}

HRESULT ResponseDispatch::do_committed(WORD flags, VARIANT* result) {
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.committed) return E_POINTER;
  set_bool(result, *data_.committed != 0);
  return S_OK;
}

HRESULT ResponseDispatch::do_buffer(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.buffer) return DISP_E_BADPARAMCOUNT;
    if (is_committed()) return raise_committed(excep, "Response.Buffer");
    if (ignored()) return S_OK;
    _variant_t value;
    HRESULT hr = arg_change_type(params, 0, VT_BOOL, value);
    if (FAILED(hr)) return hr;
    *data_.buffer = value.boolVal == VARIANT_TRUE;
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.buffer) return E_POINTER;
  set_bool(result, *data_.buffer);
  return S_OK;
}

HRESULT ResponseDispatch::do_flush(WORD flags, EXCEPINFO* excep) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (ignored()) return S_OK;
  if (data_.buffer && !*data_.buffer) {
    if (data_.body) data_.body->append(kGenericErrorSection);
    if (error_flags_) {
      error_flags_->raised = 1;
      error_flags_->commit_state = 1;
    }
    return raise_exception(excep, "Response object", "Buffering is Off", E_FAIL);
  }
  if (data_.committed) *data_.committed = 1;
  return S_OK;
}

HRESULT ResponseDispatch::do_clear(WORD flags, EXCEPINFO* excep) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!data_.body) return E_POINTER;
  if (is_committed()) return raise_committed(excep, "Response.Clear");
  if (ignored()) return S_OK;
  data_.body->clear();
  return S_OK;
}

HRESULT ResponseDispatch::do_headers(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  const UINT count = arg_count(params);
  if (is_put(flags)) {
    if (!data_.headers || count < 2) return DISP_E_BADPARAMCOUNT;
    if (is_committed()) return raise_committed(excep, "Response.Headers");
    if (ignored()) return S_OK;
    std::string name, value;
    HRESULT hr = header_pair_arguments(params, name, value);
    if (FAILED(hr)) return hr;
    set_header(data_.headers, name, value);
    return S_OK;
  }
  if (!get_call(flags) && !method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!data_.headers) return E_POINTER;
  if (count == 0) {
    if (!result || !headers_object_) return E_POINTER;
    headers_object_->AddRef();
    set_dispatch(result, headers_object_);
    return S_OK;
  }
  if (!result) return E_POINTER;
  std::string name, value;
  HRESULT hr = arg_text(params, 0, name);
  if (FAILED(hr)) return hr;
  header_list_value(data_.headers, sanitize_header_name(name), value);
  return set_bstr(result, value);
}

HRESULT ResponseDispatch::do_add_header(WORD flags, DISPPARAMS* params, EXCEPINFO* excep) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!data_.headers || arg_count(params) < 2) return DISP_E_BADPARAMCOUNT;
  if (is_committed()) return raise_committed(excep, "Response.AddHeader");
  if (ignored()) return S_OK;
  std::string name, value;
  HRESULT hr = header_pair_arguments(params, name, value);
  if (FAILED(hr)) return hr;
  append_header(data_.headers, name, value);
  return S_OK;
}

HRESULT ResponseDispatch::do_cookies(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (!data_.cookies) return E_POINTER;
  const UINT count = arg_count(params);
  ResponseCookieStore& store = *data_.cookies;
  if (is_put(flags)) {
    if (count < 2) return DISP_E_BADPARAMCOUNT;
    if (is_committed()) return raise_committed(excep, "Response.Cookies");
    if (ignored()) return S_OK;
    std::string name, value;
    HRESULT hr = S_OK;
    if (FAILED(hr = arg_text(params, 1, name)) || FAILED(hr = arg_text(params, 0, value))) return hr;
    name = sanitize_cookie_name(name);
    if (name.empty()) return DISP_E_TYPEMISMATCH;
    ResponseCookie* cookie = ensure_response_cookie(&store.cookies, &store.order, name);
    set_cookie_value(*cookie, sanitize_cookie_value(value));
    return S_OK;
  }
  if (!get_call(flags) && !method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (count == 0) {
    if (!result || !cookies_object_) return E_POINTER;
    return wrap_cookie_collection(result);
  }
  std::string name;
  HRESULT hr = arg_text(params, 0, name);
  if (FAILED(hr)) return hr;
  name = sanitize_cookie_name(name);
  if (name.empty()) return DISP_E_TYPEMISMATCH;
  if (!result) return E_POINTER;
  ensure_response_cookie(&store.cookies, &store.order, name);
  IDispatch* entry = new_response_cookie_entry(cookie_binding(data_, binding_), name);
  if (!entry) return E_OUTOFMEMORY;
  set_dispatch(result, entry);
  return S_OK;
}

HRESULT ResponseDispatch::wrap_cookie_collection(VARIANT* result) {
  AspRequestDictionaryAdapter* adapter = make_request_dictionary_adapter(cookies_object_);
  if (!adapter) return E_OUTOFMEMORY;
  set_dispatch(result, adapter);
  return S_OK;
}

HRESULT ResponseDispatch::do_redirect(WORD flags, DISPPARAMS* params, EXCEPINFO* excep, RedirectMode mode) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) < 1) return DISP_E_BADPARAMCOUNT;
  if (!data_.status || !data_.ended || !data_.headers) return E_POINTER;
  if ((data_.buffer && !*data_.buffer) || is_committed())
    return raise_committed(excep, mode == RedirectMode::local ? "Response.Redirect" : "Response.RedirectExternal");
  if (ignored()) return S_OK;
  std::string target;
  HRESULT hr = arg_text(params, 0, target);
  if (FAILED(hr)) return hr;
  target = trim(target);
  if (target.empty()) return DISP_E_TYPEMISMATCH;
  return redirect_response(*this, target, mode, excep);
}

HRESULT redirect_response(ResponseDispatch& response, const std::string& target, RedirectMode mode,
                          EXCEPINFO* excep) {
  if (!redirect_target_allowed(target, mode)) {
    if (response.error_flags_) response.error_flags_->raised = 1;
    return raise_exception(excep, redirect_error_source(mode), redirect_error_description(mode), E_FAIL);
  }
  const ResponseRunData& data = response.data_;
  set_header(data.headers, "Location", target);
  if (data.status) *data.status = 302;
  if (data.body) {
    *data.body = append_redirect_body(target);
    utf8_text_in_code_page(response.write_code_page(), *data.body);
  }
  response.end_response();
  return S_OK;
}

HRESULT ResponseDispatch::do_charset(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.content_type) return DISP_E_BADPARAMCOUNT;
    if (is_committed()) return raise_committed(excep, "Response.Charset");
    if (ignored()) return S_OK;
    std::string charset;
    HRESULT hr = arg_text(params, 0, charset);
    if (FAILED(hr)) return hr;
    if (!http_field_text(charset.data(), charset.size())) return E_INVALIDARG;
    *data_.content_type = content_type_with_charset(*data_.content_type, charset);
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.content_type) return E_POINTER;
  return set_bstr(result, charset_of_content_type(*data_.content_type));
}

HRESULT ResponseDispatch::do_write_block(WORD flags, DISPPARAMS* params) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) < 1 || !data_.body) return DISP_E_BADPARAMCOUNT;
  if (has_ended() || ignored()) return S_OK;
  if (!data_.blocks) return DISP_E_BADINDEX;
  int64_t value = 0;
  HRESULT hr = variant_to_int64(&params->rgvarg[0], value);
  if (FAILED(hr)) return hr;
  int32_t index = int32_t(uint32_t(uint64_t(value)));
  if (index < 0 || size_t(index) >= data_.blocks->size()) return DISP_E_BADINDEX;
  // The page's text is kept as UTF-8 and goes out as any other text does.
  append_utf8_in_code_page(write_code_page(), (*data_.blocks)[size_t(index)], *data_.body);
  return S_OK;
}

// The locale the page writes and reads dates and numbers in: the thread's,
// which the run set from the page's directive, the session or the site, and
// which lasts until the run ends.
HRESULT ResponseDispatch::do_lcid(WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (get_call(flags)) {
    if (!result) return E_POINTER;
    set_i4(result, static_cast<int32_t>(GetThreadLocale()));
    return S_OK;
  }
  if (!is_put(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) < 1) return DISP_E_BADPARAMCOUNT;
  LCID lcid = 0;
  HRESULT hr = variant_to_lcid(&params->rgvarg[0], lcid);
  if (FAILED(hr)) return hr;
  SetThreadLocale(lcid);
  return S_OK;
}

HRESULT ResponseDispatch::do_code_page(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (get_call(flags)) {
    if (!result || !data_.code_page) return E_POINTER;
    set_i4(result, *data_.code_page);
    return S_OK;
  }
  if (!is_put(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) < 1 || !data_.code_page) return DISP_E_BADPARAMCOUNT;
  if (is_committed()) return raise_committed(excep, "Response.CodePage");
  if (ignored()) return S_OK;
  int64_t value = 0;
  HRESULT hr = variant_to_whole_number(&params->rgvarg[0], value);
  if (FAILED(hr)) return hr;
  // A code page the server cannot write is error 5, and the one in force stays.
  if (value < 0 || value > int64_t(UINT32_MAX) || !code_page_accepted(uint32_t(value))) return E_INVALIDARG;
  *data_.code_page = uint32_t(value);
  return S_OK;
}

HRESULT ResponseDispatch::do_write_json(WORD flags, DISPPARAMS* params, EXCEPINFO* excep) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) < 1 || !data_.body) return DISP_E_BADPARAMCOUNT;
  if (has_ended() || ignored()) return S_OK;
  // Written straight into the body and cut back on failure, which leaves
  // the body as a separate text would.
  std::string& body = *data_.body;
  const size_t before = body.size();
  std::string error;
  HRESULT hr = write_json_value(&params->rgvarg[0], body, error);
  if (FAILED(hr)) {
    body.resize(before);
    return raise_exception(excep, kSource, error.empty() ? "Response.WriteJSON failed" : error, E_FAIL);
  }
  if (!is_committed() && data_.content_type) *data_.content_type = kJsonContentType;
  if (!is_committed() && data_.code_page) *data_.code_page = kCodePageUtf8;
  return S_OK;
}

// A Cache-Control and an Expires line go out only for values the page set;
// they are header values, so they change only while headers may, and lose CR
// and LF as AddHeader's do.
HRESULT ResponseDispatch::do_cache_control(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.cache) return DISP_E_BADPARAMCOUNT;
    std::string text;
    HRESULT hr = arg_text(params, 0, text);
    if (FAILED(hr)) return hr;
    // Line breaks are dropped; a NUL or another control byte is refused, as AddHeader does.
    std::string value = sanitize_header_value(text);
    if (!http_field_text(value.data(), value.size())) return E_INVALIDARG;
    if (is_committed()) return raise_committed(excep, "Response.CacheControl");
    if (ignored()) return S_OK;
    data_.cache->cache_control = std::move(value);
    data_.cache->cache_control_set = true;
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.cache) return E_POINTER;
  return set_bstr(result, data_.cache->cache_control);
}

HRESULT ResponseDispatch::do_expires_absolute(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  const UINT count = arg_count(params);
  bool put = is_put(flags);
  bool get = get_call(flags);
  if (flags == DISPATCH_METHOD) {
    if (!result) return E_POINTER;
    if (count > 1) return DISP_E_BADPARAMCOUNT;
    put = count == 1;
    get = count == 0;
  }
  if (put) {
    if (count < 1 || !data_.cache) return DISP_E_BADPARAMCOUNT;
    _variant_t date;
    HRESULT hr = arg_change_type(params, 0, VT_DATE, date);
    if (FAILED(hr)) return hr;
    if (is_committed()) return raise_committed(excep, "Response.ExpiresAbsolute");
    if (ignored()) return S_OK;
    data_.cache->expires_absolute = date.date;
    data_.cache->expires_set = true;
    return S_OK;
  }
  if (!get) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.cache) return E_POINTER;
  VariantInit(result);
  result->vt = VT_DATE;
  result->date = data_.cache->expires_absolute;
  return S_OK;
}

// Expires = n: an Expires date n minutes from now (negative too); of it and
// ExpiresAbsolute the earlier goes out. A header value, so it changes only
// while headers may; a text holding CR, LF or NUL is refused (error 5).
HRESULT ResponseDispatch::do_expires(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (is_put(flags)) {
    if (arg_count(params) < 1 || !data_.cache) return DISP_E_BADPARAMCOUNT;
    const VARIANT* value = nullptr;
    HRESULT hr = ScriptArgs::value_of(&params->rgvarg[0], value);
    if (FAILED(hr)) return hr;
    if (value->vt == VT_BSTR && value->bstrVal) {
      for (const wchar_t* c = value->bstrVal; c < value->bstrVal + kel::text_length(value->bstrVal); ++c)
        if (*c == L'\r' || *c == L'\n' || *c == 0) return E_INVALIDARG;
    }
    _variant_t minutes;
    hr = VariantChangeType(&minutes, value, 0, VT_R8);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    int64_t at = 0;
    if (!expires_after_minutes(minutes.dblVal, at)) return E_INVALIDARG;
    if (is_committed()) return raise_committed(excep, "Response.Expires");
    if (ignored()) return S_OK;
    ResponseCachePolicy& cache = *data_.cache;
    // Set more than once, the earliest moment stands.
    if (!cache.expires_minutes_set || at < cache.expires_at) cache.expires_at = at;
    cache.expires_minutes = static_cast<int64_t>(minutes.dblVal);
    cache.expires_minutes_set = true;
    return S_OK;
  }
  if (!get_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result || !data_.cache) return E_POINTER;
  if (data_.cache->expires_minutes_set) {
    set_i4(result, data_.cache->expires_minutes);
  } else {
    set_empty(result);
  }
  return S_OK;
}

// False once the client has closed its side: its connection reads as ended.
HRESULT ResponseDispatch::do_is_client_connected(WORD flags, VARIANT* result) {
  if (!get_call(flags) && !method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  set_bool(result, connection_open(data_.connection_socket));
  return S_OK;
}

// BinaryWrite: a byte array's bytes, or a text's characters as bytes (one
// above 255 is error 5), written as they are: never converted to the code
// page.
HRESULT ResponseDispatch::do_binary_write(WORD flags, DISPPARAMS* params) {
  if (!method_call(flags)) return DISP_E_MEMBERNOTFOUND;
  if (arg_count(params) != 1 || !data_.body) return DISP_E_BADPARAMCOUNT;
  std::string bytes;
  HRESULT hr = bytes_to_write(&params->rgvarg[0], bytes);
  if (FAILED(hr)) return hr;
  if (has_ended() || ignored()) return S_OK;
  data_.body->append(bytes);
  return S_OK;
}

}  // namespace ombrisa
