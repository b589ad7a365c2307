/*
 * Clears a dispatch bundle's references one slot at a time and resets its values. Each thread gets
 * one persistent bundle: a thread_local holder marks it persistent when it is made on first use,
 * and its destructor releases the bundle when the thread exits.
 */
#include "pages/dispatch_bundle.h"

#include "pages/script_site.h"

namespace ombrisa {

namespace {

template <typename T>
void release_slot(T*& slot) {
  // The slot is cleared before Release runs, so the bundle never keeps a pointer whose reference
  // has already been given up, and a second release of the same slot does nothing.
  T* old = slot;
  slot = nullptr;
  if (old) old->Release();
}

struct ThreadBundle {
  ActiveScriptDispatchBundle bundle;
  ThreadBundle() { bundle.persistent = true; }
  ~ThreadBundle() { release_dispatch_bundle(bundle); }
};

}  // namespace

void release_dispatch_bundle(ActiveScriptDispatchBundle& b) {
  release_slot(b.site);
  for (IDispatch*& adapter : b.published) release_slot(adapter);
  release_slot(b.scripting_namespace_item);
  release_slot(b.request);
  release_slot(b.response);
  release_slot(b.server);
  release_slot(b.session);
  release_slot(b.application);
  release_slot(b.asp);
  release_slot(b.object_context);
  release_slot(b.spare_composite);
  release_slot(b.scripting_namespace);
  b.code_page = 0;
  b.nesting_depth = 0;
  b.application_root.clear();
}

ActiveScriptDispatchBundle& thread_dispatch_bundle() {
  thread_local ThreadBundle holder;
  return holder.bundle;
}

}  // namespace ombrisa
