// The intrinsic objects, the script site and the per-request values that the
// runs of one thread share (the thread's persistent bundle), that one run
// owns alone (a run-local bundle), or that a child page borrows from its
// caller.
#pragma once

#include <cstdint>
#include <string>

#include "kel.h"

namespace ombrisa {

class ActiveScriptSite;

struct ActiveScriptDispatchBundle {
  IDispatch* request = nullptr;
  IDispatch* response = nullptr;
  IDispatch* server = nullptr;
  IDispatch* session = nullptr;
  IDispatch* application = nullptr;
  IDispatch* asp = nullptr;
  IDispatch* object_context = nullptr;
  IDispatch* spare_composite = nullptr;
  IDispatch* scripting_namespace = nullptr;
  IDispatch* scripting_namespace_item = nullptr;
  ActiveScriptSite* site = nullptr;
  // The typed adapters (over the run's forwarders) a top-level run published
  // in the object context: Request, Response, Session, Application, Server.
  // Kept for the next run, which takes each one nobody else holds any more.
  IDispatch* published[5] = {};
  uint32_t code_page = 0;      // the running response's code page
  uint32_t nesting_depth = 0;  // Server.Execute / Server.Transfer depth
  std::string application_root;
  bool persistent = false;
};

// Releases what the bundle holds (site first, scripting namespace last) and
// resets its values.
void release_dispatch_bundle(ActiveScriptDispatchBundle& bundle);

// The calling thread's persistent bundle, released when the thread ends.
ActiveScriptDispatchBundle& thread_dispatch_bundle();

}  // namespace ombrisa
