// The callbacks that bind a Session object and an Application object to the
// runtime's session table and application state for one page run or one
// global.asa event.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/intrinsic_objects.h"

namespace ombrisa {

class Runtime;

// The request pipeline's session variables, shared with the callbacks so
// that a Renew is seen by every later call.
struct SessionPipelineState {
  std::string session_id;
  bool abandoned = false;
  std::string set_cookie;      // value of the Set-Cookie header to send, "" for none
  bool secure_cookie = false;  // HTTPS request and keep_session_id_secure
};

// A session text as a script reads it, whole. `found` is false when there is
// none.
std::string read_session_text(Runtime& runtime, const std::string& id, const std::string& key, bool& found);

// Gives the live session of state.session_id a new unused id, contents kept,
// and sets the pipeline's Set-Cookie value; false when none could be drawn.
bool renew_session(Runtime& runtime, SessionPipelineState& state, std::string* new_id);
// The code page set explicitly for the live session, if any.
bool lookup_session_code_page(Runtime& runtime, const std::string& id, unsigned* code_page);
// The LCID the session set (Session.LCID); 0 when it set none or is gone.
uint32_t session_lcid(Runtime& runtime, const std::string& id);
// Keeps `lcid` with the session (no entry is made for a session that ended).
void set_session_lcid(Runtime& runtime, const std::string& id, uint32_t lcid);

// The Session object's callbacks. Page runs also get Renew; events leave it
// empty.
SessionObjectCallbacks make_session_callbacks(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                              uint32_t default_timeout, uint32_t default_code_page, bool enabled,
                                              bool with_renew);
SessionContentsCallbacks make_contents_callbacks(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                                 const std::shared_ptr<int>& token);

// The Session and Application objects of one run. The token keeps the
// Contents collection working; drop it when the run's result is taken.
struct RunIntrinsics {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  // Held in place (empty: none): a run's references cost no allocation of their own.
  IntrinsicRef session;
  IntrinsicRef application;
  CompositeDispatch* session_object() const { return session.get(); }
  CompositeDispatch* application_object() const { return application.get(); }
};

// Builds both objects; `page_mode` binds Renew and the code-page lookup as a
// page run needs. Nothing is built without an intrinsic object factory.
RunIntrinsics build_run_intrinsics(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                   uint32_t default_timeout, uint32_t default_code_page, bool allow_session_state,
                                   bool page_mode);

}  // namespace ombrisa
