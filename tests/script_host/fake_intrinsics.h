// Small stand-ins for the intrinsic objects, published to the script host
// through IntrinsicBinder as the real objects are: a Response that collects
// Write/WriteBlock/End/Status/AddHeader, a Server with Execute, Transfer and
// ScriptTimeout, an Application over ApplicationState, a Session, and plain
// composites that only record their children.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pages/run_objects.h"
#include "runtime/application_state.h"
#include "runtime/intrinsic_objects.h"

namespace fakes {

using namespace ombrisa;

class FakeObject : public IDispatch {
public:
  explicit FakeObject(std::string kind);
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  // refs starts at 1, so the creator owns the first reference, and AddRef returns the count after
  // the increment.
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override;
  // Reports no type information, so callers must reach members through GetIDsOfNames and Invoke; a
  // null out-pointer is tolerated.
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override;

  // Members by lower-case name.
  virtual std::map<std::wstring, DISPID> members() const { return {}; }
  // The base class answers every call with DISP_E_MEMBERNOTFOUND, so plain kinds such as
  // "Composite" or "Plain" expose no working members.
  virtual HRESULT call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) {
    return DISP_E_MEMBERNOTFOUND;
  }
  // Answers only while the run lives and only on its thread.
  bool bound() const;

  // The tag FakeBinder::kind_of reads to tell Session and Application objects from the others.
  std::string kind;
  // Atomic so AddRef and Release are well defined when objects are touched from several threads.
  std::atomic<int> refs{1};
  std::weak_ptr<int> token;
  bool has_token = false;
  // Captured when the object is constructed, so it names the constructing thread.
  std::thread::id thread = std::this_thread::get_id();
  // Raw pointers recorded by the binder's child calls; composites only keep them here.
  std::vector<IDispatch*> children;
  IntrinsicSlots slots;
  int resets = 0;

protected:
  // Protected so a fake cannot be deleted directly or live on the stack; its lifetime ends through
  // Release.
  virtual ~FakeObject();
};

std::wstring text_of(const VARIANT* v);

class FakeResponse : public FakeObject {
public:
  // Keeps its own copy of the run data and of the stop callback.
  FakeResponse(const ResponseRunData& run_data, StopScript stop_script)
      : FakeObject("Response"), data(run_data), stop(std::move(stop_script)) {}
  std::map<std::wstring, DISPID> members() const override;
  HRESULT call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) override;
  ResponseRunData data;
  StopScript stop;
};

class FakeServer : public FakeObject {
public:
  explicit FakeServer(const ServerBinding& b) : FakeObject("Server"), binding(b) {}
  std::map<std::wstring, DISPID> members() const override;
  HRESULT call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) override;
  ServerBinding binding;
};

class FakeApplication : public FakeObject {
public:
  explicit FakeApplication(std::shared_ptr<ApplicationState> s) : FakeObject("Application"), state(std::move(s)) {}
  std::map<std::wstring, DISPID> members() const override;
  HRESULT call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) override;
  std::shared_ptr<ApplicationState> state;
};

class FakeSession : public FakeObject {
public:
  explicit FakeSession(std::string session_id) : FakeObject("Session"), id(std::move(session_id)) {}
  std::map<std::wstring, DISPID> members() const override;
  HRESULT call(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result, EXCEPINFO* excep) override;
  std::string id;
  // Empty until something assigns a callback that takes a code page.
  std::function<void(uint32_t)> store_code_page;
};

// Counts what it built, so tests see reuse and releases.
class FakeBinder : public IntrinsicBinder {
public:
  // The fakes treat a CompositeDispatch pointer as the IDispatch itself; FakeFactory::release and
  // the fixture's casts rely on the same view.
  IDispatch* dispatch_of(CompositeDispatch* object) override { return reinterpret_cast<IDispatch*>(object); }
  // A null pointer has an empty kind, so it is neither a Session nor an Application.
  bool is_session_object(IDispatch* o) override { return kind_of(o) == "Session"; }
  bool is_application_object(IDispatch* o) override { return kind_of(o) == "Application"; }
  IDispatch* copy_session(IDispatch* from) override;
  void rebind_session(IDispatch* own, IDispatch* from) override;
  IDispatch* copy_application(IDispatch* from) override;
  void rebind_application(IDispatch* own, IDispatch* from) override;
  void bind_session_code_page(IDispatch* session, std::function<void(uint32_t)> store, IDispatch*, uint32_t*, bool,
                              uint32_t) override;
  std::shared_ptr<ApplicationState> application_state(IDispatch* application) override;
  IDispatch* new_response(const ResponseRunData& data, StopScript stop, ResponseErrorFlags* flags) override;
  void rebind_response(IDispatch* response, const ResponseRunData& data, StopScript stop,
                       ResponseErrorFlags* flags) override;
  IDispatch* new_request(const RequestBinding& binding) override;
  void rebind_request(IDispatch*, const RequestBinding&) override {}
  IDispatch* new_server(const ServerBinding& binding) override;
  void rebind_server(IDispatch* server, const ServerBinding& binding) override;
  void set_server_objects(IDispatch* server, const IntrinsicSlots& slots) override;
  IDispatch* new_asp(const IntrinsicSlots& slots) override;
  void set_asp_objects(IDispatch* asp, const IntrinsicSlots& slots) override;
  // Every object built here goes through made, so objects_made counts it.
  IDispatch* new_object_context() override { return made(new FakeObject("ObjectContext")); }
  IDispatch* new_composite() override { return made(new FakeObject("Composite")); }
  IDispatch* new_scripting_namespace() override { return made(new FakeObject("ScriptingNamespace")); }
  void set_namespace_objects(IDispatch* ns, const IntrinsicSlots& slots) override;
  IDispatch* new_scripting_namespace_item() override { return made(new FakeObject("ScriptingNamespaceItem")); }
  void reset_children(IDispatch* object, IDispatch* child) override;
  void append_child(IDispatch* object, IDispatch* child) override;
  IDispatch* new_adapter(AdapterKind kind, IDispatch* inner) override;
  void bind_run(IDispatch* object, const std::weak_ptr<int>& token) override;
  void unbind_run(IDispatch* object) override;

  // static_cast is only valid for objects built by these fakes; any other IDispatch would be
  // misread.
  static std::string kind_of(IDispatch* o) { return o ? static_cast<FakeObject*>(o)->kind : std::string(); }
  std::atomic<int> objects_made{0};

private:
  // The object is returned with the reference it was constructed with, which passes to the caller.
  IDispatch* made(FakeObject* o) {
    ++objects_made;
    return o;
  }
};

// Builds Session and Application objects for the runtime's event runner.
class FakeFactory : public IntrinsicObjectFactory {
public:
  CompositeDispatch* create_session(SessionObjectCallbacks callbacks) override;
  void set_contents_callbacks(CompositeDispatch*, SessionContentsCallbacks) override {}
  void set_code_page_lookup(CompositeDispatch*, std::function<bool(unsigned*)>) override {}
  CompositeDispatch* create_application(std::shared_ptr<ApplicationState> state,
                                        std::function<int(IDispatch*, std::string&)>) override;
  // Drops one reference through the IDispatch view of the object.
  void release(CompositeDispatch* object) override { reinterpret_cast<IDispatch*>(object)->Release(); }
  // Content keys are not resolved by this factory; the call always returns E_NOTIMPL.
  HRESULT resolve_contents_key(const VARIANT*, const std::vector<std::string>&, std::string&) override {
    return E_NOTIMPL;
  }
  // Always fails with -1 and the message "not here".
  int install_application_feature(Runtime&, IDispatch*, std::string& error) override {
    error = "not here";
    return -1;
  }
  // Always lets the request continue, so no router takes it over.
  RouterPass run_registered_routers(Runtime&, const std::string&, Ombrisa_Context*, const std::string&, std::string&,
                                    std::string&, std::string&, QueryCollectionData*) override {
    return RouterPass::Continue;
  }
};

// Live fake objects (made minus destroyed), to see that nothing leaks.
int live_objects();

}  // namespace fakes
