/*
 * Turns a multipart/form-data request body into a form collection that maps each field name to a
 * list of values, and serves those lists through a string-list view. ParseMultipartUpload takes
 * the boundary from the Content-Type in ServerVariables, reads the whole body with BinaryRead,
 * creates the form, and only then has parse_parts walk the parts. A part that has a filename
 * becomes a form file object whose stream holds the bytes. Any other part becomes UTF-8 text.
 * GMultipartForm::get_Item answers a name with a new GMultipartFormStringList, which points at
 * that name's vector and holds a reference on the form so the vector stays valid.
 */
#include "components/plix/multipart_upload.h"

#include <string_view>

#include "components/plix/stream_text.h"
#include "components/plix/wide_text.h"

namespace plix {

namespace {

// ParseMultipartUpload uses the first factory to make the form, and GMultipartForm::get_Item uses
// the second to make one list view per lookup.
GClassFactory<MultipartFormObject, IRequestDictionary, false> g_form_factory;
GClassFactory<MultipartFormStringListObject, IStringList, false> g_string_list_factory;

// Text of the upload (names, file names, content types, text values): UTF-8 up
// to the first NUL; anything that is not UTF-8 gives an empty text.
std::wstring utf8_text(std::string_view bytes) {
  std::string z(bytes.substr(0, bytes.find('\0')));
  // The count includes the terminating NUL: the text is sized count - 1 and the second call is
  // given count slots. A count of 0 or 1 therefore means no characters, or bytes that could not be
  // converted.
  size_t count = z.empty() ? 0 : utf8_utf32(nullptr, 0, z.c_str());
  if (count <= 1) return {};
  std::wstring text(count - 1, L'\0');
  utf8_utf32(text.data(), count, z.c_str());
  to_script_text(text);
  return text;
}

// One header line: its value before any ";", and the key=value parameters
// after it gathered into the part's table.
struct HeaderLine {
  std::string_view name, value;
};

void skip_spaces(std::string_view line, size_t& i) {
  while (i < line.size() && line[i] == ' ') ++i;
}

// Splits a line such as `Content-Disposition: form-data; name="f"; filename="a.txt"` into the name
// "Content-Disposition", the value "form-data", and the parameters name=f and filename=a.txt.
// Returns false only when the line has no colon. Keys are case-sensitive, and a repeated key keeps
// its last value.
bool parse_header_line(std::string_view line, HeaderLine& header, std::map<std::string, std::string>& parameters) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  header.name = line.substr(0, colon);
  size_t i = colon + 1;
  skip_spaces(line, i);
  size_t semicolon = line.find(';', i);
  // The value runs from after the leading spaces to the first ";" or to the end of the line, and
  // keeps any trailing spaces.
  header.value = line.substr(i, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - i);
  while (semicolon != std::string_view::npos) {
    i = semicolon + 1;
    skip_spaces(line, i);
    semicolon = line.find(';', i);
    std::string_view piece = line.substr(
        i, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - i);
    size_t equals = piece.find('=');
    // The first piece without "=" ends the scan, so parameters after it are not gathered.
    if (equals == std::string_view::npos) break;
    std::string_view value = piece.substr(equals + 1);
    // Quotes are removed only when both ends are quotes, so `"x` stays as written.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    parameters[std::string(piece.substr(0, equals))] = std::string(value);
  }
  return true;
}

std::string parameter(const std::map<std::string, std::string>& parameters, const char* key) {
  auto found = parameters.find(key);
  return found == parameters.end() ? std::string() : found->second;
}

// What follows a delimiter: "--" ends the body, CR LF starts a part.
enum class After { Last, Part, Bad };
// `at` is never past the end, because it always follows a delimiter that was found. Fewer than two
// bytes left counts as Bad.
After after_delimiter(std::string_view body, size_t at) {
  if (body.size() - at < 2) return After::Bad;
  if (body.compare(at, 2, "--") == 0) return After::Last;
  if (body.compare(at, 2, "\r\n") == 0) return After::Part;
  return After::Bad;
}

// On success the creation's reference moves into the form: the `false` argument keeps _variant_t
// from adding a reference of its own. On any failure the file is released and nothing is appended.
HRESULT store_file(GMultipartForm& form, const std::wstring& name, std::wstring file_name, std::wstring content_type,
                   std::string_view content, StreamMaker make_stream) {
  FormFileObject* file = nullptr;
  HRESULT hr = new_form_file(&file);
  if (FAILED(hr)) return hr;
  file->SetNames(std::move(file_name), std::move(content_type));
  hr = file->MakeStream(make_stream);
  if (SUCCEEDED(hr)) hr = file->StoreContent(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  if (FAILED(hr)) {
    file->Release();
    return hr;
  }
  form.Append(name, _variant_t(static_cast<IDispatch*>(file), false));
  return S_OK;
}

// Parses the parts of `body` into `form`; fields stored before a failure stay.
HRESULT parse_parts(std::string_view body, const std::string& boundary, GMultipartForm& form,
                    StreamMaker make_stream) {
  const std::string delimiter = "--" + boundary;
  // Anything before the first delimiter, the preamble, is skipped.
  size_t at = body.find(delimiter);
  if (at == std::string_view::npos) return E_FAIL;
  at += delimiter.size();
  for (;;) {
    After after = after_delimiter(body, at);
    if (after == After::Last) return S_OK;
    if (after == After::Bad) return E_FAIL;
    at += 2;
    // Header lines up to an empty one; the parameters of all of them share one table.
    std::map<std::string, std::string> parameters;
    // Only a Content-Disposition whose value is exactly "form-data" (case-sensitive) names the
    // part.
    bool named = false;
    std::wstring name, file_name, content_type;
    for (;;) {
      size_t end = body.find("\r\n", at);
      if (end == std::string_view::npos) return E_FAIL;
      std::string_view line = body.substr(at, end - at);
      at = end + 2;
      if (line.empty()) break;
      HeaderLine header;
      // Lines without a colon are ignored rather than failing the part.
      if (!parse_header_line(line, header, parameters)) continue;
      if (header.name == "Content-Disposition" && header.value == "form-data") {
        named = true;
        // Name and filename are read from the shared table, so a parameter from an earlier header
        // line of the same part counts too.
        name = utf8_text(parameter(parameters, "name"));
        file_name = utf8_text(parameter(parameters, "filename"));
      } else if (header.name == "Content-Type") {
        content_type = utf8_text(header.value);
      }
    }
    size_t next = body.find(delimiter, at);
    if (next == std::string_view::npos) return E_FAIL;
    // The CR LF before the delimiter ends the content and is not part of it.
    std::string_view content = body.substr(at, next - at >= 2 ? next - at - 2 : 0);
    at = next + delimiter.size();
    // What follows the closing delimiter is checked before this part is stored, so a part closed
    // by a malformed delimiter is not stored.
    if (after_delimiter(body, at) == After::Bad) return E_FAIL;
    // A part that is not a named form field has no name to be stored under.
    if (!named) continue;
    // A file part sent with an empty filename is stored as a text field. Repeated names append to
    // the same list in body order.
    if (!file_name.empty()) {
      HRESULT hr = store_file(form, name, std::move(file_name), std::move(content_type), content, make_stream);
      if (FAILED(hr)) return hr;
    } else {
      form.Append(name, _variant_t(utf8_text(content).c_str()));
    }
  }
}

// The request's Content-Type as the ServerVariables collection gives it.
HRESULT content_type_of(IRequest* request, std::wstring& out) {
  IRequestDictionary* variables = nullptr;
  HRESULT hr = request->get_ServerVariables(&variables);
  if (FAILED(hr)) return hr;
  if (!variables) return E_FAIL;
  _variant_t key(L"HTTP_CONTENT_TYPE"), value, text;
  hr = variables->get_Item(key, &value);
  // The collection is released before `hr` is checked, so its reference goes on both paths.
  variables->Release();
  if (FAILED(hr)) return hr;
  hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  out.assign(text.bstrVal ? text.bstrVal : L"", text.bstrVal ? SysStringLen(text.bstrVal) : 0);
  return S_OK;
}

// The boundary parameter as written (quotes and later parameters included),
// each character cut to 7 bits, at most 254 of them.
std::string boundary_of(const std::wstring& content_type) {
  // The 9 skipped characters are "boundary=". For example, "multipart/form-data; boundary=XyZ"
  // gives "XyZ".
  size_t at = content_type.find(L"boundary=");
  if (at == std::wstring::npos) return {};
  std::string boundary;
  for (size_t i = at + 9; i < content_type.size() && boundary.size() < 254; ++i)
    boundary += static_cast<char>(content_type[i] & 0x7F);
  return boundary;
}

HRESULT read_body(IRequest* request, _variant_t& data) {
  long total = 0;
  HRESULT hr = request->get_TotalBytes(&total);
  if (FAILED(hr)) return hr;
  _variant_t count(total, VT_I4);
  // BinaryRead sets `count` to the number of bytes it actually read.
  hr = request->BinaryRead(&count, &data);
  if (SUCCEEDED(hr)) return S_OK;
  _variant_t left;
  // A plain E_FAIL with zero bytes read is reported as the size limit, with the total in the
  // message, such as "[5000B]". Every other failure gets the generic message.
  bool nothing_read = hr == E_FAIL && SUCCEEDED(VariantChangeType(&left, &count, 0, VT_I4)) && left.llVal == 0;
  if (nothing_read) {
    std::wstring text = L"Upload size exceeds maximum limit.[" + std::to_wstring(total) + L"B]";
    return ReportError(E_FAIL, L"Plix", text.c_str());
  }
  return ReportError(E_FAIL, L"Plix", L"Upload failed.");
}

}  // namespace

// A name that is missing answers S_OK with an empty value. A name that is found answers a new list
// view whose reference passes to the caller. Names match exactly, by code point.
HRESULT GMultipartForm::get_Item(VARIANT key, VARIANT* value) {
  return com_guard([&]() -> HRESULT {
    if (!value) return E_POINTER;
    VariantInit(value);
    const VARIANT* given = dereference(&key);
    if (!given) return DISP_E_TYPEMISMATCH;
    _variant_t name;
    HRESULT hr = VariantChangeType(&name, given, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    auto found = fields_.find(std::wstring(name.bstrVal ? name.bstrVal : L"", SysStringLen(name.bstrVal)));
    if (found == fields_.end()) return S_OK;
    IStringList* list = nullptr;
    hr = g_string_list_factory.CreateInstance(nullptr, IID_IStringList, reinterpret_cast<void**>(&list));
    if (FAILED(hr)) return hr;
    // The view points at the vector itself. That vector sits in its map node, so its address stays
    // fixed when later names are added, and values appended later still show through the view.
    static_cast<MultipartFormStringListObject*>(list)->View(this, &found->second);
    value->vt = VT_DISPATCH;
    value->pdispVal = list;
    return S_OK;
  });
}

HRESULT GMultipartForm::get__NewEnum(IUnknown**) { return E_NOTIMPL; }

// Counts distinct names, not values.
HRESULT GMultipartForm::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int32_t>(fields_.size());
  return S_OK;
}

HRESULT GMultipartForm::get_Key(VARIANT, VARIANT*) { return E_NOTIMPL; }

StaticTypeInfo& GMultipartForm::type_info() {
  static PassiveItemTypeInfo<IRequestDictionary> info;
  return info;
}

GMultipartFormStringList::~GMultipartFormStringList() {
  if (form_) form_->Release();
}

// The new form gets its reference before the old one is released, so rebinding to the same form
// can never drop its count to zero.
void GMultipartFormStringList::View(IRequestDictionary* form, const GMultipartForm::Values* values) {
  form->AddRef();
  if (form_) form_->Release();
  form_ = form;
  values_ = values;
}

// The index is 1-based: 1 answers values[0], and 0 or anything past the size answers
// DISP_E_BADINDEX. A missing index answers as the comment below describes.
HRESULT GMultipartFormStringList::get_Item(VARIANT index, VARIANT* value) {
  return com_guard([&]() -> HRESULT {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (!values_) return E_FAIL;
    const VARIANT* given = dereference(&index);
    if (!given) return DISP_E_TYPEMISMATCH;
    const GMultipartForm::Values& values = *values_;
    if (given->vt == VT_ERROR) {
      // No index: the one value itself, or every value as text joined by ", ".
      if (values.size() == 1) return VariantCopy(value, &values[0]);
      // For example, values "a" and "b" give "a, b". A value that cannot be converted to text,
      // such as a file object without a text form, fails the whole call.
      std::wstring joined;
      for (size_t i = 0; i < values.size(); ++i) {
        _variant_t text;
        HRESULT hr = VariantChangeType(&text, &values[i], 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        if (i) joined += L", ";
        joined.append(text.bstrVal ? text.bstrVal : L"", SysStringLen(text.bstrVal));
      }
      value->bstrVal = SysAllocStringLen(joined.data(), static_cast<unsigned>(joined.size()));
      if (!value->bstrVal) return E_OUTOFMEMORY;
      value->vt = VT_BSTR;
      return S_OK;
    }
    _variant_t number;
    HRESULT hr = VariantChangeType(&number, given, 0, VT_I4);
    if (FAILED(hr)) return hr;
    if (number.llVal < 1 || static_cast<uint64_t>(number.llVal) > values.size()) return DISP_E_BADINDEX;
    return VariantCopy(value, &values[number.llVal - 1]);
  });
}

HRESULT GMultipartFormStringList::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = values_ ? static_cast<int32_t>(values_->size()) : 0;
  return S_OK;
}

HRESULT GMultipartFormStringList::get__NewEnum(IUnknown**) { return E_NOTIMPL; }

StaticTypeInfo& GMultipartFormStringList::type_info() {
  static PassiveItemTypeInfo<IStringList> info;
  return info;
}

HRESULT ParseMultipartUpload(IRequest* request, IRequestDictionary** form, StreamMaker make_stream) {
  return com_guard([&]() -> HRESULT {
    if (!request || !form) return E_POINTER;
    // The body was read by the first parse; a later process cycle keeps its form.
    if (*form) return S_OK;
    // A null maker falls back to the stream component's maker.
    if (!make_stream) make_stream = new_open_stream;
    std::wstring content_type;
    HRESULT hr = content_type_of(request, content_type);
    if (FAILED(hr)) return hr;
    // The comparison needs exactly "multipart/form-data;" with the semicolon, case-sensitive. A
    // type without parameters is not treated as an upload.
    if (content_type.compare(0, 20, L"multipart/form-data;") != 0) return S_OK;
    std::string boundary = boundary_of(content_type);
    if (boundary.empty()) return S_OK;
    _variant_t data;
    hr = read_body(request, data);
    if (FAILED(hr)) return hr;
    // The body has been read at this point, yet anything other than a byte array gives S_OK with
    // no form.
    if (data.vt != (VT_ARRAY | VT_UI1)) return S_OK;
    IRequestDictionary* made = nullptr;
    hr = g_form_factory.CreateInstance(nullptr, IID_IRequestDictionary, reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    *form = made;
    std::string_view body;
    SAFEARRAY* array = data.parray;
    // The body's length is the element count of the array's first dimension. An empty body finds
    // no delimiter, so parse_parts returns E_FAIL and *form holds an empty form.
    if (array && array->pvData && array->cDims >= 1)
      body = std::string_view(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
    return parse_parts(body, boundary, *static_cast<MultipartFormObject*>(made), make_stream);
  });
}

}  // namespace plix
