// The request pipeline: one page request from admission to the answer in the
// host's buffers. The stages run in a fixed order; each failure writes its
// answer into the context and ends the request.
#include "runtime/request_pipeline.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "compiler/page_paths.h"
#include "runtime/admission.h"
#include "runtime/apartment.h"
#include "runtime/collection_data.h"
#include "runtime/error_pages.h"
#include "runtime/global_asa.h"
#include "runtime/pipeline_sessions.h"
#include "runtime/response_assembly.h"
#include "runtime/response_text.h"
#include "runtime/runtime.h"
#include "runtime/setting_defaults.h"
#include "runtime/session_callbacks.h"
#include "runtime/session_store.h"
#include "runtime/virtual_paths.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {

// How long a new visitor waits for the Session_OnEnd of the session ended to
// make its place (its worker waits with it, so the wait stays short).
constexpr std::chrono::milliseconds kSessionRoomWait{500};

namespace {

using Clock = std::chrono::steady_clock;

void empty_error_buffers(Ombrisa_Context* context) {
  context->error_token_length = 0;
  context->error_text_length = 0;
  if (context->error_token && context->error_token_capacity > 0) context->error_token[0] = '\0';
  if (context->error_text && context->error_text_capacity > 0) context->error_text[0] = '\0';
  context->error_location_length = 0;
  context->error_location[0] = '\0';
}

bool needs_script_engine(const CompiledPage& page) {
  if (!page.script_sections.empty()) return true;
  for (const PageChunk& chunk : page.chunks)
    if (chunk.kind != ChunkKind::Literal) return true;
  return false;
}

const std::string& first_non_empty(const std::string& a, const std::string& b, const std::string& c) {
  return !a.empty() ? a : !b.empty() ? b : c;
}

// Everything one request carries from stage to stage. The members that hold
// something (slot, session lock, apartment) give it back when the request
// ends, on every path.
class PageRequest {
public:
  PageRequest(Runtime& runtime, const char* page_path, Ombrisa_Context* context)
      : runtime_(runtime), context_(context), page_path_(page_path) {}

  // True when the request was answered normally; false when it failed (the
  // context then holds the error answer).
  bool run();
  // The page, an include or global.asa could not be opened for want of
  // descriptors or memory: a passing shortage, answered 503.
  bool unavailable() const { return unavailable_; }

private:
  bool fail_execute();
  bool answer_unavailable(const char* stage);
  bool run_router_pass();
  bool session_stage();
  void execute_page();
  void end_abandoned_session();

  Runtime& runtime_;
  Ombrisa_Context* context_;
  std::string page_path_;
  bool routed_elsewhere_ = false;  // a router chose another page than the one asked for

  RuntimePhaseTimes times_;
  bool timing_ = false;
  uint64_t limit_ = 0;
  uint64_t rid_ = 0;
  TemplateCacheSettings cache_;
  uint32_t max_pool_per_page_ = 16;
  SessionSettingsCopy session_settings_;
  RuntimeExecutionSettingsSnapshot snapshot_;
  std::string app_root_;
  std::string error_;
  std::string kept_message_;
  std::string script_path_;
  QueryCollectionData route_parameters_;
  GlobalHandlers handlers_;
  uint32_t session_code_page_ = 0;  // what Session.CodePage reads until the page sets it
  SessionChoices chosen_;           // what the session was given with Session.CodePage and .LCID
  std::shared_ptr<const CompiledPage> page_;
  bool loaded_ = false;
  bool unavailable_ = false;
  bool page_failed_ = false;  // the page could not be loaded, or its session's start failed
  bool failed_ = false;
  PageOutput output_;
  AspErrorData error_data_;
  std::shared_ptr<SessionPipelineState> session_ = std::make_shared<SessionPipelineState>();

  std::unique_ptr<AdmissionSlot> slot_;
  ApartmentHandle apartment_;
  // Let go after the session lock: the next request of the session starts
  // while this one is still counted as holding it, never the other way round.
  SessionUse session_use_;
  SessionLock session_lock_;
};

bool PageRequest::run() {
  Ombrisa_Context* ctx = context_;
  timing_ = runtime_timing_requested(ctx->query_string);

  if (!ctx->response_body || ctx->response_body_capacity == 0) {
    write_error_response(ctx, "invalid response buffer", false);
    return false;
  }
  uint32_t buffering_limit;
  {
    std::lock_guard<std::mutex> lock(runtime_.mutex);
    buffering_limit = effective_buffering_limit(runtime_.buffering_limit);
  }
  limit_ = response_limit(ctx->response_body_capacity, buffering_limit);

  {
    std::lock_guard<std::mutex> lock(runtime_.mutex);
    max_pool_per_page_ = runtime_.max_pool_per_page;
    cache_.template_cache_size = runtime_.template_cache_size;
    cache_.disk_template_cache_max_files = runtime_.disk_template_cache_max_files;
    cache_.disk_template_cache_directory = runtime_.disk_template_cache_directory;
  }
  session_settings_ = copy_session_settings(runtime_);
  snapshot_execution_settings(snapshot_, runtime_);
  ctx->page_result = 0;
  ctx->response_headers_length = 0;
  empty_error_buffers(ctx);

  app_root_ = resolve_virtual_path(page_path_, ctx->request_path ? ctx->request_path : "",
                                   ctx->document_root ? ctx->document_root : "");
  if (app_root_.empty()) app_root_ = directory_of_path(page_path_);
  rid_ = runtime_.request_id_counter.fetch_add(1);
  slot_ = std::make_unique<AdmissionSlot>(runtime_, rid_, ctx);
  if (!slot_->admitted()) return false;
  times_.queue_us = slot_->result().queue_us;
  const Clock::time_point admitted_at = Clock::now();

  if (!sync_globals(runtime_, ctx, app_root_, error_, &unavailable_)) {
    slot_->release();
    if (unavailable_) return answer_unavailable("sync_globals");
    write_error_response(ctx, format_stage_line(rid_, "sync_globals", error_).c_str(), false);
    return false;
  }
  times_.sync_globals_us = elapsed_us(admitted_at, Clock::now());

  session_->session_id = valid_session_id(runtime_, ctx->session_id ? ctx->session_id : "",
                                          session_settings_.allow_session_state);
  session_->secure_cookie = ctx->is_https != 0 && session_settings_.keep_session_id_secure;
  script_path_ = script_path_of_context(ctx);

  if (!run_router_pass()) return ctx->status < 500;

  std::string canonical;
  // What the host saw is the page it asked for, not one a router chose instead.
  const bool host_saw_page = ctx->page_path_seen_plain && ctx->document_root && !routed_elsewhere_;
  const std::string seen_plain = host_saw_page ? std::string(ctx->document_root) : std::string();
  if (!path_within_root(page_path_, app_root_, canonical, seen_plain)) {
    slot_->release();
    write_not_found_response(runtime_, ctx);
    return false;
  }
  page_path_ = canonical;

  {
    std::lock_guard<std::mutex> lock(runtime_.mutex);
    handlers_ = runtime_.global_handlers;
  }

  const Clock::time_point load_start = Clock::now();
  if (load_compiled_page_shared(runtime_.template_cache, page_path_, app_root_, snapshot_.script_language,
                                snapshot_.code_page, snapshot_.asp_reload_check_interval_ms,
                                snapshot_.enable_parent_paths, cache_, page_, error_, &unavailable_)) {
    if (page_->language.empty() && needs_script_engine(*page_)) {
      error_ = kNoScriptLanguageMessage;
      page_failed_ = true;
    } else {
      loaded_ = true;
    }
  } else if (unavailable_) {
    slot_->release();
    return answer_unavailable("load");
  } else {
    std::string again;
    if (!path_within_root(page_path_, app_root_, again)) {
      slot_->release();
      write_not_found_response(runtime_, ctx);
      return false;
    }
    page_failed_ = true;
  }
  times_.load_us = elapsed_us(load_start, Clock::now());
  // Session.CodePage reads, until the page sets it, the code page the page
  // starts writing in: its directive's, else UTF-8.
  session_code_page_ = session_settings_.code_page != 0             ? session_settings_.code_page
                       : loaded_ && page_->code_page_from_directive ? page_->code_page
                                                                    : uint32_t(kCodePageUtf8);

  if (!session_stage()) return false;

  // Any client could hold a worker for seconds per request: the switch is for
  // tests and load experiments, and is off unless the operator turns it on.
  if (uint32_t ms = snapshot_.enable_sleep_switch ? query_sleep_ms(ctx->query_string) : 0; ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));

  failed_ = page_failed_;
  if (!failed_) execute_page();
  end_abandoned_session();

  slot_->release();
  if (!session_->set_cookie.empty() && ctx->session_abandoned == 0)
    append_header_lines(ctx, "Set-Cookie", session_->set_cookie);

  if (failed_) return fail_execute();
  output_.kept_message = kept_message_;
  output_.error_text = error_;
  output_.error_data = &error_data_;
  output_.page_path = page_path_;
  return assemble_response(runtime_, ctx, output_, limit_, timing_, times_);
}

// The page's files are there: the client is told to come back, not that
// they are gone.
bool PageRequest::answer_unavailable(const char* stage) {
  write_status_error_response(context_, format_stage_line(rid_, stage, error_).c_str(), 503);
  append_header_lines(context_, "Retry-After", "1");
  return false;
}

bool PageRequest::fail_execute() {
  ++runtime_.failed_requests;
  write_error_response(context_, format_stage_line(rid_, "execute", error_).c_str(),
                       context_->response_headers_length != 0);
  write_error_location(context_, script_path_of_url(context_->request_path ? context_->request_path : page_path_),
                       &error_data_);
  return false;
}

// False when the router answered the request itself (redirect or error).
bool PageRequest::run_router_pass() {
  IntrinsicObjectFactory* features = runtime_.intrinsics;
  if (!features) return true;
  std::string target = page_path_, redirect;
  const RouterPass result = features->run_registered_routers(runtime_, page_path_, context_, session_->session_id,
                                                             target, script_path_, redirect, &route_parameters_);
  if (result == RouterPass::Continue) {
    if (target != page_path_) {
      routed_elsewhere_ = true;
      page_path_ = std::move(target);
    }
    return true;
  }
  slot_->release();
  if (result != RouterPass::Redirect) {
    write_error_response(context_, "Ombrisa feature error", false);
    return false;
  }
  write_internal_redirect(context_, redirect);
  if (context_->status < 400) empty_error_buffers(context_);
  // A target the writer refused is an error answer, not a redirect.
  if (context_->status >= 500)
    ++runtime_.failed_requests;
  else
    ++runtime_.success_requests;
  return false;
}

// False when the request was answered (no id could be made, session_max).
bool PageRequest::session_stage() {
  Ombrisa_Context* ctx = context_;
  const Clock::time_point start = Clock::now();
  if (!session_settings_.allow_session_state) {
    ctx->no_session = 1;
    times_.session_us = elapsed_us(start, Clock::now());
    return true;
  }
  // A fresh id for this visitor, with the cookie that hands it out.
  auto take_new_id = [&] {
    std::string id;
    if (!new_session_id(id) || id.empty()) return false;
    session_->session_id = id;
    session_->set_cookie = format_session_cookie(id, session_->secure_cookie);
    return true;
  };
  if (session_->session_id.empty() && !take_new_id()) {
    slot_->release();
    write_status_error_response(ctx, "Ombrisa failed to create session identifier", 500);
    return false;
  }
  std::shared_ptr<std::mutex> handle;
  uint64_t seq = 0;
  SessionFind found = find_or_create_session(runtime_, session_->session_id, session_settings_, session_code_page_,
                                             handle, seq, &chosen_);
  // A session that is ending is gone for its client: a new one, under a new
  // id, takes its place. Ids are drawn at random, so a second try is rare.
  for (int attempt = 0; found == SessionFind::kGone && attempt < 4; ++attempt) {
    if (!take_new_id()) break;
    found = find_or_create_session(runtime_, session_->session_id, session_settings_, session_code_page_, handle,
                                   seq, &chosen_);
  }
  if (found == SessionFind::kGone) {
    slot_->release();
    write_status_error_response(ctx, "Ombrisa failed to create session identifier", 500);
    return false;
  }
  // The session ended to make room for this visitor runs its Session_OnEnd
  // first; with no other one queued that is short, and the visitor takes the
  // place it made instead of a 503. A backlog of them answers 503 at once.
  if (found == SessionFind::kRoomComing) {
    if (wait_for_session_room(runtime_, session_settings_.session_max, kSessionRoomWait))
      found = find_or_create_session(runtime_, session_->session_id, session_settings_, session_code_page_, handle,
                                     seq, &chosen_);
    if (found == SessionFind::kRoomComing || found == SessionFind::kGone) found = SessionFind::kMaxReached;
  }
  if (found == SessionFind::kMaxReached || found == SessionFind::kBusy) {
    slot_->release();
    ctx->no_session = 1;
    if (found == SessionFind::kBusy) ++runtime_.backpressure_rejects;
    write_status_error_response(ctx,
                                found == SessionFind::kBusy ? "server busy (too many requests wait for this session)"
                                                            : "session.max reached: cannot create new session",
                                503);
    return false;
  }
  session_use_.hold(runtime_, session_, seq);
  // A new session's Session_OnStart runs only for a page that loaded; a page
  // that did not has failed already and its session starts without it.
  if (found == SessionFind::kCreated && !handlers_.script_text.empty() && loaded_) {
    bool abandoned = false, ran = false;
    page_failed_ = !enter_apartment(apartment_, error_) ||
                   runtime_.execute_global_event_handler(handlers_, "Session_OnStart", ctx, session_->session_id,
                                                         abandoned, error_, nullptr, nullptr, ran,
                                                         true) != ScriptRunResult::Done;
  }
  session_lock_.take(std::move(handle));
  times_.session_us = elapsed_us(start, Clock::now());
  return true;
}

void PageRequest::execute_page() {
  Ombrisa_Context* ctx = context_;
  const Clock::time_point start = Clock::now();
  const CompiledPage& page = *page_;
  if (page.language.empty()) {
    output_.response_code_page = 0;
    if (!literal_only_fallback(page, output_.body, error_)) failed_ = true;
    // Its text goes out in the code page its directive names.
    if (!failed_ && page.code_page_from_directive && page.code_page != kCodePageUtf8) {
      utf8_text_in_code_page(page.code_page, output_.body);
      output_.response_code_page = page.code_page;
    }
    times_.exec_us = elapsed_us(start, Clock::now());
    return;
  }
  if (!enter_apartment(apartment_, error_)) {
    failed_ = true;
    return;
  }
  ScriptRunOutcome outcome;
  ScriptRunResult result;
  {
    RunIntrinsics objects = build_run_intrinsics(runtime_, session_, session_settings_.timeout_minutes,
                                                 session_code_page_, session_settings_.allow_session_state, true);
    ScriptHost* host = runtime_.script_host;
    if (!host) {
      outcome.error = "script host is not available";
      result = ScriptRunResult::Failed;
    } else {
      const uint8_t output_enabled = 1;
      ScriptRunInput input;
      input.page = &page;
      input.context = ctx;
      input.settings = &snapshot_;
      input.session = objects.session_object();
      input.application = objects.application_object();
      input.output_enabled = &output_enabled;
      input.committed = &ctx->page_result;
      input.max_pool_per_page = max_pool_per_page_;
      input.session_code_page = chosen_.code_page;
      input.session_lcid = chosen_.lcid;
      input.script_path = script_path_;
      input.query = &route_parameters_;
      // Every switch a run looks for is one of those the runtime looked for.
      input.query_without_timing = !timing_;
      result = host->execute_with_active_script(input, outcome);
    }
    objects.session.reset();
    objects.application.reset();
  }
  output_.script_error = outcome.script_error;
  output_.response_error = outcome.response_error;
  error_data_ = std::move(outcome.error_data);
  error_ = std::move(outcome.error);
  if (result != ScriptRunResult::Done) {
    // A run that failed reports no code page of its own: the page's stays.
    output_.response_code_page = page.code_page;
    failed_ = true;
    kept_message_ = error_;
  } else {
    output_.response_code_page = outcome.response_code_page;
    output_.body = std::move(outcome.body);
    if (output_.script_error || output_.response_error)
      kept_message_ = first_non_empty(error_data_.description, error_data_.asp_description, error_);
    ctx->status = outcome.status;
    if (session_->abandoned) ctx->session_abandoned = 1;
  }
  times_.exec_us = elapsed_us(start, Clock::now());
}

void PageRequest::end_abandoned_session() {
  if (!session_settings_.allow_session_state || context_->session_abandoned == 0) return;
  session_->set_cookie.clear();
  if (!handlers_.script_text.empty() && !failed_) {
    bool ended = false;
    if (enter_apartment(apartment_, error_)) {
      bool abandoned = false, ran = false;
      ended = runtime_.execute_global_event_handler(handlers_, "Session_OnEnd", context_, session_->session_id,
                                                    abandoned, error_,
                                                    kept_message_.empty() ? nullptr : kept_message_.c_str(), nullptr,
                                                    ran, true) == ScriptRunResult::Done;
    }
    if (!ended) failed_ = true;
  }
  remove_abandoned_session(runtime_, session_->session_id);
}

}  // namespace

uint32_t query_sleep_ms(const char* query) {
  if (!query) return 0;
  const char* at = std::strstr(query, "sleep_ms=");
  if (!at) return 0;
  uint32_t value = 0;
  for (const char* p = at + 9; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + uint32_t(*p - '0');
    if (value > 3000) return 3000;
  }
  return value;
}

uint32_t effective_buffering_limit(uint32_t setting) {
  if (setting == 0) return setting_defaults::kBufferingLimit;
  return setting > setting_defaults::kBufferingLimitMax ? setting_defaults::kBufferingLimitMax : setting;
}

int Runtime::Execute(const char* page_path, Ombrisa_Context* context) {
  if (!context || !page_path) return -1;
  Ombrisa_ContextReturnBody(context);
  try {
    PageRequest request(*this, page_path, context);
    if (request.run()) return 0;
    return request.unavailable() ? kOmbrisaPageUnavailable : -1;
  } catch (const std::bad_alloc&) {
    try {
      write_error_response(context, "out of memory", false);
    } catch (...) {
    }
  } catch (...) {
    try {
      write_error_response(context, "internal error", false);
    } catch (...) {
    }
  }
  ++failed_requests;
  return -1;
}

}  // namespace ombrisa

extern "C" int Ombrisa_RuntimeExecute(Ombrisa_Runtime* runtime, const char* page_path, Ombrisa_Context* context) {
  if (!ombrisa::module_initialized()) {
    Ombrisa_WriteErrorResponse(context, "module is not initialized");
    return -1;
  }
  if (!runtime) {
    Ombrisa_WriteErrorResponse(context, "runtime is null");
    return -1;
  }
  return runtime->Execute(page_path, context);
}
