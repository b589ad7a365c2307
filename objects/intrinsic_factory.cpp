#include "objects/intrinsic_factory.h"

#include "objects/asp_adapters.h"
#include "objects/composite_dispatch.h"
#include "objects/contents.h"

namespace ombrisa {

// The Session and Application objects and the application features are
// not built yet: the runtime gets no object (it runs pages without them), and
// a feature cannot be installed, so there is never a router to run.
namespace {
constexpr const char* kNotBuilt = "intrinsic objects not built";
}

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

int IntrinsicFactory::install_application_feature(Runtime&, IDispatch*, std::string& error) {
    error = kNotBuilt;
    return -1;
}

int IntrinsicFactory::run_registered_routers(Runtime&, const std::string&, Ombrisa_Context*, const std::string&,
                                             std::string&, const std::string&, std::string&,
                                             QueryCollectionData*) {
    return 0;
}

IntrinsicObjectFactory* intrinsic_factory() {
    static IntrinsicFactory factory;
    // Components reach the script-visible Response through its IResponse.
    install_response_typed_adapter();
    return &factory;
}

}  // namespace ombrisa
