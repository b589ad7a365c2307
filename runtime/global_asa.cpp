/*
 * Keeps the runtime's parsed global.asa in step with the application root of each request.
 * sync_globals takes a new root under the runtime mutex and raises a FirstLoadMark, so other
 * requests for that root block in wait_for_first_load until the load ends. It then stats the file,
 * trying other letter cases of the name if needed. It reloads only on a first load, or when the
 * file stamp, default language or code page differs from the stored ones. load_global_asa decodes
 * the file, applies its page directives and gathers the server script blocks through
 * scan_global_asa_scripts. After a swap the old handlers' end events run, then Application_OnStart
 * of the new script.
 */
#include "runtime/global_asa.h"

#include <sys/stat.h>

#include <optional>

#include "compiler/include_expansion.h"
#include "compiler/name_case_match.h"
#include "compiler/page_directives.h"
#include "compiler/source_text.h"
#include "runtime/runtime.h"
#include "runtime/session_store.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Whether the script text names Session_OnEnd (any letter case). A name
// that only stands in a comment costs an ended session its wait, nothing else.
bool names_session_on_end(const std::string& text) {
  return ascii_lower(text).find("session_onend") != std::string::npos;
}

constexpr std::string::size_type npos = std::string::npos;

// The first load of a root, seen by every other request for that root until
// it is over (whatever its outcome): they wait on the load's own condition,
// never on the runtime mutex.
class FirstLoadMark {
public:
  // Called with the runtime mutex held, so that no request can see the new
  // root before the mark is up.
  FirstLoadMark(Runtime& runtime, const std::string& root) : runtime_(runtime) {
    std::lock_guard<std::mutex> lock(runtime.global_asa_load_mutex);
    // Each mark takes a fresh ticket, so an older mark's destructor can tell that a newer load
    // (for another root) has since begun.
    ticket_ = ++runtime.global_asa_load_ticket;
    runtime.global_asa_loading_root = root;
    runtime.global_asa_loading = true;
  }
  ~FirstLoadMark() {
    {
      std::lock_guard<std::mutex> lock(runtime_.global_asa_load_mutex);
      // Only the newest mark clears the flag; a stale one leaves it up for the load still under
      // way, whose own destructor clears it.
      if (runtime_.global_asa_load_ticket == ticket_) runtime_.global_asa_loading = false;
    }
    // Notified after the load mutex is let go; every waiter rechecks its predicate, so waking
    // waiters of other roots is harmless.
    runtime_.global_asa_load_done.notify_all();
  }
  FirstLoadMark(const FirstLoadMark&) = delete;
  FirstLoadMark& operator=(const FirstLoadMark&) = delete;

private:
  Runtime& runtime_;
  uint64_t ticket_ = 0;
};

void wait_for_first_load(Runtime& runtime, const std::string& root) {
  std::unique_lock<std::mutex> lock(runtime.global_asa_load_mutex);
  // Returns at once when no first load runs or the running one is for another root: a request
  // never waits on another root's load.
  runtime.global_asa_load_done.wait(
      lock, [&] { return !runtime.global_asa_loading || runtime.global_asa_loading_root != root; });
}

}  // namespace

bool scan_global_asa_scripts(const std::string& text, std::string& language, std::string& script,
                             std::string& error) {
  // Positions found in this lowered copy are used directly on `text`, so both must keep the same
  // byte offsets.
  const std::string lower = ascii_lower(text);
  bool found_server_script = false;
  size_t position = 0;
  while (position < text.size()) {
    size_t open = lower.find("<script", position);
    if (open == npos || text.size() - open < 7) break;
    size_t close = lower.find('>', open);
    if (close == npos) break;
    std::string_view tag(text.data() + open, close - open + 1);
    // Blocks not run at the server are skipped past their opening tag only; their body is then
    // scanned like any other text.
    if (!script_tag_runs_at_server(tag)) {
      position = close + 1;
      continue;
    }
    // A language already set by the caller, as from a page directive, is kept over any block's
    // attribute.
    if (language.empty()) {
      std::string named = find_tag_attribute(tag, "language");
      if (!named.empty()) language = named;
    }
    size_t end = lower.find("</script>", close + 1);
    if (end == npos) {
      error = "global.asa contains <script runat=\"server\"> without closing </script>";
      return false;
    }
    // The line feed after each body stops adjacent blocks from joining: bodies "a" and "b" give
    // "a\nb\n".
    script.append(text, close + 1, end - close - 1);
    script += '\n';
    found_server_script = true;
    // 9 is the length of "</script>".
    position = end + 9;
  }
  // Page-style delimiters are refused only when no server block was found; beside a server block
  // they are ignored.
  if (!found_server_script && (lower.find("<%") != npos || lower.find("%>") != npos)) {
    error =
        "global.asa current format requires <script language=\"...\" runat=\"server\"> ... </script>; "
        "page-form <% ... %> is not supported";
    return false;
  }
  return true;
}

bool load_global_asa(const std::string& path, const std::string& default_language, uint32_t code_page,
                     FileStamp& stamp, GlobalHandlers& handlers, std::string& error, bool* unavailable) {
  // Cleared first, so every failure leaves empty handlers rather than a partial parse.
  handlers = GlobalHandlers();
  struct stat status;
  // Any stat failure counts as no file: success, with empty handlers and a zeroed stamp for the
  // caller to store.
  if (::stat(path.c_str(), &status) != 0) {  // no global.asa: no handlers
    stamp = FileStamp{};
    return true;
  }

  std::string cause;
  std::string text, language, body;
  uint32_t directive_code_page = 0;
  uint32_t bad_line = 0;
  int read = read_source_as_utf8(path, code_page, text, &bad_line);
  if (read == kSourceNotText) {
    // Saved in the code page its directive names, which the default cannot read.
    const uint32_t named = directive_code_page_of_file(path);
    if (named != 0 && named != code_page) {
      code_page = named;
      read = read_source_as_utf8(path, code_page, text, &bad_line);
    }
  }
  if (read == kSourceNotText) {
    cause = source_not_text_message(path, bad_line, code_page);
  } else if (read == kSourceUnavailable) {
    if (unavailable) *unavailable = true;
    cause = "cannot open it for want of descriptors or memory";
  } else if (read != 0) {
    cause = "failed to read global.asa";
  } else if (parse_page_directives(text, language, &directive_code_page, nullptr, body, nullptr, nullptr, &path,
                                   nullptr) != 0) {
    cause = "failed to parse page directive in global.asa";
  } else if (directive_code_page != 0 && directive_code_page != code_page) {
    if (read_source_as_utf8(path, directive_code_page, text) != 0)
      cause = "failed to re-read global.asa with page directive codepage";
    else if (parse_page_directives(text, language, nullptr, nullptr, body, nullptr, nullptr, &path, nullptr) != 0)
      cause = "failed to re-parse page directive in global.asa";
  }
  std::string script;
  // Its return value is not needed: a failed scan fills `cause`, which the next test checks.
  if (cause.empty()) scan_global_asa_scripts(body, language, script, cause);
  if (!cause.empty()) {
    error = "failed to load global.asa: " + cause;
    return false;
  }
  if (language.empty()) language = default_language;
  handlers.language = language;
  handlers.script_text = std::move(script);
  handlers.has_session_on_end = names_session_on_end(handlers.script_text);
  handlers.source_path = path;
  // The key joins path, stamp, language and script, each separated by a line feed, so a change to
  // any of them gives a new hash; empty script leaves it empty.
  if (!handlers.script_text.empty()) {
    std::string key = path + "\n";
    append_file_stamp(key, stamp);
    key += "\n" + language + "\n" + handlers.script_text;
    handlers.content_key = format_page_hash(compute_page_key(key));
  }
  return true;
}

bool sync_globals(Runtime& runtime, Ombrisa_Context* context, const std::string& app_root, std::string& error,
                  bool* unavailable) {
  std::string path = resolve_relative_path(app_root, "global.asa");
  RuntimeExecutionSettingsSnapshot snapshot;
  // One snapshot, so interval, language and code page all come from the same settings.
  snapshot_execution_settings(snapshot, runtime);
  const uint32_t interval = snapshot.global_asa_reload_check_interval_ms;
  const std::string& default_language = snapshot.script_language;
  const uint32_t code_page = snapshot.code_page;

  bool first_load = false;
  std::optional<FirstLoadMark> mark;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // The runtime tracks one root, so each switch between roots counts as a first load.
    if (!runtime.app_root_known || runtime.app_root != app_root) {
      runtime.app_root = app_root;
      runtime.global_asa_path = path;
      runtime.app_root_known = true;
      first_load = true;
      mark.emplace(runtime, app_root);
    }
  }
  if (!first_load) wait_for_first_load(runtime, app_root);
  // Interval 0: after the first load the file is never checked again.
  if (interval == 0 && !first_load) return true;

  FileStamp stamp;
  // A first load insists on a fresh stat (age 0); later requests accept one cached up to
  // `interval` ms.
  if (!stat_file_cached(path, first_load ? 0 : interval, stamp)) {
    // "Global.asa" or "GLOBAL.ASA", when the folder holds one such name only.
    std::string spelled;
    if (match_entry_case(app_root, "global.asa", first_load ? 1 : interval, spelled)) {
      path = resolve_relative_path(app_root, spelled);
      if (!stat_file_cached(path, first_load ? 0 : interval, stamp)) stamp = FileStamp{};
    } else {
      stamp = FileStamp{};
    }
  }

  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // Equal stamps include two zeroed ones, so a still-absent file also skips the reload.
    if (!first_load && runtime.global_asa_language_at_load == default_language &&
        runtime.global_asa_code_page_at_load == code_page && runtime.global_asa_stamp == stamp)
      return true;
  }

  GlobalHandlers loaded;
  bool not_opened = false;
  if (!load_global_asa(path, default_language, code_page, stamp, loaded, error, &not_opened)) {
    if (not_opened && first_load) {
      // Nothing of it was taken: the root's next request loads it again,
      // rather than running without it until it changes.
      std::lock_guard<std::mutex> lock(runtime.mutex);
      // Only if no other root has taken over since; this request's root then looks new again to
      // the next request.
      if (runtime.app_root == app_root) runtime.app_root_known = false;
    }
    if (unavailable) *unavailable = not_opened;
    return false;
  }

  GlobalHandlers old;
  std::vector<ApplicationFeature> dropped;  // released after the mutex is let go
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // The replaced handlers are kept to run their end events after the swap.
    old = runtime.global_handlers;
    runtime.global_asa_path = path;
    runtime.global_asa_stamp = stamp;
    runtime.global_handlers = loaded;
    runtime.global_asa_language_at_load = default_language;
    runtime.global_asa_code_page_at_load = code_page;
    dropped.swap(runtime.application_features);
  }
  dropped.clear();

  if (!first_load) {
    std::string trace;
    if (run_application_end_events(runtime, "app-reload", old, old, context, trace, error) != ScriptRunResult::Done)
      return false;
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // A new generation only on reload; a first load keeps the current one.
    ++runtime.application_generation;
    runtime.active_sessions_current_generation = 0;
  }

  if (!loaded.script_text.empty()) {
    bool abandoned = false, ran = false;
    // The runtime's own apartment entry is requested (last argument false) and the session id
    // "__app_event__" is used.
    if (runtime.execute_global_event_handler(loaded, "Application_OnStart", context, "__app_event__", abandoned,
                                             error, nullptr, nullptr, ran, false) != ScriptRunResult::Done)
      return false;
  }
  return true;
}

}  // namespace ombrisa
