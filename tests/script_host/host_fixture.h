// Runs pages compiled from a temporary folder on the real engine, loaded
// through a temporary class registry, with the fake intrinsic objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compiler/page_test_support.h"
#include "fake_intrinsics.h"
#include "pages/script_host.h"
#include "runtime/runtime.h"

namespace script_host_test {

using namespace ombrisa;

// What one run gave back.
struct Outcome {
  ScriptRunResult result = ScriptRunResult::Done;
  std::string body = "<untouched>";
  uint16_t status = 0;
  std::string error;
  bool script_error = false;
  bool response_error = false;
  bool ended = false;
  std::string location;
  AspErrorData error_data;
  std::string headers;       // the context's header block
  std::string content_type;  // the context's content type
  int32_t context_status = 0;
  ScriptRunTimes times;
};

struct RunOptions {
  std::string query;
  int32_t status = 200;
  const char* event_name = nullptr;
  bool procedure_optional = false;
  bool* procedure_ran = nullptr;
  uint32_t pool = 16;
  bool persistent = true;  // Session/Application of the kinds the bundle keeps
  RuntimeExecutionSettingsSnapshot* settings = nullptr;
  bool suppress = false;
};

class HostFixture : public ::testing::Test {
protected:
  HostFixture();
  ~HostFixture() override;

  // Compiles a page written to the temporary folder (default language
  // VBScript, as a runtime configured for it would), with the given
  // modification time when it is not 0.
  CompiledPage compile(const std::string& relative, const std::string& text,
                       const std::string& language = "VBScript", int64_t mtime = 0);
  Outcome run(const CompiledPage& page, const RunOptions& options = {});

  ombrisa::test_support::TempTree tree;
  fakes::FakeBinder binder;
  std::unique_ptr<ActiveScriptHost> host;
  std::shared_ptr<ApplicationState> app_state = std::make_shared<ApplicationState>();
  IDispatch* session = nullptr;
  IDispatch* application = nullptr;
};

}  // namespace script_host_test
