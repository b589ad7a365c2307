// The thread's current error object and the error-description stub.
#include "com/src/error_info.h"

#include <new>

#include "com/src/thread_state.h"

HRESULT FakeCreateErrorInfo::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != IID_ICreateErrorInfo) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<ICreateErrorInfo*>(this);
  return S_OK;
}

ULONG FakeCreateErrorInfo::AddRef() { return ++m_refs; }

ULONG FakeCreateErrorInfo::Release() {
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

HRESULT FakeCreateErrorInfo::SetGUID(REFGUID) { return S_OK; }
HRESULT FakeCreateErrorInfo::SetSource(LPOLESTR) { return S_OK; }
HRESULT FakeCreateErrorInfo::SetDescription(LPOLESTR) { return S_OK; }
HRESULT FakeCreateErrorInfo::SetHelpFile(LPOLESTR) { return S_OK; }
HRESULT FakeCreateErrorInfo::SetHelpContext(DWORD) { return S_OK; }

extern "C" {

HRESULT GetErrorInfo(ULONG, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  kel::ComThreadState& state = kel::thread_state();
  // The caller takes over the thread's reference.
  *out = state.error_info;
  state.error_info = nullptr;
  return *out ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* error) {
  kel::ComThreadState& state = kel::thread_state();
  IErrorInfo* previous = state.error_info;
  // The new object is held before the old one is let go, so setting the
  // current object again cannot free it on the way.
  if (error) error->AddRef();
  state.error_info = error;
  if (!previous) return S_OK;
  previous->Release();
  return S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  FakeCreateErrorInfo* info = new (std::nothrow) FakeCreateErrorInfo();
  if (!info) return E_OUTOFMEMORY;
  *out = info;
  return S_OK;
}

}  // extern "C"
