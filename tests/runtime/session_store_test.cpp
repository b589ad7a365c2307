/*
 * Tests a runtime's in-memory session store: session ids and cookies, text and object values under
 * names that ignore ASCII case, the byte budget, application generations, timeouts, the expiry
 * sweep with its Session_OnEnd events, and application end and recycle. The fixture installs a
 * recording script host and fake intrinsics around the base fixture, so every script event the
 * runtime runs lands in host. Helpers read or change the session map only while holding rt->mutex.
 * hold_session pairs each find_or_create_session with a seq that release_session_use must later be
 * given.
 */
#include "runtime/session_store.h"

#include "runtime/pipeline_sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "runtime_doubles.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SessionStore : public RuntimeFixture {
protected:
  // The defaults are set before the base SetUp and cleared only after the base TearDown, so they
  // cover the fixture runtime's whole life.
  void SetUp() override {
    set_default_script_host(&host);
    set_default_intrinsic_factory(&factory);
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    RuntimeFixture::TearDown();
    set_default_script_host(nullptr);
    set_default_intrinsic_factory(nullptr);
  }
  // Reads through the buffer-based getter into capacity bytes and turns each result into a marker
  // string, so tests compare one string. NoRoom leaves the switch and gives "<no room>".
  std::string value(const char* id, const char* name, uint32_t capacity = 64) {
    std::vector<char> buf(capacity);
    uint32_t len = 0;
    switch (rt->get_session_value(id, name, buf.data(), capacity, &len)) {
      case StoreResult::Done:
        return std::string(buf.data(), len);
      case StoreResult::NoArgument:
        return "<no argument>";
      case StoreResult::NoSession:
        return "<no session>";
      case StoreResult::NoValue:
        return "<no value>";
      case StoreResult::NoRoom:
        break;
    }
    return "<no room>";
  }
  // Returns a copy of the entry taken under the mutex, so tests inspect it without holding the
  // lock.
  SessionEntry entry(const std::string& id) {
    std::lock_guard<std::mutex> lock(rt->mutex);
    return rt->sessions.at(id);
  }
  // Sets last_access to a point before now rather than shifting its current value, so repeated
  // calls do not add up.
  void age(const std::string& id, std::chrono::minutes by) {
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->sessions.at(id).last_access = Clock::now() - by;
  }
  bool present(const std::string& id) {
    std::lock_guard<std::mutex> lock(rt->mutex);
    return rt->sessions.count(id) != 0;
  }
  // Only the handler script and its language are set; host decides what running it does.
  void set_handlers(const char* script) {
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->global_handlers.script_text = script;
    rt->global_handlers.language = "VBScript";
  }

  RecordingScriptHost host;
  FakeIntrinsics factory;
};

// 50 ids, each 32 upper-case hex digits, must all differ.
TEST(SessionIds, ShapeAndCookie) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id;
    ASSERT_TRUE(new_session_id(id));
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{32}"))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  std::string id(32, 'A');
  EXPECT_EQ(format_session_cookie(id, false), "OMBRISASESSIONID=" + id + "; path=/; HttpOnly; SameSite=Lax");
  // "OMBRISASESSIONID=" is 17 characters, the id 32 and "; path=/; HttpOnly; SameSite=Lax" 32,
  // giving 81; "; secure" adds 8 for 89.
  EXPECT_EQ(format_session_cookie(id, false).size(), 81u);
  EXPECT_EQ(format_session_cookie(id, true), "OMBRISASESSIONID=" + id + "; path=/; HttpOnly; SameSite=Lax; secure");
  EXPECT_EQ(format_session_cookie(id, true).size(), 89u);
}

TEST_F(SessionStore, TextValuesCreateLiveEntries) {
  // Reading before any write reports no session. The first write creates the entry and counts it
  // both in session_created and among the current generation's active sessions.
  EXPECT_EQ(value("S1", "a"), "<no session>");
  EXPECT_EQ(rt->set_session_value("S1", "a", "hello world", 0, 1252), StoreResult::Done);
  SessionEntry e = entry("S1");
  EXPECT_EQ(e.generation, rt->application_generation);
  EXPECT_EQ(e.timeout_minutes, 1u);  // 0 became 1
  EXPECT_EQ(e.code_page, 1252u);
  EXPECT_TRUE(e.lock != nullptr);
  EXPECT_EQ(rt->session_created.load(), 1u);
  EXPECT_EQ(rt->active_sessions_current_generation, 1u);

  EXPECT_EQ(value("S1", "a"), "hello world");
  EXPECT_EQ(value("S1", "a", 6), "hello");     // cut at capacity - 1
  EXPECT_EQ(value("S1", "A"), "hello world");  // names compare without regard to ASCII case
  EXPECT_EQ(value("S1", "b"), "<no value>");
  EXPECT_EQ(value("S1", nullptr), "<no argument>");
  char buf[4];
  uint32_t len;
  // A zero capacity or a null length pointer is refused as NoArgument, and so is a null value on
  // write.
  EXPECT_EQ(rt->get_session_value("S1", "a", buf, 0, &len), StoreResult::NoArgument);
  EXPECT_EQ(rt->get_session_value("S1", "a", buf, sizeof buf, nullptr), StoreResult::NoArgument);
  EXPECT_EQ(rt->set_session_value("S1", "a", nullptr, 20, 0), StoreResult::NoArgument);

  rt->set_session_value("S2", "x", "y", 5000, 0);
  // A 5000-minute timeout given at creation is clamped to 1440, one day.
  EXPECT_EQ(entry("S2").timeout_minutes, 1440u);
  EXPECT_EQ(rt->session_created.load(), 2u);
}

// Texts of any length come back whole; the C API's buffer still cuts them.
TEST_F(SessionStore, LongTextsReadBackWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"4095 bytes", std::string(4095, 'x')},
      {"4096 bytes", std::string(4096, 'x')},
      {"100000 bytes", std::string(100000, 'z')},
      {"3000 two-byte characters",
       [] {
         std::string t;
         for (int i = 0; i < 3000; ++i) t += "\xC3\xA9";
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same name, so the loop also replaces a text with a longer or
    // shorter one.
    ASSERT_EQ(rt->set_session_value("S", "draft", c.text.c_str(), 20, 0), StoreResult::Done);
    std::string back;
    ASSERT_EQ(rt->read_session_text("S", "draft", back), StoreResult::Done);
    EXPECT_EQ(back, c.text);
    // Through a capacity-10 buffer only 9 bytes come back. For the two-byte characters that is
    // four whole ones and the first byte of the fifth.
    EXPECT_EQ(value("S", "draft", 10), c.text.substr(0, 9));
  }
  std::string none;
  EXPECT_EQ(rt->read_session_text("S", "nope", none), StoreResult::NoValue);
  EXPECT_EQ(rt->read_session_text("T", "draft", none), StoreResult::NoSession);
}

// Holds `id` as a request does, returning its creation number.
uint64_t hold_session(Runtime& runtime, const std::string& id) {
  std::shared_ptr<std::mutex> handle;
  uint64_t seq = 0;
  SessionFind found = find_or_create_session(runtime, id, copy_session_settings(runtime), 0, handle, seq);
  // Either result leaves the session in use until release_session_use gets the same seq.
  EXPECT_TRUE(found == SessionFind::kCreated || found == SessionFind::kReused);
  return seq;
}

// A write past the byte budget ends idle sessions, those that served one
// request first; when that cannot make room it fails and stores nothing.
TEST_F(SessionStore, ByteBudgetEndsIdleSessionsThenRefuses) {
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    // A 100-byte budget. An entry's bytes are its name plus its text here, so "k" with 30
    // characters is 31.
    rt->session_max_bytes = 100;
  }
  const std::string thirty(30, 'a');
  rt->set_session_value("A", "k", thirty.c_str(), 20, 0);  // 31 bytes
  // Holding and releasing A stands for a second request from its client, so A is no longer a
  // one-request session like B.
  release_session_use(*rt, "A", hold_session(*rt, "A"));   // A's client came back
  rt->set_session_value("B", "k", thirty.c_str(), 20, 0);  // 31 bytes, one request only
  const uint64_t writer = hold_session(*rt, "W");
  // 31 + 31 + 41 = 103 is over 100, so one idle session is ended. B, which served one request,
  // goes before A, leaving 31 + 41 = 72.
  EXPECT_EQ(rt->set_session_value("W", "v", std::string(40, 'w').c_str(), 20, 0), StoreResult::Done);  // 41 bytes
  EXPECT_FALSE(present("B"));
  EXPECT_TRUE(present("A"));
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    EXPECT_EQ(rt->session_bytes, 72u);
  }
  // Beyond the whole budget: nothing is ended, the old value stays.
  EXPECT_EQ(rt->set_session_value("W", "v", std::string(200, 'w').c_str(), 20, 0), StoreResult::NoRoom);
  // 200 bytes exceed the whole budget, so ending sessions could not help; nothing is ended and W
  // keeps its 40-byte value.
  EXPECT_TRUE(present("A"));
  EXPECT_EQ(value("W", "v"), std::string(40, 'w'));
  // Held sessions are never ended for room.
  const uint64_t a_held = hold_session(*rt, "A");
  // "more" plus 40 characters is 44, and 72 + 44 = 116. That needs A's 31 bytes back, but A is
  // held and W is the writer, so the write is refused and nothing is stored.
  EXPECT_EQ(rt->set_session_value("W", "more", std::string(40, 'm').c_str(), 20, 0), StoreResult::NoRoom);
  EXPECT_EQ(value("W", "more"), "<no value>");
  CountedUnknown obj;
  EXPECT_EQ(rt->set_session_object("W", std::string(90, 'o').c_str(), &obj, 20, 0), StoreResult::NoRoom);
  // The refused object keeps only the test's own reference.
  EXPECT_EQ(obj.refs, 1u);
  release_session_use(*rt, "A", a_held);
  // With A released, ending it frees 31 bytes: 41 + 44 = 85 fits in 100.
  EXPECT_EQ(rt->set_session_value("W", "more", std::string(40, 'm').c_str(), 20, 0), StoreResult::Done);
  EXPECT_FALSE(present("A"));
  // Removing contents gives their bytes back.
  EXPECT_EQ(session_contents_remove_all(*rt, "W"), 0);
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    // Removing all of W's contents returns their bytes even though W itself stays.
    EXPECT_EQ(rt->session_bytes, 0u);
  }
  // Ends W's use from the top of the test, matched by its seq.
  release_session_use(*rt, "W", writer);
}

TEST_F(SessionStore, ObjectsAndTextsShareNamesAndKeyOrder) {
  // Both objects get the runtime mutex, so released_under_lock can report a release made while it
  // was held; every check here expects none.
  CountedUnknown obj(&rt->mutex), other(&rt->mutex);
  rt->set_session_value("S", "first", "1", 20, 0);
  rt->set_session_value("S", "name", "text", 20, 0);
  rt->set_session_object("S", "name", &obj, 20, 0);
  // The store holds one reference besides the test's own.
  EXPECT_EQ(obj.refs, 2u);
  EXPECT_EQ(value("S", "name"), "<no value>");  // the object replaced the text
  IUnknown* out = nullptr;
  ASSERT_TRUE(rt->get_session_object("S", "name", &out));
  EXPECT_EQ(out, &obj);
  // get_session_object hands out a reference that the caller must release.
  out->Release();

  rt->set_session_object("S", "name", &other, 20, 0);
  EXPECT_EQ(obj.refs, 1u);  // the replaced object let go
  // A text under the same name releases the object it replaces.
  rt->set_session_value("S", "name", "text again", 20, 0);
  EXPECT_EQ(other.refs, 1u);
  EXPECT_FALSE(rt->get_session_object("S", "name", &out));
  EXPECT_EQ(out, nullptr);
  // Replacing under an existing name keeps that name's first position in key_order.
  EXPECT_EQ(entry("S").key_order, (std::vector<std::string>{"first", "name"}));
  EXPECT_EQ(obj.released_under_lock + other.released_under_lock, 0);
}

// Once the generation moves on, the old entry acts as missing for reads, timeouts and validity,
// though it is still in the map.
TEST_F(SessionStore, OlderGenerationsCountAsGone) {
  CountedUnknown obj(&rt->mutex);
  rt->set_session_object("S", "o", &obj, 20, 0);
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    ++rt->application_generation;
  }
  EXPECT_EQ(value("S", "o"), "<no session>");
  IUnknown* out;
  EXPECT_FALSE(rt->get_session_object("S", "o", &out));
  // With no live session, the getter's default of 0 is raised to 1, as on writes.
  EXPECT_EQ(rt->get_session_timeout("S", 0), 1u);
  EXPECT_EQ(valid_session_id(*rt, "S", true), "");

  // Writing to an old-generation id replaces the entry. The old object is released, the keys start
  // over, and a second creation is counted.
  rt->set_session_value("S", "t", "v", 20, 0);  // a new entry replaces the old one
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(obj.released_under_lock, 0);
  EXPECT_EQ(entry("S").key_order, (std::vector<std::string>{"t"}));
  EXPECT_EQ(rt->session_created.load(), 2u);
}

TEST_F(SessionStore, TimeoutAndCodePage) {
  // With no session, the default itself is clamped: 5000 becomes 1440.
  EXPECT_EQ(rt->get_session_timeout(nullptr, 5000), 1440u);
  rt->set_session_timeout("S", 0, 0);
  EXPECT_EQ(rt->get_session_timeout("S", 20), 1u);
  rt->set_session_timeout("S", 5000, 0);
  EXPECT_EQ(rt->get_session_timeout("S", 20), 5000u);  // read back as stored...
  age("S", 1441min);
  EXPECT_EQ(valid_session_id(*rt, "S", true), "");  // ...but it expires after 1440 minutes

  Ombrisa_SessionConfig config{45, 0, 100, 1, 1};
  Ombrisa_RuntimeSetSessionConfig(rt, &config);
  // Before any entry exists, the code page getter returns the default 932.
  EXPECT_EQ(rt->get_session_code_page("C", 932), 932u);
  // Setting a code page on an unknown id creates the entry.
  rt->set_session_code_page("C", 1252, 65001);
  EXPECT_EQ(entry("C").timeout_minutes, 20u);  // not the configured 45
  EXPECT_EQ(rt->get_session_code_page("C", 932), 1252u);
  rt->set_session_value("D", "k", "v", 20, 1252);
  EXPECT_EQ(rt->get_session_code_page("D", 932), 932u);  // not set explicitly
}

TEST_F(SessionStore, ValidityBoundaries) {
  rt->set_session_value("S", "k", "v", 20, 0);
  EXPECT_EQ(valid_session_id(*rt, "S", true), "S");
  EXPECT_EQ(valid_session_id(*rt, "S", false), "");
  EXPECT_EQ(valid_session_id(*rt, "", true), "");
  EXPECT_EQ(valid_session_id(*rt, "unknown", true), "");
  // One minute short of the 20-minute timeout the id still counts.
  age("S", 19min);
  EXPECT_EQ(valid_session_id(*rt, "S", true), "S");
  age("S", 20min);  // last access + timeout is not later than now
  EXPECT_EQ(valid_session_id(*rt, "S", true), "");
  EXPECT_TRUE(present("S"));  // left for the timeout thread
}

TEST_F(SessionStore, ContentsKeysRemoveAndRemoveAll) {
  CountedUnknown obj(&rt->mutex);
  rt->set_session_value("S", "a", "1", 20, 0);
  rt->set_session_object("S", "b", &obj, 20, 0);
  rt->set_session_value("S", "c", "3", 20, 0);
  // keys is cleared before it is filled, so "stale" is gone.
  std::vector<std::string> keys{"stale"};
  session_contents_keys(*rt, "S", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));

  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = 2;
  // Index 2 picks b, so numbering starts at 1; removing the object releases the store's reference.
  EXPECT_EQ(session_contents_remove(*rt, "S", index), 0);
  EXPECT_EQ(obj.refs, 1u);
  index.lVal = 9;
  // An index past the last key returns DISP_E_BADINDEX as an int.
  EXPECT_EQ(session_contents_remove(*rt, "S", index), int(DISP_E_BADINDEX));
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(L"a");
  EXPECT_EQ(session_contents_remove(*rt, "S", name), 0);
  session_contents_keys(*rt, "S", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"c"}));
  // Removing a name from an unknown session is not an error.
  EXPECT_EQ(session_contents_remove(*rt, "nobody", name), 0);
  VariantClear(&name);

  rt->set_session_object("S", "o", &obj, 20, 0);
  // Removing everything releases each object and leaves no keys and no values.
  EXPECT_EQ(session_contents_remove_all(*rt, "S"), 0);
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(obj.released_under_lock, 0);
  session_contents_keys(*rt, "S", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(value("S", "c"), "<no value>");
}

// Classic pages spell a name differently from page to page: one value under
// every spelling, listed as first stored, replaced and removed in any case.
TEST_F(SessionStore, NamesInAnyCaseAreOneValueSpelledAsFirstStored) {
  CountedUnknown obj(&rt->mutex);
  rt->set_session_value("S", "UserID", "7", 20, 0);
  // The second spelling writes into the same entry, while the listed key keeps the first spelling.
  rt->set_session_value("S", "userid", "8", 20, 0);
  EXPECT_EQ(value("S", "USERID"), "8");
  std::vector<std::string> keys;
  session_contents_keys(*rt, "S", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"UserID"}));

  // An object stored under another spelling still replaces the one text value.
  rt->set_session_object("S", "USERID", &obj, 20, 0);
  EXPECT_EQ(value("S", "UserID"), "<no value>");  // the object replaced the text
  IUnknown* out = nullptr;
  ASSERT_TRUE(rt->get_session_object("S", "userID", &out));
  out->Release();

  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(L"uSeRiD");
  // Removal by name also ignores case; it releases the object and leaves no keys.
  EXPECT_EQ(session_contents_remove(*rt, "S", name), 0);
  VariantClear(&name);
  EXPECT_EQ(obj.refs, 1u);
  session_contents_keys(*rt, "S", keys);
  EXPECT_TRUE(keys.empty());
}

TEST_F(SessionStore, SweepEndsExpiredSessionsWithSessionOnEnd) {
  set_handlers("Sub Session_OnEnd\nEnd Sub");
  CountedUnknown obj(&rt->mutex);
  rt->set_session_object("OLD", "o", &obj, 20, 0);
  rt->set_session_value("BUSY", "k", "v", 20, 0);
  rt->set_session_value("FRESH", "k", "v", 20, 0);
  // OLD and BUSY are past their 20 minutes; FRESH is not.
  age("OLD", 21min);
  age("BUSY", 21min);
  std::shared_ptr<std::mutex> busy_lock = entry("BUSY").lock;
  // The sweep skips a session whose lock a running request holds and leaves it for a later sweep.
  busy_lock->lock();  // a request of this session is running
  std::shared_ptr<std::mutex> old_lock = entry("OLD").lock;
  // While the end event runs, its session stays locked and the runtime mutex is free.
  int lock_checks = 0;
  // During Session_OnEnd, try_lock on the runtime mutex must succeed and try_lock on OLD's own
  // lock must fail. Each passing check adds one, so a total of 2 means both held.
  host.script = [&](ScriptCall&, std::string&, bool&, Ombrisa_Context*) {
    if (rt->mutex.try_lock()) {
      rt->mutex.unlock();
      ++lock_checks;
    }
    if (!old_lock->try_lock())
      ++lock_checks;
    else
      old_lock->unlock();
    return ScriptRunResult::Done;
  };

  sweep_expired_sessions(*rt);
  std::vector<ScriptCall> calls = host.snapshot();
  ASSERT_EQ(calls.size(), 1u);
  // The end event runs in a request context for OLD, with GET and "/".
  EXPECT_EQ(calls[0].event_name, "Session_OnEnd");
  EXPECT_EQ(calls[0].session_id_in_context, "OLD");
  EXPECT_EQ(calls[0].method, "GET");
  EXPECT_EQ(calls[0].request_path, "/");
  EXPECT_EQ(lock_checks, 2);
  EXPECT_FALSE(present("OLD"));
  EXPECT_EQ(obj.refs, 1u);
  EXPECT_EQ(obj.released_under_lock, 0);
  EXPECT_TRUE(present("BUSY"));
  EXPECT_TRUE(present("FRESH"));
  // Three sessions were active: ending OLD leaves 2, and ending BUSY later leaves 1.
  EXPECT_EQ(rt->active_sessions_current_generation, 2u);

  busy_lock->unlock();
  // Once its request has finished, BUSY is swept too, with a second end event.
  sweep_expired_sessions(*rt);
  EXPECT_FALSE(present("BUSY"));
  EXPECT_TRUE(present("FRESH"));
  EXPECT_EQ(host.snapshot().size(), 2u);
  EXPECT_EQ(rt->active_sessions_current_generation, 1u);
}

TEST_F(SessionStore, SweepWithoutHandlersAndAfterAFailedEvent) {
  rt->set_session_value("A", "k", "v", 20, 0);
  age("A", 30min);
  // Without handlers, expired sessions end with no script call.
  sweep_expired_sessions(*rt);
  EXPECT_FALSE(present("A"));
  EXPECT_TRUE(host.snapshot().empty());

  set_handlers("Sub Session_OnEnd\nEnd Sub");
  host.script = [](ScriptCall&, std::string& error, bool&, Ombrisa_Context*) {
    error = "Type mismatch\nline 2";
    return ScriptRunResult::Failed;
  };
  rt->set_session_value("B", "k", "v", 20, 0);
  rt->set_session_value("C", "k", "v", 20, 0);
  age("B", 30min);
  age("C", 30min);
  testing::internal::CaptureStderr();
  sweep_expired_sessions(*rt);
  std::string err = testing::internal::GetCapturedStderr();
  // A failing end event still ends its session, and the sweep goes on.
  EXPECT_FALSE(present("B"));
  EXPECT_FALSE(present("C"));
  EXPECT_EQ(host.snapshot().size(), 2u);
  // The error's newline is written as %0A, so each failure stays on one line of stderr.
  EXPECT_NE(err.find("[ombrisa] Session_OnEnd failed for session B: Type mismatch%0Aline 2\n"), std::string::npos);
  EXPECT_NE(err.find("[ombrisa] Session_OnEnd failed for session C: "), std::string::npos);
}

TEST_F(SessionStore, TimeoutThreadSweepsOnItsOwn) {
  // The timeout thread picks up the new interval at its next wait. The loop waits up to 300 × 10
  // ms, 3 seconds, for X to go.
  rt->session_sweep_interval_ms = 20;  // taken from the next wait on
  rt->set_session_value("X", "k", "v", 20, 0);
  age("X", 25min);
  for (int i = 0; i < 300 && present("X"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(present("X"));
}

TEST_F(SessionStore, ApplicationEndEventsEndEverything) {
  set_handlers("Sub Session_OnEnd\nEnd Sub\nSub Application_OnEnd\nEnd Sub");
  rt->set_session_value("A", "k", "v", 20, 0);
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    // A now belongs to an older generation and B to the current one.
    ++rt->application_generation;
  }
  rt->set_session_value("B", "k", "v", 20, 0);
  Ombrisa_ApplicationSetValue(rt, "app", "v");
  GlobalHandlers handlers = rt->global_handlers;
  std::string trace, error;
  // Runs Session_OnEnd for each session of every generation, then Application_OnEnd in the
  // "__app_event__" context, then drops the application values.
  EXPECT_EQ(run_application_end_events(*rt, "app-reload", handlers, handlers, nullptr, trace, error),
            ScriptRunResult::Done);
  std::vector<ScriptCall> calls = host.snapshot();
  ASSERT_EQ(calls.size(), 3u);
  std::set<std::string> ended{calls[0].session_id_in_context, calls[1].session_id_in_context};
  EXPECT_EQ(ended, (std::set<std::string>{"A", "B"}));  // every generation
  EXPECT_EQ(calls[2].event_name, "Application_OnEnd");
  EXPECT_EQ(calls[2].session_id_in_context, "__app_event__");
  // The two sessions may end in either order, so either trace is accepted.
  EXPECT_TRUE(
      trace ==
          "Session_OnEnd[app-reload](session=A)Session_OnEnd[app-reload](session=B)Application_OnEnd[app-reload]\n" ||
      trace ==
          "Session_OnEnd[app-reload](session=B)Session_OnEnd[app-reload](session=A)Application_OnEnd[app-reload]\n")
      << trace;
  EXPECT_FALSE(present("A"));
  EXPECT_FALSE(present("B"));
  EXPECT_EQ(rt->active_sessions_current_generation, 0u);
  char buf[8];
  uint32_t len;
  // -2 from the getter: the application value is gone.
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "app", buf, sizeof buf, &len), -2);
}

TEST_F(SessionStore, ApplicationEndEventFailures) {
  set_handlers("Sub Session_OnEnd\nEnd Sub\nSub Application_OnEnd\nEnd Sub");
  GlobalHandlers handlers = rt->global_handlers;
  rt->set_session_value("A", "k", "v", 20, 0);
  rt->set_session_value("B", "k", "v", 20, 0);
  host.script = [](ScriptCall& call, std::string& error, bool&, Ombrisa_Context*) {
    // Only A's end event fails.
    if (call.session_id_in_context != "A") return ScriptRunResult::Done;
    error = "boom";
    return ScriptRunResult::Failed;
  };
  std::string trace, error;
  testing::internal::CaptureStderr();
  // One failing session end makes the result Failed, yet B's end and Application_OnEnd still run
  // and both sessions are gone.
  EXPECT_EQ(run_application_end_events(*rt, "app-recycle", handlers, handlers, nullptr, trace, error),
            ScriptRunResult::Failed);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Session_OnEnd failed for session A: boom"),
            std::string::npos);
  EXPECT_EQ(host.snapshot().size(), 3u);  // B and the application end still ran
  EXPECT_FALSE(present("A"));
  EXPECT_FALSE(present("B"));

  // A failing Application_OnEnd keeps the sessions and the variables.
  rt->set_session_value("C", "k", "v", 20, 0);
  Ombrisa_ApplicationSetValue(rt, "app", "v");
  host.script = [](ScriptCall& call, std::string& failure, bool&, Ombrisa_Context*) {
    if (call.event_name != "Application_OnEnd") return ScriptRunResult::Done;
    failure = "app end";
    return ScriptRunResult::Failed;
  };
  // When Application_OnEnd fails, nothing is cleared: session C and the value "app" remain.
  EXPECT_EQ(run_application_end_events(*rt, "app-recycle", handlers, handlers, nullptr, trace, error),
            ScriptRunResult::Failed);
  EXPECT_TRUE(present("C"));
  char buf[8];
  uint32_t len;
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "app", buf, sizeof buf, &len), 0);
}

TEST_F(SessionStore, RecycleStartsAFreshApplication) {
  // A feature table reporting one rule, so the recycle has a non-empty feature to drop.
  class Table : public ApplicationFeatureTable {
  public:
    size_t rule_count() const override { return 1; }
  };
  rt->set_session_value("S", "k", "v", 20, 0);
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->application_features.push_back({kFeatureRoutes, std::make_shared<Table>()});
    rt->app_root_known = true;
    rt->global_asa_stamp = FileStamp{12, 3, 4};
  }
  uint64_t generation = rt->application_generation;
  // Recycle moves to a new generation, forgets the application root, marks global.asa as unloaded
  // and drops every feature; the old session then reads as missing.
  EXPECT_EQ(Ombrisa_ApplicationRecycle(rt), 0);
  EXPECT_EQ(rt->application_generation, generation + 1);
  EXPECT_FALSE(rt->app_root_known);
  EXPECT_EQ(rt->global_asa_stamp, kUnloadedGlobalAsa);
  EXPECT_TRUE(rt->application_features.empty());
  EXPECT_EQ(value("S", "k"), "<no session>");
  // A null runtime gives -1.
  EXPECT_EQ(Ombrisa_ApplicationRecycle(nullptr), -1);

  // The C API's session writes make a 20-minute entry under the given id.
  EXPECT_EQ(Ombrisa_SessionSetValue(rt, "NEW", "k", "v"), 0);
  // A session write through the C API gives a new entry 20 minutes.
  EXPECT_EQ(entry("NEW").timeout_minutes, 20u);
  char buf[8];
  uint32_t len;
  EXPECT_EQ(Ombrisa_SessionGetValue(rt, "NEW", "k", buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "v");
  // -2 for an unknown session, and -1 below for a null id.
  EXPECT_EQ(Ombrisa_SessionGetValue(rt, "NONE", "k", buf, sizeof buf, &len), -2);
  EXPECT_EQ(Ombrisa_SessionSetValue(rt, nullptr, "k", "v"), -1);
}

}  // namespace
}  // namespace ombrisa
