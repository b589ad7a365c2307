// What the database script tests share: the library and the dictionary and
// stream components put into the engine host's class registry under every
// name pages use (KELDB.* and ADODB.*), and a temporary folder for the
// database file.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cwchar>
#include <filesystem>
#include <ostream>
#include <string>

#include "engine_host/engine_host.h"

namespace keldb_scripts {

struct Script {
  const char* name;
  const wchar_t* text;  // "@DB@" stands for the database's connection string
  const wchar_t* output;
};

inline std::ostream& operator<<(std::ostream& os, const Script& s) { return os << s.name; }

inline void register_library() {
  ASSERT_TRUE(engine_host::register_component_files(
      KELDB_OUT_DIR, {"{A3B9D97A-3DE2-4287-9A7B-5EF21F449C1E}.dylib", "{B250EB07-2332-4C6D-B50D-357641DEAA0D}.dylib",
                      "{8EEDA5E6-0575-4F26-B43A-ED25F95E993B}.dylib", "KELDB.dylib", "KELDB.CONNECTION.clsid",
                      "KELDB.COMMAND.clsid", "KELDB.RECORDSET.clsid", "ADODB.CONNECTION.clsid",
                      "ADODB.COMMAND.clsid", "ADODB.RECORDSET.clsid", "{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}.dylib",
                      "{61A133A0-72B9-4769-ACF4-78FA65F255C8}.dylib", "ADODB.STREAM.clsid"}));
}

// A temporary folder for the database file; "@DB@" in a script stands for
// its connection string, "@DIR@" for the folder.
template <class Param>
class DatabaseFolder : public testing::TestWithParam<Param> {
protected:
  void SetUp() override {
    register_library();
    char pattern[] = "/tmp/keldb_script_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::wstring script_text(const wchar_t* text) {
    std::wstring s = text;
    std::string cs = "Driver=SQLite3;Database=" + folder_ + "/t.db";
    replace_all(s, L"@DB@", std::wstring(cs.begin(), cs.end()));
    replace_all(s, L"@DIR@", std::wstring(folder_.begin(), folder_.end()));
    return s;
  }
  // Runs `set_up` and the script's text on a new engine: no error reported,
  // and the script's output written.
  void expect_output(const wchar_t* set_up, const Script& s) {
    engine_host::Engine engine;
    EXPECT_EQ(engine.run(script_text((std::wstring(set_up) + s.text).c_str())), S_OK);
    for (const auto& e : engine.site->errors)
      ADD_FAILURE() << "error line " << e.line << ": " << std::string(e.description.begin(), e.description.end());
    EXPECT_EQ(engine.output(), s.output);
  }
  std::string folder_;

private:
  static void replace_all(std::wstring& s, const wchar_t* mark, const std::wstring& by) {
    const size_t length = std::wcslen(mark);
    for (size_t at; (at = s.find(mark)) != std::wstring::npos;) s.replace(at, length, by);
  }
};

}  // namespace keldb_scripts
