/*
 * Exercises the runtime's C API. It covers module init and shutdown order, the defaults of the
 * config initialisers and their tolerance of null, and how the context initialisers reset only
 * their own part. It also checks how each config setter clamps, trims or copies its input, and
 * that destroying a runtime ends its worker thread promptly. Tests on `RuntimeApi` get a fresh
 * runtime from `RuntimeFixture` and read its fields directly after each call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "runtime/ombrisa_api.h"
#include "runtime/runtime.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

using namespace std::chrono_literals;

// SetUp initialises the module and creates `rt`, and TearDown destroys it, so no state leaks
// between tests.
class RuntimeApi : public RuntimeFixture {};

TEST(RuntimeModule, InitOnceAndCreateOnlyWhenInitialised) {
  // Shuts down first so creation is seen failing without init. The first init answers 0 and a
  // repeat answers 1. After another shutdown, init answers 0 again while `rt` is still alive, and
  // destroying it afterwards, or destroying null, must not fail.
  Ombrisa_ModuleShutdown();
  EXPECT_EQ(Ombrisa_RuntimeCreate(), nullptr);
  EXPECT_EQ(Ombrisa_ModuleInit(), 0);
  EXPECT_EQ(Ombrisa_ModuleInit(), 1);
  Ombrisa_Runtime* rt = Ombrisa_RuntimeCreate();
  ASSERT_NE(rt, nullptr);
  Ombrisa_ModuleShutdown();
  EXPECT_EQ(Ombrisa_ModuleInit(), 0);
  Ombrisa_RuntimeDestroy(rt);
  Ombrisa_RuntimeDestroy(nullptr);
}

TEST(RuntimeModule, InitialisersAndNullSafety) {
  Ombrisa_HttpLimitsConfig http;
  Ombrisa_HttpLimitsConfigInit(&http);
  EXPECT_EQ(http.buffering_limit, 4194304u);
  EXPECT_EQ(http.max_request_entity_allowed, 200000u);
  Ombrisa_TemplateCacheConfig cache;
  Ombrisa_TemplateCacheConfigInit(&cache);
  EXPECT_EQ(cache.template_cache_size, 500u);
  EXPECT_EQ(cache.disk_template_cache_max_files, 2000u);
  EXPECT_EQ(cache.disk_template_cache_directory, nullptr);
  Ombrisa_SessionConfig session;
  Ombrisa_SessionConfigInit(&session);
  EXPECT_EQ(session.session_timeout_minutes, 20u);
  EXPECT_EQ(session.session_code_page, 0u);
  EXPECT_EQ(session.session_max, 4294967295u);
  EXPECT_EQ(session.allow_session_state, 1u);
  EXPECT_EQ(session.keep_session_id_secure, 1u);
  Ombrisa_ExecutionConfig exec;
  Ombrisa_ExecutionConfigInit(&exec);
  EXPECT_EQ(exec.asp_reload_check_interval_ms, 1u);
  EXPECT_EQ(exec.global_asa_reload_check_interval_ms, 1u);
  EXPECT_EQ(exec.enable_parent_paths, 0u);
  EXPECT_EQ(exec.script_language, nullptr);
  EXPECT_EQ(exec.code_page, 0u);
  EXPECT_EQ(exec.lcid, 2048u);
  EXPECT_EQ(exec.script_timeout_seconds, 90u);
  EXPECT_EQ(exec.calc_line_number, 1u);
  EXPECT_EQ(exec.script_host_option, 1u);
  // Each initialiser must accept null without touching memory.
  Ombrisa_HttpLimitsConfigInit(nullptr);
  Ombrisa_TemplateCacheConfigInit(nullptr);
  Ombrisa_SessionConfigInit(nullptr);
  Ombrisa_ExecutionConfigInit(nullptr);
  Ombrisa_ContextInit(nullptr);
  Ombrisa_RequestInit(nullptr);
  Ombrisa_ResponseInit(nullptr);
}

TEST(RuntimeModule, ContextInitialisers) {
  Ombrisa_Context ctx;
  // Filling every byte with 0xAB shows which fields `Ombrisa_ContextInit` really sets rather than
  // finding zeros by chance.
  std::memset(&ctx, 0xAB, sizeof ctx);
  Ombrisa_ContextInit(&ctx);
  EXPECT_EQ(ctx.status, 200);
  EXPECT_EQ(ctx.method, nullptr);
  EXPECT_EQ(ctx.error_text, nullptr);
  EXPECT_EQ(ctx.error_text_capacity, 0u);

  char body[8];
  ctx.method = "GET";
  ctx.is_https = 1;
  ctx.status = 404;
  ctx.response_body = body;
  ctx.response_body_capacity = 8;
  ctx.session_abandoned = 1;
  ctx.send_error_detail = 1;
  // `Ombrisa_RequestInit` resets only request fields, and `Ombrisa_ResponseInit` only response
  // fields. The error fields, such as `send_error_detail`, survive both.
  Ombrisa_RequestInit(&ctx);
  EXPECT_EQ(ctx.method, nullptr);
  EXPECT_EQ(ctx.is_https, 0u);
  EXPECT_EQ(ctx.status, 404);  // response part untouched
  Ombrisa_ResponseInit(&ctx);
  EXPECT_EQ(ctx.status, 200);
  EXPECT_EQ(ctx.response_body, nullptr);
  EXPECT_EQ(ctx.response_body_capacity, 0u);
  EXPECT_EQ(ctx.session_abandoned, 0u);
  EXPECT_EQ(ctx.send_error_detail, 1u);  // error part untouched
}

TEST_F(RuntimeApi, SetLimitsRefusesZeroAndKeepsOldValues) {
  struct {
    uint32_t requests, pool;
    int rc;
    uint32_t want_requests, want_pool;
  } cases[] = {{8, 4, 0, 8, 4}, {0, 4, -1, 8, 4}, {8, 0, -1, 8, 4}, {2, 1, 0, 2, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Ombrisa_RuntimeSetLimits(rt, c.requests, c.pool), c.rc);
    EXPECT_EQ(rt->max_active_requests, c.want_requests);
    EXPECT_EQ(rt->configured_max_active_requests, c.want_requests);
    EXPECT_EQ(rt->max_pool_per_page, c.want_pool);
  }
  // A processor thread limit of 5 caps the effective `max_active_requests`, while
  // `configured_max_active_requests` keeps the asked 9.
  rt->iis_processor_thread_max_limit = 5;
  EXPECT_EQ(Ombrisa_RuntimeSetLimits(rt, 9, 1), 0);
  EXPECT_EQ(rt->max_active_requests, 5u);
  EXPECT_EQ(rt->configured_max_active_requests, 9u);
  EXPECT_EQ(Ombrisa_RuntimeSetLimits(nullptr, 1, 1), -1);
}

TEST_F(RuntimeApi, HttpLimitsMapZeroToDefaultsAndCapBuffering) {
  struct {
    uint32_t buffering, entity, want_buffering;
  } cases[] = {{0, 0, 4194304}, {20000000, 5, 16777216}, {100, 300000000, 100}};
  for (const auto& c : cases) {
    Ombrisa_HttpLimitsConfig config{c.buffering, c.entity};
    ASSERT_EQ(Ombrisa_RuntimeSetHttpLimitsConfig(rt, &config), 0);
    EXPECT_EQ(rt->buffering_limit, c.want_buffering);
  }
  EXPECT_EQ(Ombrisa_RuntimeSetHttpLimitsConfig(rt, nullptr), -1);
}

TEST_F(RuntimeApi, SessionConfigClampsTimeoutAndReadsFlags) {
  struct {
    uint32_t timeout, flags, want_timeout;
    bool want_flags;
  } cases[] = {{0, 7, 1, true}, {5000, 0, 1440, false}, {30, 1, 30, true}, {1440, 0, 1440, false}};
  for (const auto& c : cases) {
    // Fields in declaration order: timeout, code page 1252, session max 7, then both flags.
    Ombrisa_SessionConfig config{c.timeout, 1252, 7, c.flags, c.flags};
    ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
    EXPECT_EQ(rt->session_timeout_minutes, c.want_timeout);
    EXPECT_EQ(rt->allow_session_state, c.want_flags);
    EXPECT_EQ(rt->keep_session_id_secure, c.want_flags);
    EXPECT_EQ(rt->session_code_page, 1252u);
    EXPECT_EQ(rt->session_max, 7u);
  }
  EXPECT_EQ(Ombrisa_RuntimeSetSessionConfig(nullptr, nullptr), -1);
}

TEST_F(RuntimeApi, ExecutionConfigCopiesTrimsAndSnapshots) {
  RuntimeExecutionSettingsSnapshot before;
  // The stale text proves the snapshot overwrites the language rather than leaving it.
  before.script_language = "stale";
  snapshot_execution_settings(before, *rt);
  EXPECT_EQ(before.asp_reload_check_interval_ms, 1u);
  EXPECT_EQ(before.global_asa_reload_check_interval_ms, 1u);
  EXPECT_FALSE(before.enable_parent_paths);
  EXPECT_EQ(before.script_language, "");
  EXPECT_EQ(before.code_page, 0u);
  EXPECT_EQ(before.lcid, 2048u);
  EXPECT_EQ(before.script_timeout_seconds, 90u);
  EXPECT_TRUE(before.calc_line_number);
  EXPECT_TRUE(before.script_host_option);

  std::string language = " \tVBScript\n ";
  // Zero reload intervals, parent paths 3 (nonzero, so true), the padded language, then zeros for
  // code page, lcid, timeout and both flags. Zero lcid and timeout are stored as given.
  Ombrisa_ExecutionConfig config{0, 0, 3, language.c_str(), 0, 0, 0, 0, 0};
  ASSERT_EQ(Ombrisa_RuntimeSetExecutionConfig(rt, &config), 0);
  // Changing the caller's string after the call proves the runtime kept its own trimmed copy,
  // "VBScript".
  language = "changed after the call";
  RuntimeExecutionSettingsSnapshot after;
  snapshot_execution_settings(after, *rt);
  EXPECT_EQ(after.asp_reload_check_interval_ms, 0u);
  EXPECT_EQ(after.global_asa_reload_check_interval_ms, 0u);
  EXPECT_TRUE(after.enable_parent_paths);
  EXPECT_EQ(after.script_language, "VBScript");
  EXPECT_EQ(after.lcid, 0u);
  EXPECT_EQ(after.script_timeout_seconds, 0u);
  EXPECT_FALSE(after.calc_line_number);
  EXPECT_FALSE(after.script_host_option);

  // A null language is stored as an empty string.
  config.script_language = nullptr;
  ASSERT_EQ(Ombrisa_RuntimeSetExecutionConfig(rt, &config), 0);
  EXPECT_EQ(rt->script_language, "");
  EXPECT_EQ(Ombrisa_RuntimeSetExecutionConfig(rt, nullptr), -1);
}

TEST_F(RuntimeApi, TemplateCacheConfigTrimsDirectory) {
  struct {
    const char* dir;
    const char* want;
  } cases[] = {{"   ", ""}, {nullptr, ""}, {" /var/cache/x \n", "/var/cache/x"}};
  for (const auto& c : cases) {
    Ombrisa_TemplateCacheConfig config{0, 0, c.dir};
    ASSERT_EQ(Ombrisa_RuntimeSetTemplateCacheConfig(rt, &config), 0);
    EXPECT_EQ(rt->disk_template_cache_directory, c.want);
    EXPECT_EQ(rt->template_cache_size, 0u);
    EXPECT_EQ(rt->disk_template_cache_max_files, 0u);
  }
}

TEST(RuntimeWorker, DestroyEndsTheWaitingThreadAtOnce) {
  Ombrisa_ModuleInit();
  Ombrisa_Runtime* rt = Ombrisa_RuntimeCreate();
  ASSERT_NE(rt, nullptr);
  // A 60-second sweep interval keeps the worker in a long wait, so a destroy taking under 900 ms
  // shows it wakes the thread rather than waiting out the interval.
  rt->session_sweep_interval_ms = 60000;
  std::this_thread::sleep_for(20ms);  // let the thread reach its wait
  {
    // `worker_running` is read under `worker_mutex`, the lock the worker thread uses for it.
    std::lock_guard<std::mutex> lock(rt->worker_mutex);
    EXPECT_TRUE(rt->worker_running);
  }
  auto start = std::chrono::steady_clock::now();
  Ombrisa_RuntimeDestroy(rt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

}  // namespace
}  // namespace ombrisa
