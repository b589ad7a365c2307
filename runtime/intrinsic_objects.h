// What the runtime needs of the intrinsic objects: building the Session and
// Application objects with the runtime's callbacks, installing application
// features and running the installed routers. The intrinsic objects implement
// it; the runtime holds it by pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kel.h"
#include "runtime/ombrisa_api.h"
#include "runtime/stored_value.h"

namespace ombrisa {

class ApplicationState;
class CompositeDispatch;
struct QueryCollectionData;

// Arguments of the Session object's constructor, in its order. Empty
// callables are never called.
struct SessionObjectCallbacks {
  std::function<std::string(const std::string& key)> contents_get;
  // The writers answer false when the store had no room (nothing stored).
  std::function<bool(const std::string& key, const StoredValue& value)> contents_set;
  std::function<void()> abandon;
  std::function<bool(std::string* new_id)> renew;
  std::string session_id;
  std::function<unsigned()> timeout_get;
  std::function<void(unsigned)> timeout_set;
  std::function<unsigned()> code_page_get;
  std::function<void(unsigned)> code_page_set;
  std::function<void(unsigned)> code_page_notify;
  // The session's LCID (0: none set, the site's) and its writer.
  std::function<unsigned()> lcid_get;
  std::function<void(unsigned)> lcid_set;
  bool enabled = true;
  std::function<bool(const std::string& key, VARIANT* out)> value_get;
  std::function<bool(const std::string& key, IUnknown* object)> object_set;
  // When it answers true, its code page is what CodePage reads (page runs).
  std::function<bool(unsigned* code_page)> code_page_lookup;
  // Keeps alive what the callables above may point at.
  std::shared_ptr<const void> owner;
};

// The Contents collection works only while `token` is alive.
struct SessionContentsCallbacks {
  std::weak_ptr<int> token;
  std::function<int(std::vector<std::string>& keys)> keys;
  std::function<int(const VARIANT& key)> remove;
  std::function<int()> remove_all;
  std::shared_ptr<const void> owner;  // as in SessionObjectCallbacks
};

// What the pass of the application's routers and access rules decided.
enum class RouterPass {
  Continue,  // go on (target and script path possibly rewritten)
  Redirect,  // answer with a redirect to the rule's target
  Failed,    // the context has no request path
};

class IntrinsicObjectFactory {
public:
  virtual ~IntrinsicObjectFactory() = default;

  // A new Session object holding one reference.
  virtual CompositeDispatch* create_session(SessionObjectCallbacks callbacks) = 0;
  virtual void set_contents_callbacks(CompositeDispatch* session, SessionContentsCallbacks callbacks) = 0;
  virtual void set_code_page_lookup(CompositeDispatch* session, std::function<bool(unsigned*)> lookup) = 0;
  // A new Application object holding one reference.
  virtual CompositeDispatch* create_application(std::shared_ptr<ApplicationState> state,
                                                std::function<int(IDispatch*, std::string&)> use) = 0;
  virtual void release(CompositeDispatch* object) = 0;
  // Ties the object to its run: it answers only on the calling thread and
  // while `token` lives.
  virtual void bind_run(CompositeDispatch* object, const std::weak_ptr<int>& token) {
    (void)object;
    (void)token;
  }

  // A Contents key (name, or 1-based index into `keys`) as a name; a
  // negative HRESULT when it cannot be resolved.
  virtual HRESULT resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys,
                                       std::string& name) = 0;

  // Reads a route or session access table from the object and adds it to the
  // runtime's features. Non-zero with a message when it is not one.
  virtual int install_application_feature(class Runtime& runtime, IDispatch* feature, std::string& error) = 0;
  virtual RouterPass run_registered_routers(class Runtime& runtime, const std::string& page_path,
                                            Ombrisa_Context* context, const std::string& session_id,
                                            std::string& target_path, std::string& script_path,
                                            std::string& redirect_target, QueryCollectionData* route_parameters) = 0;
};

void set_default_intrinsic_factory(IntrinsicObjectFactory* factory);
IntrinsicObjectFactory* default_intrinsic_factory();

// Drops the one reference a factory handed out.
class IntrinsicRef {
public:
  IntrinsicRef() = default;
  IntrinsicRef(IntrinsicObjectFactory* factory, CompositeDispatch* object) : factory_(factory), object_(object) {}
  IntrinsicRef(const IntrinsicRef&) = delete;
  IntrinsicRef& operator=(const IntrinsicRef&) = delete;
  IntrinsicRef(IntrinsicRef&& other) noexcept
      : factory_(std::exchange(other.factory_, nullptr)), object_(std::exchange(other.object_, nullptr)) {}
  IntrinsicRef& operator=(IntrinsicRef&& other) noexcept {
    if (this != &other) {
      drop();
      factory_ = std::exchange(other.factory_, nullptr);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~IntrinsicRef() { drop(); }
  // Gives the reference back now.
  void reset() noexcept { drop(); }
  CompositeDispatch* get() const { return object_; }

private:
  void drop() noexcept {
    if (factory_ && object_) factory_->release(std::exchange(object_, nullptr));
  }

  IntrinsicObjectFactory* factory_ = nullptr;
  CompositeDispatch* object_ = nullptr;
};

}  // namespace ombrisa
