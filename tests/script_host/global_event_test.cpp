// global.asa events through the runtime's event runner.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace script_host_test {
namespace {

// Wires the fake-bound host and the fake factory into a Runtime whose default script language is
// VBScript.
class GlobalEvents : public ::testing::Test {
protected:
  GlobalEvents() {
    runtime.script_host = &host;
    runtime.intrinsics = &factory;
    runtime.script_language = "VBScript";
  }
  // The thread's dispatch bundle holds objects made by this fixture's binder, so it is released
  // here, before the members are destroyed.
  ~GlobalEvents() override { release_dispatch_bundle(thread_dispatch_bundle()); }

  // Runs one named event from a single global.asa text; the abandoned flag is discarded, and error
  // and ran come back through the references.
  ScriptRunResult fire(const std::string& script, const char* event, std::string& error, bool& ran) {
    GlobalHandlers handlers;
    handlers.language = "VBScript";
    handlers.script_text = script;
    handlers.source_path = "/site/global.asa";
    bool abandoned = false;
    return runtime.execute_global_event_handler(handlers, event, nullptr, "", abandoned, error, nullptr, nullptr,
                                                ran, false);
  }

  fakes::FakeBinder binder;
  ActiveScriptHost host{&binder};
  fakes::FakeFactory factory;
  Runtime runtime;
};

TEST_F(GlobalEvents, ApplicationOnStartSetsAValue) {
  std::string error;
  bool ran = false;
  ASSERT_EQ(fire("Sub Application_OnStart\n  Application(\"started\") = \"yes\"\nEnd Sub\n", "Application_OnStart",
                 error, ran),
            ScriptRunResult::Done)
      << error;
  EXPECT_TRUE(ran);
  std::string value;
  ASSERT_EQ(runtime.application_state->get_value("started", value), StoreResult::Done);
  EXPECT_EQ(value, "yes");
}

TEST_F(GlobalEvents, MissingHandlerSucceedsWithoutRunning) {
  std::string error;
  // ran starts true so the test can see that the runner clears it.
  bool ran = true;
  EXPECT_EQ(fire("Sub Application_OnStart\nEnd Sub\n", "Session_OnEnd", error, ran), ScriptRunResult::Done) << error;
  EXPECT_FALSE(ran);
  EXPECT_EQ(error, "");
}

TEST_F(GlobalEvents, FailingHandlerGivesTheInvokeMessageWithItsParts) {
  std::string error;
  bool ran = false;
  EXPECT_EQ(fire("Sub Application_OnStart\n  x = 1 / 0\nEnd Sub\n", "Application_OnStart", error, ran),
            ScriptRunResult::Failed);
  EXPECT_TRUE(ran);
  EXPECT_EQ(error.rfind("Invoke(Application_OnStart) failed during event-dispatch call hr=0x", 0), 0u) << error;
  // The engine hands the error of a call from outside back in its EXCEPINFO.
  EXPECT_NE(error.find(" desc=Division by zero"), std::string::npos) << error;
}

TEST_F(GlobalEvents, EventStoppedByTheWatchdogFails) {
  std::string error;
  bool ran = false;
  // ScriptTimeout of 1 with an endless loop leaves the watchdog to stop the run, which then fails
  // with its fixed message.
  EXPECT_EQ(fire("Sub Application_OnStart\n  Server.ScriptTimeout = 1\n  Do\n  Loop\nEnd Sub\n",
                 "Application_OnStart", error, ran),
            ScriptRunResult::Failed);
  EXPECT_EQ(error, "script-timeout watchdog fired");
}

}  // namespace
}  // namespace script_host_test
