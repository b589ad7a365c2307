#include "objects/intrinsic_factory.h"

#include <utility>

#include "objects/application_dispatch.h"
#include "objects/application_features.h"
#include "objects/asp_adapters.h"
#include "objects/composite_dispatch.h"
#include "objects/contents.h"
#include "objects/session_dispatch.h"
#include "objects/type_cast.h"

namespace ombrisa {

namespace {

// Every page run makes a Session and an Application object that live only
// for the run. The last of each that a thread let go of, when nothing else
// held it, serves that thread's next run instead of a new one; it holds no
// callable, state or binding of its run while it waits.
struct SpareObjects {
  SessionDispatch* session = nullptr;
  ApplicationDispatch* application = nullptr;
  bool closed = false;  // the thread is ending: free, do not keep
  ~SpareObjects() {
    closed = true;
    if (session) std::exchange(session, nullptr)->Release();
    if (application) std::exchange(application, nullptr)->Release();
  }
};

thread_local SpareObjects t_spare;

// Whether `object` can wait as a spare: its caller's is the only reference,
// and nothing but the constructor's state is left in its composite part.
bool may_keep(const CompositeDispatch& object, const void* slot_taken) {
  return !slot_taken && !t_spare.closed && object.sole_reference() && object.composite_state_empty();
}

}  // namespace

CompositeDispatch* IntrinsicFactory::create_session(SessionObjectCallbacks callbacks) {
  try {
    if (SessionDispatch* kept = std::exchange(t_spare.session, nullptr)) {
      try {
        kept->refill(std::move(callbacks));
      } catch (...) {
        kept->Release();
        throw;
      }
      return kept;
    }
    return new SessionDispatch(std::move(callbacks));
  } catch (...) {
    return nullptr;
  }
}

void IntrinsicFactory::set_contents_callbacks(CompositeDispatch* session, SessionContentsCallbacks callbacks) {
  if (auto* object = known_cast<SessionDispatch>(session)) object->set_contents_callbacks(std::move(callbacks));
}

void IntrinsicFactory::set_code_page_lookup(CompositeDispatch* session, std::function<bool(unsigned*)> lookup) {
  if (auto* object = known_cast<SessionDispatch>(session)) object->session_code_page_lookup = std::move(lookup);
}

CompositeDispatch* IntrinsicFactory::create_application(std::shared_ptr<ApplicationState> state,
                                                        std::function<int(IDispatch*, std::string&)> use) {
  try {
    if (ApplicationDispatch* kept = std::exchange(t_spare.application, nullptr)) {
      kept->refill(std::move(state), std::move(use));
      return kept;
    }
    return new ApplicationDispatch(std::move(state), std::move(use));
  } catch (...) {
    return nullptr;
  }
}

void IntrinsicFactory::release(CompositeDispatch* object) {
  if (!object) return;
  if (auto* session = known_cast<SessionDispatch>(object); session && may_keep(*session, t_spare.session)) {
    session->retire();
    // Bound to this thread with no token, as a new object is.
    session->bind_run({});
    t_spare.session = session;
    return;
  }
  if (auto* application = known_cast<ApplicationDispatch>(object);
      application && may_keep(*application, t_spare.application)) {
    application->retire();
    application->bind_run({});
    t_spare.application = application;
    return;
  }
  object->Release();
}

HRESULT IntrinsicFactory::resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys,
                                               std::string& name) {
  try {
    return ombrisa::resolve_contents_key(key, keys, name);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

void IntrinsicFactory::bind_run(CompositeDispatch* object, const std::weak_ptr<int>& token) {
  if (object) object->bind_run(token);
}

int IntrinsicFactory::install_application_feature(Runtime& runtime, IDispatch* feature, std::string& error) {
  return ombrisa::install_application_feature(runtime, feature, error);
}

RouterPass IntrinsicFactory::run_registered_routers(Runtime& runtime, const std::string& page_path,
                                                    Ombrisa_Context* context, const std::string& session_id,
                                                    std::string& target_path, std::string& script_path,
                                                    std::string& redirect_target,
                                                    QueryCollectionData* route_parameters) {
  try {
    return ombrisa::run_registered_routers(runtime, page_path, context, session_id, target_path, script_path,
                                           redirect_target, route_parameters);
  } catch (...) {
    return RouterPass::Failed;
  }
}

IntrinsicObjectFactory* intrinsic_factory() {
  static IntrinsicFactory factory;
  // Components reach the script-visible Response through its IResponse.
  install_response_typed_adapter();
  return &factory;
}

}  // namespace ombrisa
