// The seam between the script host and the intrinsic objects. The host owns
// the state of a run (response data, error record, callables) and decides
// which objects a run builds, keeps or rebinds; the objects library answers
// the class-specific work through IntrinsicBinder. Objects cross as IDispatch
// pointers; the run data are the objects library's own plain records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/asp_error_data.h"
#include "kel.h"
#include "objects/response_dispatch.h"
#include "objects/response_error_flags.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class ApplicationState;
class CompositeDispatch;
struct QueryCollectionData;

// What the Request object is built from.
struct RequestBinding {
  const Ombrisa_Context* context = nullptr;  // null: every text empty
  std::string script_path;
  const QueryCollectionData* query = nullptr;
  // What the folder "/" maps to is worked out of, as Server.MapPath takes
  // it; lent by the run, which outlives the binding.
  const std::string* page_path = nullptr;
  const char* document_root = "";
  const uint32_t* code_page = nullptr;  // the run's Response.CodePage, which request text is read in
};

// Server.Execute / Server.Transfer: 0, or non-zero with a message.
using ServerExecuteCallable = std::function<int(const std::string& path, bool transfer, std::string& error_text)>;

// What the Server object is built or rebound with.
struct ServerBinding {
  std::string page_path;
  std::string page_directory;
  std::string script_path;
  std::string application_root;
  std::string document_root;
  bool parent_paths = false;
  std::string default_error_text;
  ServerExecuteCallable execute_transfer;
  bool named_run = false;
  uint16_t* status = nullptr;
  AspErrorData* error_data = nullptr;
  ResponseErrorFlags* error_flags = nullptr;
  std::function<uint32_t()> script_timeout_get;
  std::function<void(uint32_t)> script_timeout_set;
  const uint32_t* code_page = nullptr;  // the run's Response.CodePage, which URLEncode encodes in
};

// The five objects a namespace object or Server holds in its slots.
struct IntrinsicSlots {
  IDispatch* request = nullptr;
  IDispatch* response = nullptr;
  IDispatch* server = nullptr;
  IDispatch* session = nullptr;
  IDispatch* application = nullptr;
};

enum class AdapterKind { Request, Response, Session, Application, Server };

// The objects library's answers. Every "new_" member hands out one reference;
// the others neither add nor drop references of the objects they are given
// unless they say so.
class IntrinsicBinder {
public:
  virtual ~IntrinsicBinder() = default;

  // The caller's Session / Application object as a dispatch (null stays null).
  virtual IDispatch* dispatch_of(CompositeDispatch* object) = 0;
  virtual bool is_session_object(IDispatch* object) = 0;
  virtual bool is_application_object(IDispatch* object) = 0;
  // A new object of the bundle's own carrying a copy of the other's identity
  // and callbacks; rebind_* copies them into an existing one.
  virtual IDispatch* copy_session(IDispatch* from) = 0;
  virtual void rebind_session(IDispatch* own, IDispatch* from) = 0;
  virtual IDispatch* copy_application(IDispatch* from) = 0;
  virtual void rebind_application(IDispatch* own, IDispatch* from) = 0;
  // The code-page wiring of a Session object for this run.
  virtual void bind_session_code_page(IDispatch* session, std::function<void(uint32_t)> store_page_value,
                                      IDispatch* response, uint32_t* code_page, bool from_directive,
                                      uint32_t initial_code_page) = 0;
  // The state behind an Application object; null when it has none.
  virtual std::shared_ptr<ApplicationState> application_state(IDispatch* application) = 0;

  // Response over one run's data; `stop` is called by End on its first call.
  virtual IDispatch* new_response(const ResponseRunData& data, StopScript stop, ResponseErrorFlags* flags) = 0;
  virtual void rebind_response(IDispatch* response, const ResponseRunData& data, StopScript stop,
                               ResponseErrorFlags* flags) = 0;
  virtual IDispatch* new_request(const RequestBinding& binding) = 0;
  virtual void rebind_request(IDispatch* request, const RequestBinding& binding) = 0;
  virtual IDispatch* new_server(const ServerBinding& binding) = 0;
  virtual void rebind_server(IDispatch* server, const ServerBinding& binding) = 0;
  // Replaces the objects Server holds (a reference on each new one).
  virtual void set_server_objects(IDispatch* server, const IntrinsicSlots& slots) = 0;

  virtual IDispatch* new_asp(const IntrinsicSlots& slots) = 0;
  // Replaces the five slots and empties the children.
  virtual void set_asp_objects(IDispatch* asp, const IntrinsicSlots& slots) = 0;
  virtual IDispatch* new_object_context() = 0;
  virtual IDispatch* new_composite() = 0;
  virtual IDispatch* new_scripting_namespace() = 0;
  virtual void set_namespace_objects(IDispatch* scripting_namespace, const IntrinsicSlots& slots) = 0;
  virtual IDispatch* new_scripting_namespace_item() = 0;
  // Empties the children (merged ids restart at 0x20000), then adds `child`
  // (with a reference) when it is not null.
  virtual void reset_children(IDispatch* object, IDispatch* child) = 0;
  // Adds `child` with a reference unless the object already holds it.
  virtual void append_child(IDispatch* object, IDispatch* child) = 0;

  // A new typed adapter over the object, published in the object context.
  virtual IDispatch* new_adapter(AdapterKind kind, IDispatch* inner) = 0;
  // What `adapter` (one `new_adapter` made for `kind`) wraps, when the
  // caller's reference is its only one; null when unknown.
  virtual IDispatch* inner_of_sole_adapter(AdapterKind, IDispatch* /*adapter*/) { return nullptr; }

  // Run binding: an object answers only while the token lives and only on
  // the binding thread; unbinding makes it answer E_UNEXPECTED.
  virtual void bind_run(IDispatch* object, const std::weak_ptr<int>& token) = 0;
  virtual void unbind_run(IDispatch* object) = 0;
};

// The binder the objects library installs at start-up; null until then.
void set_default_intrinsic_binder(IntrinsicBinder* binder);
IntrinsicBinder* default_intrinsic_binder();

}  // namespace ombrisa
