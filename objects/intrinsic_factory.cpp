#include "objects/intrinsic_factory.h"

#include "objects/application_dispatch.h"
#include "objects/application_features.h"
#include "objects/asp_adapters.h"
#include "objects/composite_dispatch.h"
#include "objects/contents.h"
#include "objects/session_dispatch.h"
#include "objects/type_cast.h"

namespace ombrisa {

CompositeDispatch* IntrinsicFactory::create_session(SessionObjectCallbacks callbacks) {
  try {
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
    return new ApplicationDispatch(std::move(state), std::move(use));
  } catch (...) {
    return nullptr;
  }
}

void IntrinsicFactory::release(CompositeDispatch* object) {
  if (object) object->Release();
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

int IntrinsicFactory::run_registered_routers(Runtime& runtime, const std::string& page_path,
                                             Ombrisa_Context* context, const std::string& session_id,
                                             std::string& target_path, std::string& script_path,
                                             std::string& redirect_target, QueryCollectionData* route_parameters) {
  try {
    return ombrisa::run_registered_routers(runtime, page_path, context, session_id, target_path, script_path,
                                           redirect_target, route_parameters);
  } catch (...) {
    return -1;
  }
}

IntrinsicObjectFactory* intrinsic_factory() {
  static IntrinsicFactory factory;
  // Components reach the script-visible Response through its IResponse.
  install_response_typed_adapter();
  return &factory;
}

}  // namespace ombrisa
