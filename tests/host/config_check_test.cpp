// `halv --help` and `halv --check`: every setting listed with its default and
// a line, misspelt names caught with the name meant, and what a start needs
// (document root, components, data sources) looked at without a start.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/src/config_check.h"
#include "host/src/host_config.h"
#include "host/src/settings_help.h"
#include "host/src/settings_table.h"
#include "host_fixture.h"
#include "kel.h"
#include "row_name.h"

namespace {

using host_test::TempDir;

// Output written to a FILE*, read back as text.
struct Captured {
  // text and size are declared before file, so their initialisers run first and cannot overwrite
  // what open_memstream stores through their addresses.
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  // take must be called exactly once per Captured. The fclose is what finalises text and size, and
  // without it both the stream and the buffer stay open.
  std::string take() {
    std::fclose(file);
    std::string out = text ? text : "";
    std::free(text);
    return out;
  }
};

// The check runs in both directions: each table row has a help line longer than ten characters,
// and each help entry names a real setting.
TEST(SettingsHelp, EverySettingHasALineAndEveryLineNamesASetting) {
  for (const SettingRow& row : settings_table()) {
    const char* help = setting_help(row.name);
    ASSERT_NE(help, nullptr) << row.name << " has no line in host/src/settings_help.cpp";
    EXPECT_GT(std::string(help).size(), 10u) << row.name;
  }
  for (size_t i = 0; i < setting_help_count(); ++i)
    EXPECT_NE(find_setting(setting_help_name(i)), nullptr) << setting_help_name(i) << " is no setting";
}

// A position of 0 from rfind(…, 0) means the output starts with the usage line. Each setting must
// appear as two spaces, NAME=default, a newline, then the help line indented by six spaces.
TEST(SettingsHelp, HelpListsEverySettingWithItsDefaultAndLine) {
  char program[] = "halv";
  char help[] = "--help";
  char* argv[] = {program, help, nullptr};
  Captured out, err;
  HostConfig config{};
  EXPECT_EQ(host_read_configuration(2, argv, &config, nullptr, out.file, err.file), ConfigVerdict::ExitSuccess);
  const std::string text = out.take();
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(text.rfind("usage: halv [--bind <addr>]", 0), 0u) << text;
  EXPECT_NE(text.find("--check"), std::string::npos);
  for (const SettingRow& row : settings_table()) {
    const std::string entry = "  " + std::string(row.name) + "=" + setting_default_text(row) + "\n      " +
                              setting_help(row.name) + "\n";
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
}

// The expected pairs are compared as a vector, so they must be listed in the order
// unknown_settings reports them.
struct UnknownCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::pair<std::string, std::string>> unknown;  // name, the closest known one
};

class UnknownSettings : public testing::TestWithParam<UnknownCase> {};

// The entries are copied into entries so that the char* pointers stay valid. The array ends with
// nullptr, in the same shape as the process environment.
TEST_P(UnknownSettings, NamesEachWithTheNameMeant) {
  std::vector<char*> environment;
  std::vector<std::string> entries = GetParam().environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  std::vector<std::pair<std::string, std::string>> found;
  for (const UnknownSetting& u : unknown_settings(environment.data())) found.emplace_back(u.name, u.closest);
  EXPECT_EQ(found, GetParam().unknown);
}

// Known names and names outside the checked prefixes (PATH, REGISTRY, ODBCSYSINI) are not
// reported, and neither is HALVERNPORT. An entry with no "=" is still checked by its name.
INSTANTIATE_TEST_SUITE_P(
    Environments, UnknownSettings,
    testing::Values(UnknownCase{"MisspeltPort", {"HALVERN_PROT=25099"}, {{"HALVERN_PROT", "HALVERN_PORT"}}},
                    UnknownCase{"EachPrefix",
                                {"OMBRISA_SESION_MAX=5", "KELDB_POOL_MAX_IDLES=2", "CORVALE_FAST_PATH=off",
                                 "HALVMOD_STATIC_EXTENSION=pdf"},
                                {{"OMBRISA_SESION_MAX", "OMBRISA_SESSION_MAX"},
                                 {"KELDB_POOL_MAX_IDLES", "KELDB_POOL_MAX_IDLE"},
                                 {"CORVALE_FAST_PATH", "CORVALE_FAST_PATHS"},
                                 {"HALVMOD_STATIC_EXTENSION", "HALVMOD_STATIC_EXTENSIONS"}}},
                    UnknownCase{
                        "KnownAndForeignNamesPass",
                        {"HALVERN_PORT=1", "REGISTRY=/x", "PATH=/bin", "HALVERNPORT=3", "ODBCSYSINI=/etc/halv"},
                        {}},
                    UnknownCase{"ANameWithoutAValue", {"HALVERN_DOCROT"}, {{"HALVERN_DOCROT", "HALVERN_DOCROOT"}}}),
    row_name);

// The configuration read as a start with --check reads it, then checked.
class ConfigCheck : public testing::Test {
protected:
  // Every setting and the ODBC and state variables are cleared first, so the machine's environment
  // cannot leak in. The document root, ODBC folder and registry then point at fresh temporary
  // folders.
  void SetUp() override {
    for (const SettingRow& row : settings_table()) unsetenv(row.name);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    unsetenv("STATE_DIRECTORY");
    setenv("HALVERN_DOCROOT", docroot_.path.c_str(), 1);
    setenv("ODBCSYSINI", odbc_.path.c_str(), 1);
    setenv("REGISTRY", registry_.path.c_str(), 1);
  }
  void TearDown() override {
    for (const SettingRow& row : settings_table()) unsetenv(row.name);
    unsetenv("ODBCSYSINI");
    kel_set_registry_folder(nullptr);
  }

  // This has two phases. The configuration is read with --check from the process environment set
  // through setenv, and must yield Run with check_only set. Then host_check_configuration gets the
  // separate environment list, which is where unknown names are looked for. The return value is
  // the exit code: 0 when passed, 1 when failed.
  int check(std::vector<std::string> environment = {}) {
    char program[] = "halv";
    char flag[] = "--check";
    char* argv[] = {program, flag, nullptr};
    Captured read_out, read_err;
    config_ = HostConfig{};
    const ConfigVerdict read = host_read_configuration(2, argv, &config_, nullptr, read_out.file, read_err.file);
    // The read's own output is not examined, but take still has to run to close the stream.
    read_out.take();
    const std::string read_refusals = read_err.take();
    EXPECT_EQ(read, ConfigVerdict::Run) << read_refusals;
    EXPECT_TRUE(config_.check_only);
    hand_settings_to_com(&config_);
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    Captured out, err;
    const int code = host_check_configuration(&config_, env.data(), out.file, err.file);
    out_ = out.take();
    err_ = err.take();
    return code;
  }

  TempDir docroot_, odbc_, registry_;
  HostConfig config_{};
  std::string out_, err_;
};

TEST_F(ConfigCheck, AGoodConfigurationPassesAndIsPrintedInForce) {
  // The port is set in the process environment, which the read uses, and also in the list given to
  // the check. That is how it shows up as in force and is not flagged as unknown.
  setenv("HALVERN_PORT", "5099", 1);
  EXPECT_EQ(check({"HALVERN_PORT=5099", "PATH=/bin"}), 0) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find("listen 127.0.0.1:5099 (checked, not bound)"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nHALVERN_PORT=5099\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nHALVERN_WORKER_THREADS=64\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nHALVERN_DOCROOT=" + docroot_.path + "\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("check passed (0 warnings)"), std::string::npos) << out_;
}

TEST_F(ConfigCheck, AnUnknownNameFailsTheCheck) {
  EXPECT_EQ(check({"HALVERN_PROT=25099"}), 1);
  EXPECT_NE(err_.find("unknown setting HALVERN_PROT (did you mean HALVERN_PORT?)"), std::string::npos) << err_;
  EXPECT_NE(err_.find("check failed (1 problem)"), std::string::npos) << err_;
}

TEST_F(ConfigCheck, AClassWhoseLibraryIsMissingFailsTheCheck) {
  // The registry entry names a class whose library file is missing. That missing file alone makes
  // the check fail.
  registry_.write("SHOP.CART.clsid", "{11111111-2222-3333-4444-555555555555}\n");
  EXPECT_EQ(check(), 1);
  EXPECT_NE(err_.find("SHOP.CART.clsid names the class {11111111-2222-3333-4444-555555555555}, whose library "
                      "{11111111-2222-3333-4444-555555555555}.dylib is missing"),
            std::string::npos)
      << err_;
}

TEST_F(ConfigCheck, NoRegistryFailsTheCheck) {
  unsetenv("REGISTRY");
  EXPECT_EQ(check(), 1);
  EXPECT_NE(err_.find("no component registry"), std::string::npos) << err_;
}

// Data sources are named with their drivers; a driver unixODBC does not know
// and a password file every user can read are warned of; no value but the
// driver's name is ever written.
TEST_F(ConfigCheck, DataSourcesAreNamedNeverTheirPasswords) {
  // odbc.ini lists shop before books, while the output shows books before shop.
  odbc_.write("odbcinst.ini", "[SQLite3]\nDriver=/usr/lib/libsqlite3odbc.so\n");
  odbc_.write("odbc.ini",
              "[shop]\nDriver = SQLite3\nDatabase = /srv/shop.db\n\n[books]\nDriver=PostgreSQL Unicode\n"
              "Servername = db.internal\nPassword = s3cret-pass\n");
  // Mode 0644 lets every local user read the password file, which triggers the warning.
  ASSERT_EQ(::chmod((odbc_.path + "/odbc.ini").c_str(), 0644), 0);
  // Warnings such as the missing driver and the readable file go to err but still give exit code
  // 0.
  EXPECT_EQ(check(), 0) << err_;
  EXPECT_NE(out_.find("books (PostgreSQL Unicode), shop (SQLite3)"), std::string::npos) << out_;
  EXPECT_NE(err_.find("data source books in " + odbc_.path +
                      "/odbc.ini names the driver PostgreSQL Unicode, which is not installed"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("holds passwords and every local user can read it"), std::string::npos) << err_;
  // Only source and driver names may appear. The password, server and database path must be absent
  // from both streams.
  for (const char* secret : {"s3cret-pass", "db.internal", "/srv/shop.db"}) {
    EXPECT_EQ(out_.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err_.find(secret), std::string::npos) << secret;
  }
}

TEST(StateFolder, SystemdsFolderWinsOverTheSetting) {
  HostConfig config{};
  const char* setting = "/srv/halv/state";
  config.state_dir = setting;
  // STATE_DIRECTORY is a colon-separated list, and only its first folder is used, ahead of
  // state_dir. With neither set, the result is an empty string.
  setenv("STATE_DIRECTORY", "/var/lib/halv/a:/var/lib/halv/b", 1);
  EXPECT_EQ(host_state_folder(&config), "/var/lib/halv/a");
  unsetenv("STATE_DIRECTORY");
  EXPECT_EQ(host_state_folder(&config), setting);
  config.state_dir = nullptr;
  EXPECT_EQ(host_state_folder(&config), "");
}

}  // namespace
