/*
 * Publishes a FakePage's intrinsic objects by name in the calling thread's object context when the
 * page is built and removes them when it ends. Each object is put in as a VT_DISPATCH property
 * under its own name, Session only when the page has one. The destructor removes all five names
 * before the page lets go of its own references. form_post replaces the request's server variables
 * so the request reads as a POST.
 */
#include "plix/controller/asp_fakes.h"

namespace plix_test {

namespace {

void publish(IContextProperties* context, const wchar_t* name, IDispatch* object) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  _bstr_t key(name);
  context->SetProperty(key.GetBSTR(), v);
}

// Initializes COM on the calling thread each time before asking for the context's property
// interface.
IContextProperties* thread_context() {
  CoInitializeEx(nullptr, 0);
  IContextProperties* context = nullptr;
  CoGetObjectContext(&IID_IContextProperties, reinterpret_cast<void**>(&context));
  return context;
}

}  // namespace

FakePage::FakePage(std::shared_ptr<ValueStore> session_store, bool with_session) {
  // Without a session the name Session is never published.
  if (with_session) session = new FakeSession(std::move(session_store));
  request->variables->add(L"REQUEST_METHOD", {L"GET"});
  IContextProperties* context = thread_context();
  publish(context, L"Server", server);
  publish(context, L"Application", application);
  publish(context, L"Request", request);
  publish(context, L"Response", response);
  if (session) publish(context, L"Session", session);
  context->Release();
}

FakePage::~FakePage() {
  IContextProperties* context = thread_context();
  for (const wchar_t* name : {L"Server", L"Application", L"Request", L"Response", L"Session"}) {
    _bstr_t key(name);
    context->RemoveProperty(key.GetBSTR());
  }
  context->Release();
  request->Release();
  response->Release();
  server->Release();
  application->Release();
  if (session) session->Release();
}

void FakePage::form_post(const std::wstring& content_type) {
  FakeCollection* variables = new FakeCollection(true);
  variables->add(L"REQUEST_METHOD", {L"POST"});
  variables->add(L"HTTP_CONTENT_TYPE", {content_type});
  // Drops the request's reference to the old collection before taking the new one, whose first
  // reference the request now owns.
  request->variables->Release();
  request->variables = variables;
}

}  // namespace plix_test
