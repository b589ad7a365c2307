#include "objects/intrinsic_factory.h"

#include "objects/application_features.h"
#include "objects/composite_dispatch.h"
#include "objects/contents.h"

namespace ombrisa {

// The Session and Application objects are not built yet: the runtime gets
// no object and runs pages without them.
CompositeDispatch* IntrinsicFactory::create_session(SessionObjectCallbacks) { return nullptr; }

void IntrinsicFactory::set_contents_callbacks(CompositeDispatch*, SessionContentsCallbacks) {}

void IntrinsicFactory::set_code_page_lookup(CompositeDispatch*, std::function<bool(unsigned*)>) {}

CompositeDispatch* IntrinsicFactory::create_application(std::shared_ptr<ApplicationState>,
                                                        std::function<int(IDispatch*, std::string&)>) {
    return nullptr;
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
    return &factory;
}

}  // namespace ombrisa
