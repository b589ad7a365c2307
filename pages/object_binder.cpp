/*
 * Implements IntrinsicBinder over the concrete dispatch classes. Each new_ member constructs one
 * object. Each rebind_ or set_ member first casts the IDispatch it is given to its class, directly
 * or through composite_of, and does nothing when the cast fails. Session and Application are
 * copied or rebound from the caller's objects; Request, Server and Response are rebuilt from the
 * binding records the host fills in. bind_run and unbind_run reach every run binding an object
 * carries, including a composite's run companion, and a single stateless instance serves the whole
 * process.
 */
#include "pages/object_binder.h"

#include <utility>

#include "objects/application_dispatch.h"
#include "objects/asp_adapters.h"
#include "objects/composite_dispatch.h"
#include "objects/request_dispatch.h"
#include "objects/response_dispatch.h"
#include "objects/script_namespaces.h"
#include "objects/server_dispatch.h"
#include "objects/session_dispatch.h"
#include "objects/type_cast.h"

namespace ombrisa {
namespace {

// One cast each, straight from the interface pointer: a run asks a dozen times.
SessionDispatch* session_of(IDispatch* object) { return known_cast<SessionDispatch>(object); }
ApplicationDispatch* application_of(IDispatch* object) { return known_cast<ApplicationDispatch>(object); }
ResponseDispatch* response_of(IDispatch* object) { return known_cast<ResponseDispatch>(object); }

// Copies the host's binding into the Server object's own record; new_server and rebind_server both
// go through it, so a new Server and a rebound one are filled alike.
void fill_server_binding(const ServerBinding& b, ServerObjectBinding& s) {
  s.page_path = b.page_path;
  s.page_directory = b.page_directory;
  s.request_path = b.script_path;
  // An empty document root falls back to the application root, so "/" still maps somewhere when
  // the context names no document root; bind_request makes the same choice for Request.
  s.document_root = b.document_root.empty() ? b.application_root : b.document_root;
  s.parent_paths_enabled = b.parent_paths;
  s.default_error_text = b.default_error_text;
  s.execute_transfer = b.execute_transfer;
  s.error_record = b.error_data;
  s.error_flags = b.error_flags;
  s.script_timeout_get = b.script_timeout_get;
  s.script_timeout_set = b.script_timeout_set;
  s.code_page = b.code_page;
}

// A failed cast upstream arrives here as null and is skipped; otherwise each of the five slots is
// passed its IntrinsicSlots field as it is, nulls included.
void fill_slots(CompositeDispatch* object, const IntrinsicSlots& slots) {
  if (!object) return;
  object->set_intrinsic(CompositeDispatch::kRequest, slots.request);
  object->set_intrinsic(CompositeDispatch::kResponse, slots.response);
  object->set_intrinsic(CompositeDispatch::kServer, slots.server);
  object->set_intrinsic(CompositeDispatch::kSession, slots.session);
  object->set_intrinsic(CompositeDispatch::kApplication, slots.application);
}

class ObjectBinder final : public IntrinsicBinder {
public:
  // A CompositeDispatch already is an IDispatch, so the implicit upcast is the whole conversion
  // and a null input stays null.
  IDispatch* dispatch_of(CompositeDispatch* object) override { return object; }
  bool is_session_object(IDispatch* object) override { return session_of(object) != nullptr; }
  bool is_application_object(IDispatch* object) override { return application_of(object) != nullptr; }

  IDispatch* copy_session(IDispatch* from) override {
    // The copy starts with no callbacks, and takes the source's identity and callbacks only when
    // `from` really is a SessionDispatch; otherwise it stays blank.
    auto* own = new SessionDispatch(SessionObjectCallbacks{});
    if (SessionDispatch* source = session_of(from)) own->rebind_from(*source);
    return own;
  }
  void rebind_session(IDispatch* own, IDispatch* from) override {
    SessionDispatch* target = session_of(own);
    SessionDispatch* source = session_of(from);
    // Rebinding an object from itself is skipped, as is the call when either side is not a
    // SessionDispatch.
    if (target && source && target != source) target->rebind_from(*source);
  }
  IDispatch* copy_application(IDispatch* from) override {
    ApplicationDispatch* source = application_of(from);
    // The copy is built on the source's ApplicationState shared_ptr, so both objects point at one
    // state; with no ApplicationDispatch source it gets none and nothing is rebound.
    auto* own = new ApplicationDispatch(source ? source->state() : nullptr, {});
    if (source) own->rebind_from(*source);
    return own;
  }
  void rebind_application(IDispatch* own, IDispatch* from) override {
    ApplicationDispatch* target = application_of(own);
    ApplicationDispatch* source = application_of(from);
    if (target && source && target != source) target->rebind_from(*source);
  }
  // Assigning Session.CodePage also sets the running response's code page.
  void bind_session_code_page(IDispatch* session, std::function<void(uint32_t)> store_page_value, IDispatch*,
                              uint32_t*, bool, uint32_t) override {
    // Held as it is: an empty one is never called, as before.
    if (SessionDispatch* s = session_of(session)) s->set_code_page_notify(std::move(store_page_value));
  }
  // Null when the object is not an ApplicationDispatch; the host keeps the returned state for the
  // run and unlocks it in cleanup.
  std::shared_ptr<ApplicationState> application_state(IDispatch* application) override {
    ApplicationDispatch* a = application_of(application);
    return a ? a->state() : nullptr;
  }

  IDispatch* new_response(const ResponseRunData& data, StopScript stop, ResponseErrorFlags* flags) override {
    // The flags pointer is the run's own record; a Response kept in a bundle is pointed at the
    // next run's record through rebind_response.
    return new ResponseDispatch(data, std::move(stop), flags);
  }
  void rebind_response(IDispatch* response, const ResponseRunData& data, StopScript stop,
                       ResponseErrorFlags* flags) override {
    // Response is cast directly, not through composite_of, because it is the one intrinsic that is
    // not a composite (see for_each_binding); a failed cast leaves it untouched.
    if (ResponseDispatch* r = response_of(response)) rebind_response_dispatch(r, data, std::move(stop), flags, {});
  }
  IDispatch* new_request(const RequestBinding& b) override {
    // from_context builds the object from the host context, script path and query. The root folder
    // and the code-page source are then given the run's page path and the bundle's code page by
    // address, not as copies.
    RequestDispatch* request = RequestDispatch::from_context(b.context, b.script_path.c_str(), b.query, {});
    request->set_root_folder(b.page_path, b.script_path, b.document_root);
    request->set_code_page_source(b.code_page);
    return request;
  }
  void rebind_request(IDispatch* request, const RequestBinding& b) override {
    // A kept Request is reached through composite_of before the class cast; anything that is not a
    // RequestDispatch is left as it was.
    if (auto* r = known_cast<RequestDispatch>(composite_of(request))) {
      r->rebind_from_context(b.context, b.script_path.c_str(), b.query, {});
      r->set_root_folder(b.page_path, b.script_path, b.document_root);
      r->set_code_page_source(b.code_page);
    }
  }
  IDispatch* new_server(const ServerBinding& b) override {
    ServerObjectBinding binding;
    fill_server_binding(b, binding);
    return new ServerDispatch(std::move(binding));
  }
  void rebind_server(IDispatch* server, const ServerBinding& b) override {
    // rebind_in_place hands the object's own binding record to the lambda, which refills it
    // through fill_server_binding, the same path new_server takes.
    if (auto* s = known_cast<ServerDispatch>(composite_of(server)))
      s->rebind_in_place([&](ServerObjectBinding& binding) { fill_server_binding(b, binding); });
  }
  // Server needs only Request and Response; holding itself would be a cycle.
  void set_server_objects(IDispatch* server, const IntrinsicSlots& slots) override {
    if (auto* s = known_cast<ServerDispatch>(composite_of(server))) s->set_objects(slots.request, slots.response);
  }

  IDispatch* new_asp(const IntrinsicSlots& slots) override {
    auto* asp = new AspDispatch();
    // The slots are set before the new object is handed out; the host adds the engines' dispatches
    // as children later, through reset_children and append_child.
    fill_slots(asp, slots);
    return asp;
  }
  void set_asp_objects(IDispatch* asp, const IntrinsicSlots& slots) override {
    CompositeDispatch* c = composite_of(asp);
    fill_slots(c, slots);
    // After the new slots, the previous run's children are dropped, so no script dispatch of an
    // earlier engine stays merged into the ASP object.
    if (c) c->reset_children(nullptr);
  }
  IDispatch* new_object_context() override { return new ObjectContextDispatch(); }
  IDispatch* new_composite() override { return new CompositeDispatch(); }
  IDispatch* new_scripting_namespace() override { return new ScriptingNamespaceDispatch(); }
  void set_namespace_objects(IDispatch* scripting_namespace, const IntrinsicSlots& slots) override {
    fill_slots(composite_of(scripting_namespace), slots);
  }
  IDispatch* new_scripting_namespace_item() override { return new ScriptingNamespaceItemDispatch(); }
  // A non-composite object is ignored. The host calls this with null to empty an object, then
  // again with the page's script dispatch once it is parsed.
  void reset_children(IDispatch* object, IDispatch* child) override {
    if (CompositeDispatch* c = composite_of(object)) c->reset_children(child);
  }
  void append_child(IDispatch* object, IDispatch* child) override {
    if (CompositeDispatch* c = composite_of(object)) c->append_child(child);
  }

  IDispatch* new_adapter(AdapterKind kind, IDispatch* inner) override {
    // The static_cast relies on AdapterKind and AspAdapterKind listing their kinds in one order,
    // which the static_assert below checks at Server.
    return new_asp_adapter(static_cast<AspAdapterKind>(kind), inner);
  }
  IDispatch* inner_of_sole_adapter(AdapterKind kind, IDispatch* adapter) override {
    return inner_of_sole_asp_adapter(static_cast<AspAdapterKind>(kind), adapter);
  }

  void bind_run(IDispatch* object, const std::weak_ptr<int>& token) override {
    // The generic lambda is instantiated for both CompositeDispatch and ResponseDispatch, and each
    // type supplies its own bind_run for the token.
    for_each_binding(object, [&](auto& bound) { bound.bind_run(token); });
  }
  void unbind_run(IDispatch* object) override {
    for_each_binding(object, [](auto& bound) { bound.unbind_run(); });
  }

private:
  // The run bindings an object carries: a Response binds its headers and
  // cookies objects itself; a Request's ServerVariables object has its own.
  // Composites (all but Response) are asked first: each kind check is a cast.
  template <class Apply>
  static void for_each_binding(IDispatch* object, Apply apply) {
    // When a composite is found, its run companion (if any) is bound as well and the Response cast
    // is never tried; only a non-composite reaches response_of.
    if (CompositeDispatch* c = composite_of(object)) {
      apply(*c);
      if (CompositeDispatch* companion = c->run_companion()) apply(*companion);
      return;
    }
    if (ResponseDispatch* r = response_of(object)) apply(*r);
  }
};

static_assert(static_cast<int>(AdapterKind::Server) == static_cast<int>(AspAdapterKind::Server),
              "the two adapter kind lists must stay in one order");

}  // namespace

// A function-local static, made on the first call and shared by every caller in the process; the
// binder keeps no state of its own.
IntrinsicBinder* object_binder() {
  static ObjectBinder binder;
  return &binder;
}

}  // namespace ombrisa
