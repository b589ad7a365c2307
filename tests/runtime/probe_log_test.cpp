/*
 * Tests for the environment flag check, the executable-relative path helper and the two probe log
 * writers. env_flag_enabled accepts only a few words, case-insensitive and with surrounding
 * spaces, and keeps its first answer for each name. The probe writers append prefixed lines only
 * to files that already exist at fixed Windows-style names. On this platform those names are plain
 * relative file names, which is why the fixture moves into a temporary folder.
 */
#include "runtime/probe_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "runtime_test_support.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// "enabled", "2" and "y" are refused, and so is a padded "true" of 32 bytes, while shorter padding
// such as "TRUE " is accepted.
TEST(EnvFlagEnabled, WordsAndFirstAnswerKept) {
  struct {
    const char* name;
    const char* value;  // null: unset
    bool on;
  } cases[] = {
      {"HALV_T_FLAG_1", "1", true},
      {"HALV_T_FLAG_TRUE", "TRUE ", true},
      {"HALV_T_FLAG_ON", " On", true},
      {"HALV_T_FLAG_YES", "Yes", true},
      {"HALV_T_FLAG_ENABLED", "enabled", false},
      {"HALV_T_FLAG_2", "2", false},
      {"HALV_T_FLAG_Y", "y", false},
      {"HALV_T_FLAG_EMPTY", "", false},
      {"HALV_T_FLAG_UNSET", nullptr, false},
      {"HALV_T_FLAG_LONG", "true                            ", false},  // 32 bytes
  };
  // Each name is set or unset before its first query, so every row checks a fresh answer.
  for (const auto& c : cases) {
    if (c.value)
      ::setenv(c.name, c.value, 1);
    else
      ::unsetenv(c.name);
    EXPECT_EQ(env_flag_enabled(c.name), c.on) << c.name;
  }
  // Later changes do not count, in either direction.
  ::setenv("HALV_T_FLAG_1", "0", 1);
  ::setenv("HALV_T_FLAG_UNSET", "1", 1);
  // FLAG_1 is now "0" and FLAG_UNSET is now "1", yet both keep their first answers.
  EXPECT_TRUE(env_flag_enabled("HALV_T_FLAG_1"));
  EXPECT_FALSE(env_flag_enabled("HALV_T_FLAG_UNSET"));
  EXPECT_FALSE(env_flag_enabled(nullptr));
  EXPECT_FALSE(env_flag_enabled(""));
}

// The result is the folder of /proc/self/exe with its trailing slash, followed by the name. A null
// anchor or an empty name gives "".
TEST(PathNextToExecutable, UsesTheExecutablesFolder) {
  int anchor = 0;
  std::string p = path_next_to_executable(&anchor, "x.log");
  std::string exe = std::filesystem::canonical("/proc/self/exe").string();
  EXPECT_EQ(p, exe.substr(0, exe.rfind('/') + 1) + "x.log");
  EXPECT_EQ(path_next_to_executable(nullptr, "x.log"), "");
  EXPECT_EQ(path_next_to_executable(&anchor, ""), "");
  EXPECT_EQ(context_probe_path_next_to_executable(),
            exe.substr(0, exe.rfind('/') + 1) + "ombrisa_context_probe.log");
}

// Each test runs in its own process, so the remembered flag starts unknown.
class ProbeLogFiles : public testing::Test {
protected:
  // The working directory changes so the backslashed names below are created and read as single
  // files inside the temporary folder. TearDown restores the old directory.
  void SetUp() override {
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd), 0); }
  std::string read(const std::string& name) {
    std::string out;
    read_file_bytes(dir.path() + "/" + name, out);
    return out;
  }
  TempDir dir;
  char old_cwd[4096];
  const std::string async1 = "C:\\Windows\\Temp\\ombrisa_async_probe.log";
  const std::string async2 = "C:\\Users\\Public\\ombrisa_async_probe.log";
  const std::string context1 = "C:\\Windows\\Temp\\ombrisa_context_probe.log";
};

TEST_F(ProbeLogFiles, FlagOffWritesNothing) {
  ::unsetenv("OMBRISA_ENABLE_PROBE_LOGS");
  dir.write(async1, "");
  write_async_probe_log("hello");
  EXPECT_EQ(read(async1), "");
}

// Location -1 means no candidate file was found; 2 and 1 name which candidate took the lines. A
// message with an inner newline gets the prefix once and one newline at the end, and the context
// log finds its location on its own.
TEST_F(ProbeLogFiles, FlagOnAppendsLinesOnlyToExistingFiles) {
  ::setenv("OMBRISA_ENABLE_PROBE_LOGS", "1", 1);
  write_async_probe_log("nobody listens");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + async1));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + async2));
  EXPECT_EQ(probe_async_log_location(), -1);

  dir.write(async2, "");
  write_async_probe_log("first\nsecond");
  EXPECT_EQ(read(async2), "[Ombrisa-async] first\nsecond\n");
  EXPECT_EQ(probe_async_log_location(), 2);

  // A folder in the first place does not count; the second place stays.
  dir.mkdir(async1);
  write_async_probe_log("again");
  EXPECT_EQ(read(async2), "[Ombrisa-async] first\nsecond\n[Ombrisa-async] again\n");

  dir.write(context1, "");
  write_context_probe_log("ctx");
  EXPECT_EQ(read(context1), "[Ombrisa] ctx\n");
  EXPECT_EQ(probe_context_log_location(), 1);

  // Removing the file stops the lines at once and nothing is re-created.
  std::filesystem::remove(dir.path() + "/" + async2);
  write_async_probe_log("gone");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/" + async2));
}

}  // namespace
}  // namespace ombrisa
