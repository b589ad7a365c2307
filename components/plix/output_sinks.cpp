#include "components/plix/output_sinks.h"

#include <algorithm>

namespace plix {

void ITextStreamWrapper::Detach() {
  if (held_) held_->Release();
  held_ = nullptr;
}

HRESULT ITextStreamWrapper::Attach(IUnknown* object) {
  Detach();
  if (!object) return S_OK;
  void* answer = nullptr;
  // The answer counts, not the pointer: a failing object may leave it set.
  if (FAILED(object->QueryInterface(iid_, &answer)) || !answer) return E_INVALIDARG;
  held_ = static_cast<IUnknown*>(answer);
  return S_OK;
}

HRESULT ITextStreamWrapper::GetObject(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!held_) return E_FAIL;
  return held_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CTS_ASPResponse::Write(BSTR text) {
  if (!held_) return E_FAIL;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = text;  // lent: the response copies what it keeps
  return static_cast<IResponse*>(held_)->Write(value);
}

HRESULT CTS_ADODBStream::Write(BSTR text) {
  if (!held_) return E_FAIL;
  return stream()->WriteText(text, 0);
}

HRESULT CTS_ScriptingTextStream::Write(BSTR text) {
  if (!held_) return E_FAIL;
  return static_cast<ITextStreamObject*>(held_)->Write(text);
}

HRESULT CTS_Stream::Write(BSTR text) {
  if (!held_) return E_FAIL;
  // The wide characters as stored, four bytes each; a count in bytes must
  // fit 32 bits, so very long texts go in pieces.
  const char* bytes = reinterpret_cast<const char*>(text);
  uint64_t left = static_cast<uint64_t>(SysStringLen(text)) * sizeof(wchar_t);
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  HRESULT hr = S_OK;
  do {
    uint32_t size = static_cast<uint32_t>(std::min(left, kPiece));
    uint32_t written = 0;
    hr = static_cast<IStream*>(held_)->Write(bytes, size, &written);
    bytes += size;
    left -= size;
  } while (SUCCEEDED(hr) && left > 0);
  return hr;
}

}  // namespace plix
