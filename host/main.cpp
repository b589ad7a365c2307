// halv: the server program. Reads its command line and environment, brings up
// the page runtime, serves HTTP until SIGINT or SIGTERM, then tears down in
// reverse order.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/src/config_check.h"
#include "host/src/host_config.h"
#include "host/src/page_handler.h"
#include "host/src/request_state.h"
#include "host/src/runtime_gate.h"
#include "httpserv/httpserv.h"
#include "kel/log_lines.h"
#include "objects/intrinsic_factory.h"
#include "pages/object_binder.h"
#include "pages/script_host.h"
#include "pages/server_execute_transfer.h"

extern char** environ;

namespace {

// The signals main waits for. They are blocked in every thread (the threads
// started later inherit the mask), so that none can take one meant for main:
// a stop is seen the moment it is sent, however busy the other threads are.
// SIGHUP is what log rotation and habit send to ask for a reload: it must not
// end the server (its default), and there is nothing to reload.
sigset_t waited_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

bool install_stop_signals() {
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = waited_signals();
  const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (error != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "pthread_sigmask: %s\n", std::strerror(error));
    return false;
  }
  return true;
}

// Waits for SIGINT or SIGTERM, answering SIGHUP with its line; the stop
// signal's name.
const char* wait_for_stop() {
  const sigset_t set = waited_signals();
  for (;;) {
    const int signal_number = sigwaitinfo(&set, nullptr);
    if (signal_number == SIGHUP) {
      kel_log_printf(KEL_LOG_STDERR, KEL_LOG_INFO,
                     "[halvern] SIGHUP: nothing reloaded (settings are read at start; a restart applies them)\n");
    } else if (signal_number == SIGINT || signal_number == SIGTERM) {
      stop_requested = 1;
      return signal_number == SIGINT ? "SIGINT" : "SIGTERM";
    }
  }
}

void note_library_failure(const char* file, const char* message, void*) {
  kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING, "[halvern] warning: component library %s does not load: %s\n",
                 file, message);
}

// Sessions of the last run, read back before the first request.
void restore_sessions(const HostConfig* config, const std::string& state_folder) {
  if (state_folder.empty()) return;
  Ombrisa_SessionFileReport report;
  if (Ombrisa_RuntimeRestoreSessions(config->runtime, state_folder.c_str(), &report) != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING,
                   "[halvern] warning: session file %s not read: %s; starting without sessions\n", report.path,
                   report.problem);
    return;
  }
  if (report.found)
    kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO,
                   "[halvern] sessions restored: %u from %s (%u expired, %u beyond the store's bounds: dropped)\n",
                   report.sessions, report.path, report.expired, report.over_bounds);
}

// The stop's last line: what was drained and what became of the sessions.
void report_stop(const HostConfig* config, const std::string& state_folder, unsigned connections, timespec began) {
  std::string sessions = "sessions not kept (no state folder)";
  if (!state_folder.empty()) {
    Ombrisa_SessionFileReport report;
    if (Ombrisa_RuntimeSaveSessions(config->runtime, state_folder.c_str(), &report) != 0)
      sessions = std::string("sessions not written to ") + report.path + ": " + report.problem;
    else
      sessions = std::to_string(report.sessions) + " sessions written to " + report.path + " (" +
                 std::to_string(report.objects_dropped) + " objects stored with Set not kept)";
  }
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO,
                 "[halvern] stopped: Halvern %s pid %ld, %u connections drained, %u pages interrupted, %s in %llu "
                 "ms\n",
                 halv_version(), static_cast<long>(getpid()), connections, pages_cut_by_stop(), sessions.c_str(),
                 elapsed_ms_since(began));
}

bool runtime_bring_up(HostConfig* config) {
  config->runtime = Ombrisa_RuntimeCreate();
  if (!config->runtime) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_RuntimeCreate failed\n");
    return false;
  }
  bool ok = true;
  if (config->limits_set) {
    const int result = Ombrisa_RuntimeSetLimits(config->runtime, config->max_active_requests,
                                                config->max_pool_per_page);
    if (result != 0) {
      kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR,
                     "Ombrisa_RuntimeSetLimits failed: %d (max_active_requests=%u max_pool_per_page=%u)\n", result,
                     config->max_active_requests, config->max_pool_per_page);
      ok = false;
    } else {
      kel_log_printf(KEL_LOG_STDERR, KEL_LOG_INFO,
                     "[halvern] Ombrisa runtime limits active: max_active_requests=%u max_pool_per_page=%u\n",
                     config->max_active_requests, config->max_pool_per_page);
    }
  }
  if (ok && Ombrisa_RuntimeSetHttpLimitsConfig(config->runtime, &config->http_limits_config) != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_RuntimeSetHttpLimitsConfig failed\n");
    ok = false;
  }
  if (ok && Ombrisa_RuntimeSetExecutionConfig(config->runtime, &config->execution_config) != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_RuntimeSetExecutionConfig failed\n");
    ok = false;
  }
  if (ok && Ombrisa_RuntimeSetSessionConfig(config->runtime, &config->session_config) != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_RuntimeSetSessionConfig failed\n");
    ok = false;
  }
  if (ok && Ombrisa_RuntimeSetTemplateCacheConfig(config->runtime, &config->template_cache_config) != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_RuntimeSetTemplateCacheConfig failed\n");
    ok = false;
  }
  if (ok && !runtime_gate_init()) ok = false;
  if (!ok) {
    Ombrisa_RuntimeDestroy(config->runtime);
    config->runtime = nullptr;
  }
  return ok;
}

void runtime_teardown(HostConfig* config) {
  Ombrisa_RuntimeDestroy(config->runtime);
  config->runtime = nullptr;
  runtime_gate_destroy();
}

void module_shutdown() { Ombrisa_ModuleShutdown(); }

// Saves note the folders they write hidden files into in the working
// directory's .halv-saves (the service's state folder): the hidden files
// that runs killed mid-save left there are removed before this run saves.
void start_save_journal() {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || std::strlen(cwd) + sizeof "/.halv-saves" > sizeof cwd) return;
  const std::string folder = std::string(std::strcmp(cwd, "/") == 0 ? "" : cwd) + "/.halv-saves";
  unsigned removed = 0;
  const int error = kel_save_journal_start(folder.c_str(), &removed);
  if (error != 0)
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING,
                   "[halvern] warning: %s cannot hold the record of saves (%s); a save cut short by a crash may "
                   "leave a hidden .halv-save file behind\n",
                   folder.c_str(), std::strerror(error));
  if (removed > 0)
    kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO,
                   "[halvern] removed %u hidden file(s) of saves an earlier run left unfinished\n", removed);
}

// A stop gives requests being answered this long, then interrupts the pages
// still running.
constexpr long kStopGraceMillis = server_defaults::kStopGraceSeconds * 1000L;
// Then the queued log lines get this long to be written: a reader that takes
// none in that time does not hold the exit.
constexpr unsigned kLogDrainMillis = 2 * 1000;

void interrupt_running_pages(void* script_host) {
  page_stop_grace_over();
  static_cast<ombrisa::ActiveScriptHost*>(script_host)->watchdog().interrupt_all();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each log line leaves in one piece
  kel_log_use_journal(std::getenv("JOURNAL_STREAM"));
  HostConfig* config = &host_config;
  const ConfigVerdict verdict = host_read_configuration(argc, argv, config, install_stop_signals, stdout, stderr);
  if (verdict != ConfigVerdict::Run) return static_cast<int>(verdict);
  auto_set_registry(config);
  if (!hand_settings_to_com(config)) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "out of memory\n");
    return 1;
  }
  if (config->check_only) return host_check_configuration(config, environ, stdout, stderr);
  warn_unknown_settings(environ, stderr);
  // Every component library is loaded now: a package upgrade that replaces
  // their files later changes nothing in this process, which keeps running
  // the versions it started with until it is restarted.
  kel_load_registry_libraries(note_library_failure, nullptr);
  CHttpServ_raise_open_file_limit();
  start_save_journal();

  // The runtime takes the intrinsic objects' factory when it is created.
  ombrisa::set_default_intrinsic_factory(ombrisa::intrinsic_factory());
  const int init_result = Ombrisa_ModuleInit();
  if (init_result != 0) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "Ombrisa_ModuleInit failed: %d\n", init_result);
    return 1;
  }
  // Pages and global.asa events run here; it outlives the runtime, which is
  // torn down on every path below before main returns.
  ombrisa::set_default_intrinsic_binder(ombrisa::object_binder());
  ombrisa::ActiveScriptHost script_host;
  ombrisa::install_server_execute_transfer(script_host);
  ombrisa::set_default_script_host(&script_host);
  if (!runtime_bring_up(config)) {
    module_shutdown();
    return 1;
  }

  print_startup_lines(config, stdout);
  if (config->verbose_startup) print_config_lines(config, stdout);
  print_registry_notes(config, stdout);
  const std::string state_folder = host_state_folder(config);
  restore_sessions(config, state_folder);

  CHttpHandler static_record{handle_static, &CHttpServ_not_found};
  CHttpHandler page_record{handle_page, &static_record};
  CHttpHandler path_record{handle_path, &page_record};
  CHttpHandler probe_record{handle_probe, &path_record};
  CHttpHandler keepalive_record{handle_keepalive, &probe_record};

  CHttpServ* server = static_cast<CHttpServ*>(std::malloc(CHttpServ_size()));
  if (!server) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "malloc: %s\n", std::strerror(errno));
    runtime_teardown(config);
    module_shutdown();
    return 1;
  }
  CHttpServ_init(server);
  CHttpServ_set_backlog(server, static_cast<int>(config->listen_backlog));
  // Pages wait for a worker in the same bound as the runtime's admission queue.
  CHttpServ_set_page_test(server, host_page_route);
  CHttpServ_set_page_gate(server, page_session_turn, page_session_turn_done, config->runtime);
  CHttpServ_set_workers(server, host_worker_threads(config), Ombrisa_RuntimeRequestQueueMax(config->runtime));
  CHttpServ_set_connection_threads(server, config->connection_threads);
  CHttpServ_set_limits(server, host_server_limits(config));
  CHttpServ_set_refusal_log(server, log_connection_refusal);
  probe_paths_serve(server);
  // From here on the serving threads write log lines: through the queue, so
  // that a reader of our output that stops reading cannot stop them.
  if (kel_log_start(static_cast<size_t>(config->log_queue_bytes)) != 0)
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING,
                   "[halvern] warning: no log writer thread; lines are written at once\n");
  if (!CHttpServ_start(server, config->bind_address, config->port, &keepalive_record)) {
    const int error = errno;
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "CHttpServ_start failed on %s:%u: %s\n", config->bind_address_text,
                   config->port, std::strerror(error));
    CHttpServ_destroy(server);
    std::free(server);
    runtime_teardown(config);
    module_shutdown();
    kel_log_stop(kLogDrainMillis);
    return 1;
  }
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, "Halvern listening on http://%s:%u/\n", config->bind_address_text,
                 config->port);

  const char* stop_signal = wait_for_stop();
  const timespec stop_began = request_start_time();
  const unsigned connections = CHttpServ_active_connections(server);
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO,
                 "[halvern] stopping on %s: %u connections open, %zu pages running, %u waiting for a worker\n",
                 stop_signal, connections, script_host.watchdog().registered(), CHttpServ_queued_pages(server));

  CHttpServ_stop_within(server, kStopGraceMillis, interrupt_running_pages, &script_host);
  probe_paths_serve(nullptr);
  CHttpServ_destroy(server);
  std::free(server);
  report_stop(config, state_folder, connections, stop_began);
  runtime_teardown(config);
  module_shutdown();
  kel_save_journal_stop();  // nothing saves any more
  kel_log_stop(kLogDrainMillis);
  return 0;
}
