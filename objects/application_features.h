// Application.Use and the router pass: installing a router or a set of
// access rules as an immutable table of the runtime, and applying the
// installed tables to each page request.
#pragma once

#include <string>

#include "kel.h"
#include "runtime/collection_data.h"
#include "runtime/runtime.h"

namespace ombrisa {

// 0, or -1 with the first problem met in `error`; nothing is installed then.
// The feature is not released.
int install_application_feature(Runtime& runtime, IDispatch* feature, std::string& error);

// Applies every installed feature to the request. The caller sets the outputs
// first (the executed page path, script_path_of_context, "" and no
// parameters). Continue: go on with the outputs; Redirect: to
// `redirect_target`; Failed: the context has no request path. Access rules see the requested path,
// the executed path and every path a router produced in this pass, whatever
// the order in which they were installed.
RouterPass run_registered_routers(Runtime& runtime, const std::string& page_path, Ombrisa_Context* context,
                                  const std::string& session_id, std::string& target_path, std::string& script_path,
                                  std::string& redirect_target, QueryCollectionData* route_parameters);

}  // namespace ombrisa
