/*
 * Implements the uploaded-file object. The getters return fresh BSTR copies of the names,
 * FileName2 strips any client path, and Stream hands out the content stream through IDispatch. The
 * upload parser calls SetNames, then MakeStream, then StoreContent. StoreContent writes the bytes
 * one at a time and rewinds the stream, and a MakeStream failure is kept so a later StoreContent
 * returns that cause.
 */
#include "components/plix/form_file.h"
#include "components/plix/wide_text.h"

namespace plix {

namespace {

// The `false` flag means creation skips create_in_context, so file objects read no page
// intrinsics.
GClassFactory<FormFileObject, IFormFile, false> g_form_file_factory;

HRESULT copy_text(const std::wstring& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = make_bstr(text);
  // A null result from make_bstr is reported as E_OUTOFMEMORY.
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT new_form_file(FormFileObject** out) {
  IFormFile* file = nullptr;
  // Take starts the object at one reference, QueryInterface adds one and CreateInstance releases
  // one, so the caller ends up owning exactly one reference.
  HRESULT hr = g_form_file_factory.CreateInstance(nullptr, IID_IFormFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr)) return hr;
  *out = static_cast<FormFileObject*>(file);
  return S_OK;
}

GIFormFileImpl::~GIFormFileImpl() {
  if (stream_) stream_->Release();
}

HRESULT GIFormFileImpl::get_FileName(BSTR* out) { return copy_text(file_name_, out); }

HRESULT GIFormFileImpl::get_FileName2(BSTR* out) {
  // The client may send a whole path, in either convention.
  size_t cut = file_name_.rfind(L'\\');
  if (cut == std::wstring::npos) cut = file_name_.rfind(L'/');
  return copy_text(cut == std::wstring::npos ? file_name_ : file_name_.substr(cut + 1), out);
}

HRESULT GIFormFileImpl::get_ContentType(BSTR* out) { return copy_text(content_type_, out); }

HRESULT GIFormFileImpl::get_Stream(IDispatch** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!stream_) return E_FAIL;
  return stream_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

void GIFormFileImpl::SetNames(std::wstring file_name, std::wstring content_type) {
  file_name_ = std::move(file_name);
  content_type_ = std::move(content_type);
}

HRESULT GIFormFileImpl::MakeStream(StreamMaker make_stream) {
  IStreamObject* stream = nullptr;
  HRESULT hr = make_stream(&stream);
  // A maker that succeeds but returns no stream counts as a failure.
  if (SUCCEEDED(hr) && !stream) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = stream->put_Type(1);  // binary
  if (FAILED(hr)) {
    if (stream) stream->Release();
    stream_error_ = hr;
    return hr;
  }
  stream_ = stream;
  return S_OK;
}

HRESULT GIFormFileImpl::StoreContent(const uint8_t* data, size_t size) {
  // Returns the error MakeStream recorded, or E_FAIL when MakeStream never ran.
  if (!stream_) return FAILED(stream_error_) ? stream_error_ : E_FAIL;
  // A single one-element byte array is refilled and written once per byte.
  SAFEARRAY* byte = SafeArrayCreateVector(VT_UI1, 0, 1);
  if (!byte) return E_OUTOFMEMORY;
  VARIANT buffer;
  VariantInit(&buffer);
  buffer.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  buffer.pparray = &byte;
  HRESULT hr = S_OK;
  for (size_t i = 0; i < size && SUCCEEDED(hr); ++i) {
    *static_cast<uint8_t*>(byte->pvData) = data[i];
    hr = stream_->Write(buffer);
  }
  SafeArrayDestroy(byte);
  if (FAILED(hr)) return hr;
  return stream_->put_Position(0);
}

}  // namespace plix
