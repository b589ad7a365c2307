#include "components/plix/classes.h"

namespace plix {

namespace {

void release(IUnknown*& p) {
  if (p) p->Release();
  p = nullptr;
}

// One property of the context, asked for the object's own interface.
HRESULT read_one(IGetContextProperties* context, const wchar_t* name, const IID& iid, IUnknown** out) {
  _bstr_t key(name);
  _variant_t value;
  HRESULT hr = context->GetProperty(key.GetBSTR(), &value);
  if (FAILED(hr)) return hr;
  // The script host publishes objects; anything else cannot be used.
  if ((value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) || !value.punkVal) return E_FAIL;
  return value.punkVal->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

void Intrinsics::clear() {
  release(server);
  release(application);
  release(request);
  release(response);
  release(session);
}

HRESULT read_intrinsics(IGetContextProperties* context, Intrinsics& out) {
  HRESULT hr = read_one(context, L"Server", IID_IServer_Own, &out.server);
  if (SUCCEEDED(hr)) hr = read_one(context, L"Application", IID_IApplicationObject_Own, &out.application);
  if (SUCCEEDED(hr)) hr = read_one(context, L"Request", IID_IRequest_Own, &out.request);
  if (SUCCEEDED(hr)) hr = read_one(context, L"Response", IID_IResponse_Own, &out.response);
  if (FAILED(hr)) return hr;
  _bstr_t key(L"Session");
  _variant_t session;
  // No session (a page without session state) is no failure.
  if (FAILED(context->GetProperty(key.GetBSTR(), &session)) || session.vt != VT_DISPATCH || !session.pdispVal)
    return S_OK;
  return session.pdispVal->QueryInterface(IID_ISessionObject_Own, reinterpret_cast<void**>(&out.session));
}

PlixImpl::~PlixImpl() {
  intrinsics_.clear();
  release(output_);
}

HRESULT PlixImpl::InjectIntrinsics(IUnknown* object, IGetContextProperties* context) {
  auto* self = static_cast<PlixObject*>(static_cast<IPlix*>(object));
  HRESULT hr = read_intrinsics(context, self->intrinsics_);
  if (FAILED(hr)) return hr;
  if (!self->intrinsics_.response) return E_FAIL;
  // The page's Response is the template output until a script sets another.
  IUnknown* response = nullptr;
  hr = self->intrinsics_.response->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&response));
  if (FAILED(hr)) return hr;
  hr = self->putref_Output(response);
  response->Release();
  return hr;
}

HRESULT PlixImpl::putref_Output(IUnknown* output) {
  if (output) output->AddRef();
  release(output_);
  output_ = output;
  return S_OK;
}

HRESULT PlixImpl::get_Output(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = output_;
  if (output_) output_->AddRef();
  return S_OK;
}

HRESULT create_in_context(IUnknown* object, HRESULT (*inject)(IUnknown*, IGetContextProperties*)) {
  IGetContextProperties* context = nullptr;
  HRESULT hr = CoGetObjectContext(&IID_IGetContextProperties, reinterpret_cast<void**>(&context));
  if (FAILED(hr)) return hr;
  if (!context) return E_FAIL;
  hr = inject(object, context);
  context->Release();
  return hr;
}

}  // namespace plix
