// Running one global.asa event outside any page.
#include <cstring>

#include "compiler/named_item_mask.h"
#include "runtime/apartment.h"
#include "runtime/runtime.h"
#include "runtime/session_callbacks.h"
#include "runtime/session_store.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// The page an event runs: one code chunk holding every handler.
CompiledPage build_event_page(const GlobalHandlers& handlers, const RuntimeExecutionSettingsSnapshot& snapshot,
                              const char* event_name) {
  // Source path: the handlers' own, else "global.asa" or "global.asa[language]" when only a
  // language is known.
  CompiledPage page;
  if (!handlers.source_path.empty())
    page.source_path = handlers.source_path;
  else if (handlers.language.empty())
    page.source_path = "global.asa";
  else
    page.source_path = "global.asa[" + handlers.language + "]";
  // Handlers without a language run in the default script language of the settings.
  page.language = handlers.language.empty() ? snapshot.script_language : handlers.language;
  page.content_hash = handlers.content_key;
  PageChunk chunk;
  chunk.kind = ChunkKind::Code;
  chunk.text = handlers.script_text;
  chunk.file = page.source_path;
  chunk.line = 1;
  chunk.origins.push_back({page.source_path, 1});
  page.chunks.push_back(std::move(chunk));
  // Application_OnStart is given only the Server and Application objects; other events get the
  // mask worked out from the page's code.
  page.named_item_mask = std::strcmp(event_name, "Application_OnStart") == 0
                             ? uint32_t(kNamedItemServer | kNamedItemApplication)
                             : compute_named_item_mask(page);
  return page;
}

// Private buffers of an event run: nothing it writes reaches the request.
struct EventContext {
  // The event's own response buffers, of fixed small sizes, so an event's output or headers cannot
  // reach the request's answer.
  Ombrisa_Context ctx;
  char body[32];
  char content_type[64];
  char headers[256];
};

}  // namespace

bool enter_apartment(ApartmentHandle& handle, std::string& error) {
  // An existing handle counts as entered; `initialized` is set only when CoInitializeEx returned
  // S_OK.
  if (handle) return true;
  handle = std::make_unique<ApartmentHolder>();
  handle->hr = CoInitializeEx(nullptr, 0);
  handle->initialized = handle->hr == S_OK;
  // A thread already in another apartment mode (kRpcChangedMode) still counts as success.
  if (FAILED(handle->hr) && handle->hr != kRpcChangedMode) {
    error = "CoInitializeEx failed hr=" + hresult_hex(handle->hr);
    return false;
  }
  return true;
}

ScriptRunResult Runtime::execute_global_event_handler(const GlobalHandlers& handlers, const char* event_name,
                                                      Ombrisa_Context* request, const std::string& session_id,
                                                      bool& abandoned, std::string& error, const char* error_context,
                                                      const uint8_t* error_context_flag, bool& procedure_ran,
                                                      bool apartment_entered) {
  procedure_ran = false;
  // No event name, an empty name, or no script: nothing runs, and procedure_ran stays false.
  if (!event_name || !*event_name || handlers.script_text.empty()) return ScriptRunResult::Done;

  ApartmentHandle apartment;
  if (!apartment_entered && !enter_apartment(apartment, error)) return ScriptRunResult::Failed;

  RuntimeExecutionSettingsSnapshot snapshot;
  snapshot_execution_settings(snapshot, *this);
  CompiledPage page = build_event_page(handlers, snapshot, event_name);

  uint32_t default_timeout, default_code_page;
  bool session_enabled;
  {
    // Session settings are read under the runtime mutex; a session code page of 0 falls back to
    // the execution code page.
    std::lock_guard<std::mutex> lock(mutex);
    default_timeout = clamp_session_timeout(session_timeout_minutes);
    default_code_page = session_code_page != 0 ? session_code_page : snapshot.code_page;
    session_enabled = allow_session_state;
  }

  auto state = std::make_shared<SessionPipelineState>();
  state->session_id = session_id;
  // References the state's copy, so ctx.session_id below stays valid as long as `state` lives.
  const std::string& id = state->session_id;
  RunIntrinsics objects = build_run_intrinsics(*this, state, default_timeout, default_code_page, session_enabled,
                                               false);
  CompositeDispatch* session_object = objects.session_object();
  CompositeDispatch* application_object = objects.application_object();

  auto event = std::make_unique<EventContext>();
  Ombrisa_Context& ctx = event->ctx;
  Ombrisa_ContextInit(&ctx);
  // With a request its fields are lent, not copied; without one a bare GET of "/" carrying the
  // given session id is used.
  if (request) {
    ctx.method = request->method;
    ctx.request_path = request->request_path;
    ctx.document_root = request->document_root;
    ctx.query_string = request->query_string;
    ctx.body = request->body;
    ctx.body_length = request->body_length;
    ctx.cookie_header = request->cookie_header;
    ctx.content_type = request->content_type;
    ctx.remote_addr = request->remote_addr;
    ctx.host = request->host;
    ctx.user_agent = request->user_agent;
    ctx.session_id = request->session_id;
    ctx.is_https = request->is_https;
    ctx.executed_path = request->executed_path;
    ctx.header_names = request->header_names;
    ctx.header_values = request->header_values;
    ctx.header_count = request->header_count;
    ctx.protocol = request->protocol;
    ctx.connection_socket = request->connection_socket;
    ctx.server_port = request->server_port;
    ctx.remote_port = request->remote_port;
    // A status of 0 or below becomes 200.
    ctx.status = request->status > 0 ? request->status : 200;
    ctx.page_result = request->page_result;
    ctx.suppress_error_response = request->suppress_error_response;
    ctx.send_error_detail = request->send_error_detail;
  } else {
    ctx.method = "GET";
    ctx.request_path = "/";
    ctx.executed_path = "/";
    ctx.query_string = "";
    ctx.body = "";
    ctx.cookie_header = "";
    ctx.content_type = "";
    ctx.session_id = id.c_str();
  }
  // Response buffers always come from the event context, even when a request was given.
  ctx.response_body = event->body;
  ctx.response_body_capacity = sizeof event->body;
  ctx.response_content_type = event->content_type;
  ctx.response_content_type_capacity = sizeof event->content_type;
  ctx.response_headers = event->headers;
  ctx.response_headers_capacity = sizeof event->headers;

  ScriptRunResult result;
  if (!script_host) {
    error = "script host is not available";
    result = ScriptRunResult::Failed;
  } else {
    ScriptRunInput input;
    input.page = &page;
    input.context = &ctx;
    input.settings = &snapshot;
    input.session = session_object;
    input.application = application_object;
    input.event_name = event_name;
    // A script lacking the event's procedure is not an error; procedure_ran tells whether it ran.
    input.event_procedure_optional = true;
    if (error_context) input.default_error_text = error_context;
    input.output_enabled = error_context_flag;
    // Points at the event context's copy, so a commit by the event does not touch the request's
    // page_result.
    input.committed = &ctx.page_result;
    input.session_code_page = default_code_page;
    ScriptRunOutcome outcome;
    result = script_host->execute_with_active_script(input, outcome);
    // The outcome's error is taken only on failure; on success `error` keeps what the caller had.
    if (result != ScriptRunResult::Done) error = std::move(outcome.error);
    procedure_ran = outcome.procedure_ran;
  }
  // Abandoned if either the context flag or the session pipeline state recorded it.
  abandoned = ctx.session_abandoned != 0 || state->abandoned;
  return result;
}

}  // namespace ombrisa
