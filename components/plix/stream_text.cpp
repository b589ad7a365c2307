/*
 * Wraps the stream component. new_open_stream creates a stream and opens it, releasing it if Open
 * fails. ReadTextFile uses one such stream to set the charset, load the file and read its text,
 * then releases it.
 */
#include "components/plix/stream_text.h"

namespace plix {

HRESULT new_open_stream(IStreamObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IStreamObject* stream = nullptr;
  HRESULT hr = CoCreateInstance(&CLSID_StreamObject, nullptr, 5, &IID_IStreamObject,
                                reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  if (!stream) return E_FAIL;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_ERROR;
  source.scode = 0;
  hr = stream->Open(source, 0, -1, nullptr, nullptr);
  if (FAILED(hr)) {
    stream->Release();
    return hr;
  }
  *out = stream;
  return S_OK;
}

HRESULT ReadTextFile(BSTR path, BSTR charset, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IStreamObject* stream = nullptr;
  HRESULT hr = new_open_stream(&stream);
  if (FAILED(hr)) return hr;
  hr = stream->put_Charset(charset);
  if (SUCCEEDED(hr)) hr = stream->LoadFromFile(path);
  // Each step runs only after the previous one succeeded, and the stream is released on every
  // path.
  if (SUCCEEDED(hr)) hr = stream->ReadText(-1, out);
  stream->Release();
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace plix
