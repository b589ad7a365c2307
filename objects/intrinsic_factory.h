// The intrinsic objects as the page runtime builds and drives them: the
// server program installs this factory at start-up.
#pragma once

#include "runtime/intrinsic_objects.h"

namespace ombrisa {

// Wraps the intrinsic-object code for the runtime, stopping exceptions at this boundary. The
// create methods return null on any exception, resolve_contents_key maps bad_alloc to
// E_OUTOFMEMORY and other exceptions to E_FAIL, and run_registered_routers turns any exception
// into RouterPass::Failed.
class IntrinsicFactory final : public IntrinsicObjectFactory {
public:
  // Can hand back the thread's kept spare, refilled with the new callbacks, instead of allocating.
  // It returns null on failure.
  CompositeDispatch* create_session(SessionObjectCallbacks callbacks) override;
  void set_contents_callbacks(CompositeDispatch* session, SessionContentsCallbacks callbacks) override;
  void set_code_page_lookup(CompositeDispatch* session, std::function<bool(unsigned*)> lookup) override;
  CompositeDispatch* create_application(std::shared_ptr<ApplicationState> state,
                                        std::function<int(IDispatch*, std::string&)> use) override;
  // Objects from the create methods go back through here rather than through Release, so a
  // sole-referenced object can become the thread's spare. Null is ignored.
  void release(CompositeDispatch* object) override;
  void bind_run(CompositeDispatch* object, const std::weak_ptr<int>& token) override;
  HRESULT resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys, std::string& name) override;
  int install_application_feature(Runtime& runtime, IDispatch* feature, std::string& error) override;
  RouterPass run_registered_routers(Runtime& runtime, const std::string& page_path, Ombrisa_Context* context,
                                    const std::string& session_id, std::string& target_path,
                                    std::string& script_path, std::string& redirect_target,
                                    QueryCollectionData* route_parameters) override;
};

// The process-wide instance.
IntrinsicObjectFactory* intrinsic_factory();

}  // namespace ombrisa
