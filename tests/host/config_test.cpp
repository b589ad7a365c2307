/*
 * Tests how the host turns its command line and environment into a HostConfig. It first checks the
 * single-value readers for flags, tristates and unsigned numbers, and the list readers for
 * extensions, methods and the default file. It then runs host_read_configuration as a whole
 * through the ConfigurationRun fixture. The fixture unsets the variables in kHostVariables, points
 * HALVERN_DOCROOT at a fresh temporary folder and captures both output streams, so each verdict,
 * stdout text and stderr text can be compared exactly. Later tests pass the stored config_ on to
 * print_startup_lines, print_config_lines, host_server_limits, auto_set_registry and
 * hand_settings_to_com, so each of them needs a run that returned Run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/src/host_config.h"
#include "host_fixture.h"
#include "kel.h"

using host_test::TempDir;
using V = ConfigVerdict;
using T = TristateValue;

namespace {

// Each table pairs an input with its expected result, so a new accepted or refused spelling needs
// only one more row. The flag rows show that null, empty and the words for off, in any case, read
// as false. Any other text, even "2" or "offf", reads as true. The tristate reader instead accepts
// only exact on or off words and reports anything else, including a leading blank, as Invalid.
TEST(EnvValueReaders, FlagsTristatesAndNumbers) {
  struct Flag {
    const char* text;
    bool on;
  } flags[] = {{nullptr, false}, {"", false}, {"0", false},  {"FaLsE", false}, {"no", false},
               {"OFF", false},   {"1", true}, {"yes", true}, {"2", true},      {"offf", true}};
  // A null row is labelled "(unset)" so that a failure message never streams a null pointer.
  for (const Flag& f : flags) EXPECT_EQ(env_flag_value(f.text), f.on) << (f.text ? f.text : "(unset)");

  struct Tristate {
    const char* text;
    TristateValue value;
  } tristates[] = {{nullptr, T::Unset}, {"", T::Unset},    {"1", T::On},       {"TRUE", T::On}, {"Yes", T::On},
                   {"on", T::On},       {"0", T::Off},     {"false", T::Off},  {"NO", T::Off},  {"Off", T::Off},
                   {"2", T::Invalid},   {"y", T::Invalid}, {" on", T::Invalid}};
  for (const Tristate& t : tristates)
    EXPECT_EQ(env_tristate_value(t.text), t.value) << (t.text ? t.text : "(unset)");

  // parse_u32_text accepts leading blanks and a plus sign. It refuses trailing text, a minus sign,
  // a hex prefix and anything above 4294967295. The pair 4294967295 and 4294967296 pins the
  // overflow edge at exactly one past the largest uint32.
  struct Number {
    const char* text;
    bool valid;
    uint32_t value;
  } numbers[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                 {"4294967296", false, 0}, {"-1", false, 0},
                 {" 12", true, 12},        {"+7", true, 7},
                 {"12 ", false, 0},        {"", false, 0},
                 {"0x10", false, 0},       {"99999999999999999999", false, 0}};
  for (const Number& n : numbers) {
    // The parsed value is compared only when parsing succeeds; after a refusal the test makes no
    // claim about what was written to it.
    uint32_t value = 0;
    EXPECT_EQ(parse_u32_text(n.text, &value), n.valid) << n.text;
    if (n.valid) {
      EXPECT_EQ(value, n.value) << n.text;
    }
  }
}

// The rows show how each reader normalises its input. Static extensions are lowercased and keep
// their written form, so a leading dot stays only where it was given. Routed extensions always
// gain a leading dot. An "@none" item, in any case, is removed from the routed list and sets
// no_extension, while any other "@" word is refused. Method names are uppercased and may hold any
// token punctuation, but a blank or a parenthesis inside a name refuses the list.
TEST(EnvListReaders, NormaliseOrRefuse) {
  char out[256];
  bool none = false;
  struct Case {
    int kind;  // 0 static, 1 routed, 2 methods
    const char* text;
    const char* normalized;  // null: invalid
    bool no_extension;
  } cases[] = {
      {0, "HTML, .Css ,,js", "html,.css,js", false},
      {0, " , ", nullptr, false},
      {0, "ht ml", nullptr, false},
      {0, "a/b", nullptr, false},
      {1, " asp, .API ,@NONE", ".asp,.api", true},
      {1, "@none", "", true},
      {1, "@foo", nullptr, false},
      {1, "as\\p", nullptr, false},
      {2, "get, Post", "GET,POST", false},
      {2, "GET,PO ST", nullptr, false},
      {2, "GET,P(OST", nullptr, false},
      {2, "m-1,x_y,!#$%&'*+.^|~`", "M-1,X_Y,!#$%&'*+.^|~`", false},
  };
  // out and none are reused across rows and none is never reset. That is why no_extension is
  // checked only right after a successful routed read, and why only the reader matching kind
  // writes out.
  for (const Case& c : cases) {
    bool ok = false;
    if (c.kind == 0) ok = parse_static_extension_list(c.text, out, sizeof out);
    if (c.kind == 1) ok = parse_routed_extension_list(c.text, out, sizeof out, &none);
    if (c.kind == 2) ok = parse_method_list(c.text, out, sizeof out);
    EXPECT_EQ(ok, c.normalized != nullptr) << c.text;
    if (ok) {
      EXPECT_STREQ(out, c.normalized) << c.text;
    }
    if (ok && c.kind == 1) {
      EXPECT_EQ(none, c.no_extension) << c.text;
    }
  }
  // The joined list must fit 255 characters.
  std::string list(127, 'a');
  // 127 letters, a comma and 127 letters make 255 characters, which with the terminator fill the
  // 256-byte out exactly. The extra "c" makes 256 characters, and the list must then be refused
  // rather than cut.
  list += "," + std::string(127, 'b');
  EXPECT_TRUE(parse_static_extension_list(list.c_str(), out, sizeof out));
  list += "c";
  EXPECT_FALSE(parse_static_extension_list(list.c_str(), out, sizeof out));

  // A null or empty default file falls back to index.html. A name starting with a dot, or one
  // holding a blank, is stored as given. ".", "..", either slash, a percent sign and control bytes
  // such as tab or DEL are refused.
  struct DefaultFile {
    const char* text;
    const char* stored;
  } files[] = {
      {nullptr, "index.html"}, {"", "index.html"}, {".hidden", ".hidden"}, {"home page.htm", "home page.htm"},
      {".", nullptr},          {"..", nullptr},    {"a/b", nullptr},       {"a\\b", nullptr},
      {"a%20", nullptr},       {"a\tb", nullptr},  {"a\x7f", nullptr}};
  char file[128];
  for (const DefaultFile& f : files) {
    EXPECT_EQ(parse_default_file(f.text, file, sizeof file), f.stored != nullptr) << (f.text ? f.text : "(unset)");
    if (f.stored) {
      EXPECT_STREQ(file, f.stored);
    }
  }
  // file holds 128 bytes, so 127 characters plus the terminator is the longest name that can be
  // stored; a 128-character name must be refused.
  EXPECT_TRUE(parse_default_file(std::string(127, 'd').c_str(), file, sizeof file));
  EXPECT_FALSE(parse_default_file(std::string(128, 'd').c_str(), file, sizeof file));
}

// These variables are cleared before and after each case so that the process's own environment, or
// an earlier row, cannot change a verdict or a printed line.
const char* const kHostVariables[] = {"HALVERN_PORT",
                                      "OMBRISA_CODEPAGE",
                                      "HALVERN_SEND_TIMEOUT_SECONDS",
                                      "HALVERN_BODY_TIMEOUT_SECONDS",
                                      "HALVERN_BODY_MIN_BYTES",
                                      "HALVERN_BODY_BUDGET_BYTES",
                                      "HALVERN_SEND_BUDGET_BYTES",
                                      "HALVERN_HEAD_MAX_BYTES",
                                      "HALVERN_DOCROOT",
                                      "HALVERN_BIND_ADDR",
                                      "HALVERN_ENABLE_REQUEST_LOG",
                                      "HALVERN_VERBOSE_STARTUP",
                                      "OMBRISA_APP_ALLOW_CLIENT_DEBUG",
                                      "OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER",
                                      "OMBRISA_SUPPRESS_RUNTIME_ERROR_RESPONSE",
                                      "HALVERN_DEFAULT_FILE",
                                      "HALVMOD_STATIC_EXTENSIONS",
                                      "HALVMOD_OMBRISA_EXTENSIONS",
                                      "HALVMOD_OMBRISA_ALLOWED_METHODS",
                                      "HALVMOD_STATIC_ALLOWED_METHODS",
                                      "HALVERN_LISTEN_BACKLOG",
                                      "HALVERN_REQUEST_BODY_LIMIT",
                                      "HALVERN_RESPONSE_BODY_CAPACITY",
                                      "HALVERN_RESPONSE_HEADERS_CAPACITY",
                                      "HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY",
                                      "OMBRISA_MAX_ACTIVE_REQUESTS",
                                      "OMBRISA_MAX_POOL_PER_PAGE",
                                      "KELDB_POOL",
                                      "KELDB_POOL_IDLE_SECONDS",
                                      "KELDB_POOL_MAX_IDLE",
                                      "OMBRISA_BUFFERING_LIMIT",
                                      "OMBRISA_MAX_REQUEST_ENTITY_ALLOWED",
                                      "OMBRISA_SCRIPT_TIMEOUT_SECONDS",
                                      "OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS",
                                      "OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS",
                                      "OMBRISA_ENABLE_PARENT_PATHS",
                                      "OMBRISA_ALLOW_SESSION_STATE",
                                      "OMBRISA_KEEP_SESSION_ID_SECURE",
                                      "OMBRISA_CALC_LINE_NUMBER",
                                      "OMBRISA_SCRIPT_LANGUAGE",
                                      "OMBRISA_SESSION_MAX",
                                      "OMBRISA_SESSION_MAX_BYTES",
                                      "OMBRISA_RUN_MEMORY_BUDGET_BYTES",
                                      "OMBRISA_SESSION_WAIT_MAX",
                                      "REGISTRY",
                                      "HALVERN_STATE_DIR",
                                      "HALVERN_HEALTH_PATH",
                                      "HALVERN_STATUS_PATH",
                                      "HALVERN_STATUS_ALLOW"};

// Runs the configuration reader with captured output and a clean environment.
class ConfigurationRun : public ::testing::Test {
protected:
  // gtest calls this once per test, and the table-driven tests call it again at the start of every
  // row so that each row starts from the same cleared environment.
  void SetUp() override {
    for (const char* name : kHostVariables) unsetenv(name);
    setenv("HALVERN_DOCROOT", root_.path.c_str(), 1);
  }
  // Clears the variables again so that later tests in the same process do not inherit a case's
  // settings.
  void TearDown() override {
    for (const char* name : kHostVariables) unsetenv(name);
    // What a case handed to the COM layer goes back to the environment's
    // and the defaults.
    kel_set_library_settings(nullptr);
    kel_set_registry_folder(nullptr);
  }

  // Inserts "halv" as argv[0] and builds a null-terminated argv of pointers into args, which is
  // taken by value so the strings outlive the call. It then reads the configuration into config_
  // with two memory streams. Both streams are closed before their buffers are copied, because
  // open_memstream updates the buffer pointer and size only on flush or close. The copies go to
  // out_ and err_, and the buffers are freed.
  ConfigVerdict run(std::vector<std::string> args) {
    args.insert(args.begin(), "halv");
    std::vector<char*> argv;
    // std::string::data() returns a writable char* here, which is what the char** argv parameter
    // needs.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* out_text = nullptr;
    char* err_text = nullptr;
    size_t out_size = 0;
    size_t err_size = 0;
    FILE* out = open_memstream(&out_text, &out_size);
    FILE* err = open_memstream(&err_text, &err_size);
    // argc counts the inserted program name but not the trailing null pointer in argv.
    const ConfigVerdict code = host_read_configuration(static_cast<int>(args.size()), argv.data(), &config_, nullptr,
                                                       out, err);
    std::fclose(out);
    std::fclose(err);
    out_ = out_text;
    err_ = err_text;
    std::free(out_text);
    std::free(err_text);
    return code;
  }

  // root_ is a temporary folder that lives as long as the fixture. config_ starts
  // value-initialised and is overwritten by each run, including the later rows of one table,
  // without being reset in between.
  TempDir root_;
  HostConfig config_{};
  std::string out_;
  std::string err_;
};

// The exact usage text written to err when an argument cannot be parsed at all, as opposed to a
// value that parses but is refused.
const char kUsage[] =
    "usage: halv [--bind <addr>] [--port <port>] [--docroot <path>] [--check] [--version] [--help] [port]\n";

// Each row adds its variables to the cleared environment and compares the verdict, out and err
// exactly. --version succeeds even after an invalid --port value, but an unknown option before it
// is still a usage error. A positional port given together with --port, or two --port options, is
// also a usage error. Without --check, only the first refused setting is named: a bad
// HALVERN_DEFAULT_FILE hides a bad backlog. With --check, every refused setting is listed.
TEST_F(ConfigurationRun, CommandLineAndEnvironmentErrors) {
  // out and err hold the whole expected text of each stream, so an empty string means the stream
  // must stay empty.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> env;
    ConfigVerdict code;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--port", "x", "--version"}, {}, V::ExitSuccess, "Halvern " HALV_VERSION "\n", ""},
      {{"-x", "--version"}, {}, V::ExitFailure, "", kUsage},
      {{"8080", "--port", "9"}, {}, V::ExitFailure, "", kUsage},
      {{"--port=1", "--port=2"}, {}, V::ExitFailure, "", kUsage},
      {{"--bind="}, {}, V::ExitFailure, "", kUsage},
      {{"--docroot"}, {}, V::ExitFailure, "", kUsage},
      {{"--port", ""}, {}, V::ExitFailure, "", kUsage},
      {{"--port", "0"}, {}, V::ExitFailure, "", "invalid --port: 0\n"},
      {{"--port=abc"}, {}, V::ExitFailure, "", "invalid --port: abc\n"},
      {{"70000"}, {}, V::ExitFailure, "", "invalid port: 70000\n"},
      {{}, {{"HALVERN_PORT", "abc"}}, V::ExitFailure, "", "invalid HALVERN_PORT\n"},
      {{"--docroot", "/nonexistent/halv"},
       {},
       V::ExitFailure,
       "",
       "realpath(/nonexistent/halv) failed: No such file or directory\n"},
      {{}, {{"HALVERN_BIND_ADDR", "localhost"}}, V::ExitFailure, "", "invalid HALVERN_BIND_ADDR localhost\n"},
      {{"--bind", "::1"}, {}, V::ExitFailure, "", "invalid --bind: ::1\n"},
      {{},
       {{"HALVERN_DEFAULT_FILE", "a/b"}, {"HALVERN_LISTEN_BACKLOG", "0"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_DEFAULT_FILE\n"},
      {{},
       {{"HALVMOD_STATIC_EXTENSIONS", "tar.gz,a+b,x!y"}},
       V::ExitFailure,
       "",
       "invalid HALVMOD_STATIC_EXTENSIONS\n"},
      {{}, {{"HALVMOD_OMBRISA_EXTENSIONS", "asp,@all"}}, V::ExitFailure, "", "invalid HALVMOD_OMBRISA_EXTENSIONS\n"},
      {{},
       {{"HALVMOD_OMBRISA_ALLOWED_METHODS", "GET POST"}},
       V::ExitFailure,
       "",
       "invalid HALVMOD_OMBRISA_ALLOWED_METHODS\n"},
      {{},
       {{"HALVMOD_STATIC_ALLOWED_METHODS", ","}},
       V::ExitFailure,
       "",
       "invalid HALVMOD_STATIC_ALLOWED_METHODS\n"},
      {{}, {{"HALVERN_LISTEN_BACKLOG", "0"}}, V::ExitFailure, "", "invalid HALVERN_LISTEN_BACKLOG\n"},
      {{}, {{"HALVERN_SEND_TIMEOUT_SECONDS", "0"}}, V::ExitFailure, "", "invalid HALVERN_SEND_TIMEOUT_SECONDS\n"},
      {{},
       {{"HALVERN_BODY_TIMEOUT_SECONDS", "2147483648"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_BODY_TIMEOUT_SECONDS\n"},
      {{}, {{"HALVERN_BODY_MIN_BYTES", "1k"}}, V::ExitFailure, "", "invalid HALVERN_BODY_MIN_BYTES\n"},
      {{},
       {{"HALVERN_BODY_BUDGET_BYTES", "1099511627776"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_BODY_BUDGET_BYTES\n"},
      {{}, {{"HALVERN_SEND_BUDGET_BYTES", "-5"}}, V::ExitFailure, "", "invalid HALVERN_SEND_BUDGET_BYTES\n"},
      {{}, {{"HALVERN_HEAD_MAX_BYTES", "0"}}, V::ExitFailure, "", "invalid HALVERN_HEAD_MAX_BYTES\n"},
      // Only a code page the server reads: not 437, not 0, not a word.
      {{}, {{"OMBRISA_CODEPAGE", "437"}}, V::ExitFailure, "", "invalid OMBRISA_CODEPAGE\n"},
      {{}, {{"OMBRISA_CODEPAGE", "0"}}, V::ExitFailure, "", "invalid OMBRISA_CODEPAGE\n"},
      {{}, {{"OMBRISA_CODEPAGE", "utf-8"}}, V::ExitFailure, "", "invalid OMBRISA_CODEPAGE\n"},
      {{}, {{"HALVERN_HEAD_MAX_BYTES", "2147483648"}}, V::ExitFailure, "", "invalid HALVERN_HEAD_MAX_BYTES\n"},
      {{}, {{"HALVERN_REQUEST_BODY_LIMIT", "-1"}}, V::ExitFailure, "", "invalid HALVERN_REQUEST_BODY_LIMIT\n"},
      {{},
       {{"HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY", "1k"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY\n"},
      {{},
       {{"HALVERN_RESPONSE_BODY_CAPACITY", "0"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_RESPONSE_BODY_CAPACITY\n"},
      {{},
       {{"HALVERN_RESPONSE_HEADERS_CAPACITY", "4294967296"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_RESPONSE_HEADERS_CAPACITY\n"},
      {{},
       {{"OMBRISA_MAX_ACTIVE_REQUESTS", "1.5"}, {"OMBRISA_MAX_POOL_PER_PAGE", "x"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_MAX_ACTIVE_REQUESTS\n"},
      {{},
       {{"OMBRISA_MAX_ACTIVE_REQUESTS", "4"}},
       V::ExitFailure,
       "",
       "set both OMBRISA_MAX_ACTIVE_REQUESTS and OMBRISA_MAX_POOL_PER_PAGE together\n"},
      {{},
       {{"OMBRISA_MAX_POOL_PER_PAGE", "x"}, {"OMBRISA_MAX_ACTIVE_REQUESTS", "4"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_MAX_POOL_PER_PAGE\n"},
      {{}, {{"OMBRISA_BUFFERING_LIMIT", "0"}}, V::ExitFailure, "", "invalid OMBRISA_BUFFERING_LIMIT\n"},
      {{},
       {{"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED", "0"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_MAX_REQUEST_ENTITY_ALLOWED\n"},
      {{},
       {{"OMBRISA_SCRIPT_TIMEOUT_SECONDS", "ten"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_SCRIPT_TIMEOUT_SECONDS\n"},
      {{},
       {{"OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS", "x"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS\n"},
      {{},
       {{"OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS", "12 "}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS\n"},
      {{}, {{"OMBRISA_ENABLE_PARENT_PATHS", "maybe"}}, V::ExitFailure, "", "invalid OMBRISA_ENABLE_PARENT_PATHS\n"},
      {{},
       {{"OMBRISA_ALLOW_SESSION_STATE", "enabled"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_ALLOW_SESSION_STATE\n"},
      {{},
       {{"OMBRISA_KEEP_SESSION_ID_SECURE", "y"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_KEEP_SESSION_ID_SECURE\n"},
      {{}, {{"OMBRISA_CALC_LINE_NUMBER", "2"}}, V::ExitFailure, "", "invalid OMBRISA_CALC_LINE_NUMBER\n"},
      {{}, {{"OMBRISA_SESSION_MAX", "-1"}}, V::ExitFailure, "", "invalid OMBRISA_SESSION_MAX\n"},
      {{}, {{"OMBRISA_SESSION_MAX_BYTES", "1e6"}}, V::ExitFailure, "", "invalid OMBRISA_SESSION_MAX_BYTES\n"},
      {{},
       {{"OMBRISA_SESSION_MAX_BYTES", "18446744073709551616"}},
       V::ExitFailure,
       "",
       "invalid OMBRISA_SESSION_MAX_BYTES\n"},
      {{}, {{"OMBRISA_SESSION_WAIT_MAX", "-2"}}, V::ExitFailure, "", "invalid OMBRISA_SESSION_WAIT_MAX\n"},
      // Handed to the database library when it loads.
      {{}, {{"KELDB_POOL_IDLE_SECONDS", "0"}}, V::ExitFailure, "", "invalid KELDB_POOL_IDLE_SECONDS\n"},
      {{}, {{"KELDB_POOL_IDLE_SECONDS", "2147483648"}}, V::ExitFailure, "", "invalid KELDB_POOL_IDLE_SECONDS\n"},
      {{}, {{"KELDB_POOL_MAX_IDLE", "-1"}}, V::ExitFailure, "", "invalid KELDB_POOL_MAX_IDLE\n"},
      {{}, {{"KELDB_POOL_MAX_IDLE", "0"}, {"KELDB_POOL_IDLE_SECONDS", "2147483647"}}, V::Run, "", ""},
      // A proxy list that trusts every peer, or holds an empty element, says why it is refused.
      {{}, {{"HALVERN_TRUSTED_PROXIES", "localhost"}}, V::ExitFailure, "", "invalid HALVERN_TRUSTED_PROXIES\n"},
      {{},
       {{"HALVERN_TRUSTED_PROXIES", "0.0.0.0/0"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_TRUSTED_PROXIES: it trusts every peer, so any client's X-Real-IP and X-Forwarded-Proto "
       "would become its address and scheme; name the proxies' own addresses\n"},
      {{},
       {{"HALVERN_TRUSTED_PROXIES", "127.0.0.1,"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_TRUSTED_PROXIES: an element of the list is empty\n"},
      {{}, {{"HALVERN_TRUSTED_PROXIES", " "}}, V::Run, "", ""},
      // The paths the host answers itself.
      {{}, {{"HALVERN_HEALTH_PATH", "health"}}, V::ExitFailure, "", "invalid HALVERN_HEALTH_PATH\n"},
      {{}, {{"HALVERN_HEALTH_PATH", "/h?x"}}, V::ExitFailure, "", "invalid HALVERN_HEALTH_PATH\n"},
      {{}, {{"HALVERN_STATUS_PATH", "/a b"}}, V::ExitFailure, "", "invalid HALVERN_STATUS_PATH\n"},
      {{},
       {{"HALVERN_STATUS_PATH", "/p"}, {"HALVERN_HEALTH_PATH", "/p"}},
       V::ExitFailure,
       "",
       "HALVERN_STATUS_PATH and HALVERN_HEALTH_PATH are the same path\n"},
      {{}, {{"HALVERN_STATUS_ALLOW", "monitor.lan"}}, V::ExitFailure, "", "invalid HALVERN_STATUS_ALLOW\n"},
      {{}, {{"HALVERN_HEALTH_PATH", "/.well-known/halv"}, {"HALVERN_STATUS_ALLOW", "10.0.0.0/8"}}, V::Run, "", ""},
      // A check names every refused setting, not only the first.
      {{"--check"},
       {{"HALVERN_LISTEN_BACKLOG", "0"}, {"OMBRISA_SESSION_MAX", "-1"}},
       V::ExitFailure,
       "",
       "invalid HALVERN_LISTEN_BACKLOG\ninvalid OMBRISA_SESSION_MAX\n"},
      // With a port argument the variable is never read.
      {{"--port", "8081"}, {{"HALVERN_PORT", "abc"}}, V::Run, "", ""},
      {{}, {{"HALVERN_LISTEN_BACKLOG", "3000000000"}}, V::Run, "", ""},
      {{}, {{"OMBRISA_MAX_ACTIVE_REQUESTS", "0"}, {"OMBRISA_MAX_POOL_PER_PAGE", "4"}}, V::Run, "", ""},
  };
  // SetUp runs again for each row so that variables set by the previous row are gone. The label
  // lists the arguments and variables so that a failing row can be told apart from the others.
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    for (const auto& [name, value] : c.env) label += std::string(name) + "=" + value + " ";
    EXPECT_EQ(run(c.args), c.code) << label;
    EXPECT_EQ(out_, c.out) << label;
    EXPECT_EQ(err_, c.err) << label;
  }
}

// A single run with several valid settings, followed by checks of the normalised values stored in
// config_. An empty HALVERN_ENABLE_REQUEST_LOG turns the request log off, and
// OMBRISA_APP_ALLOW_CLIENT_DEBUG set to "on" sets send_error_detail.
TEST_F(ConfigurationRun, ValidSettingsAreStoredNormalised) {
  setenv("HALVMOD_OMBRISA_EXTENSIONS", " asp, .API ,@NONE", 1);
  setenv("HALVMOD_STATIC_ALLOWED_METHODS", "get,head", 1);
  setenv("HALVERN_ENABLE_REQUEST_LOG", "", 1);
  setenv("HALVERN_BIND_ADDR", "0.0.0.0", 1);
  setenv("OMBRISA_APP_ALLOW_CLIENT_DEBUG", "on", 1);
  setenv("OMBRISA_MAX_ACTIVE_REQUESTS", "8", 1);
  setenv("OMBRISA_MAX_POOL_PER_PAGE", "2", 1);
  setenv("OMBRISA_CODEPAGE", "932", 1);
  // The trailing "/." of --docroot is resolved away, so docroot equals the folder itself and
  // docroot_slash adds exactly one slash. The positional 6000 becomes the port because no --port
  // is given.
  ASSERT_EQ(run({"--docroot=" + root_.path + "/.", "6000"}), V::Run) << err_;
  EXPECT_EQ(config_.execution_config.code_page, 932u);  // pages are read in it
  EXPECT_EQ(config_.port, 6000);
  EXPECT_EQ(std::string(config_.docroot), root_.path);
  EXPECT_EQ(std::string(config_.docroot_slash), root_.path + "/");
  EXPECT_STREQ(config_.bind_address_text, "0.0.0.0");
  EXPECT_EQ(config_.bind_address, 0u);
  EXPECT_STREQ(config_.routed_extensions, ".asp,.api");
  EXPECT_TRUE(config_.route_no_extension);
  EXPECT_STREQ(config_.static_methods, "GET,HEAD");
  EXPECT_FALSE(config_.request_log);
  EXPECT_TRUE(config_.send_error_detail);
  // limits_set is true here because both OMBRISA_MAX_ACTIVE_REQUESTS and OMBRISA_MAX_POOL_PER_PAGE
  // were given.
  EXPECT_TRUE(config_.limits_set);
  EXPECT_EQ(config_.max_active_requests, 8u);
  EXPECT_EQ(config_.max_pool_per_page, 2u);
  EXPECT_EQ(config_.session_config.session_max, 100000u);  // the default bound of the session store
  // exe_dir depends on where the test binary runs, so the test checks only that it was filled.
  EXPECT_STRNE(config_.exe_dir, "");

  // The startup lines show routed extensions without their dots and with "@none" appended when
  // route_no_extension is set. The stored ".asp,.api" together with that flag therefore prints as
  // "asp,api,@none".
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print_startup_lines(&config_, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text),
            "[halvern] startup version=" HALV_VERSION " pid=" + std::to_string(getpid()) +
                " bind_addr=0.0.0.0 port=6000 docroot=" + root_.path +
                " default_file=index.html routed_extensions=asp,api,@none\n"
                "[halvern] startup ombrisa_asp_reload_check_interval_ms=0 "
                "ombrisa_global_asa_reload_check_interval_ms=0 request_log=0 browser_error_detail=1\n");
  std::free(text);
}

// The slow-client settings reach the server's bounds; pages take the smaller
// body limit, and a refused body is read away up to the larger one and 1 MiB.
TEST_F(ConfigurationRun, SlowClientSettingsBecomeTheServersBounds) {
  // HALVERN_BODY_BUDGET_BYTES of 1099511627775 is one below the 1099511627776 that the error table
  // refuses, so this run pins the accepted side of that edge.
  setenv("HALVERN_SEND_TIMEOUT_SECONDS", "7", 1);
  setenv("HALVERN_BODY_TIMEOUT_SECONDS", "3", 1);
  setenv("HALVERN_BODY_MIN_BYTES", "512", 1);
  setenv("HALVERN_BODY_BUDGET_BYTES", "1099511627775", 1);
  setenv("HALVERN_SEND_BUDGET_BYTES", "1048576", 1);
  setenv("HALVERN_HEAD_MAX_BYTES", "16384", 1);
  ASSERT_EQ(run({"--docroot=" + root_.path}), V::Run) << err_;
  const CHttpServLimits* limits = host_server_limits(&config_);
  // Seconds become milliseconds: 7 gives 7000 and 3 gives 3000.
  EXPECT_EQ(limits->send_timeout_millis, 7000);
  EXPECT_EQ(limits->body_timeout_millis, 3000);
  EXPECT_EQ(limits->body_min_bytes, 512u);
  EXPECT_EQ(limits->body_budget_bytes, 1099511627775ull);
  EXPECT_EQ(limits->send_budget_bytes, 1048576ull);
  EXPECT_EQ(limits->head_max_bytes, 16384u);
  // page_body_limit is 200000 although no body limit variable is set. linger_bytes is expected as
  // 1048576 + 2^20 = 2097152.
  EXPECT_EQ(limits->page_body_limit, 200000ull);
  EXPECT_EQ(limits->linger_bytes, 1048576ull + (1ull << 20));
}

TEST_F(ConfigurationRun, ConfigLinesCarryEachSettingInItsPlace) {
  const std::pair<const char*, const char*> env[] = {
      {"HALVERN_DEFAULT_FILE", "home.htm"},
      {"HALVERN_LISTEN_BACKLOG", "64"},
      {"HALVERN_REQUEST_BODY_LIMIT", "1000"},
      {"HALVERN_RESPONSE_BODY_CAPACITY", "2000"},
      {"HALVERN_RESPONSE_HEADERS_CAPACITY", "3000"},
      {"HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY", "400"},
      {"HALVMOD_OMBRISA_EXTENSIONS", "@none"},
      {"HALVMOD_OMBRISA_ALLOWED_METHODS", "get,put"},
      {"OMBRISA_SUPPRESS_RUNTIME_ERROR_RESPONSE", "yes"},
      {"OMBRISA_BUFFERING_LIMIT", "5000"},
      {"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED", "7000"},
      {"OMBRISA_SCRIPT_TIMEOUT_SECONDS", "33"},
      {"OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS", "250"},
      {"OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS", "0"},
      {"OMBRISA_ENABLE_PARENT_PATHS", "YES"},
      {"OMBRISA_ALLOW_SESSION_STATE", "off"},
      {"OMBRISA_CALC_LINE_NUMBER", "False"},
      {"OMBRISA_SCRIPT_LANGUAGE", "JScript"},
      {"OMBRISA_SESSION_MAX", "0"},  // no limit
      {"OMBRISA_SESSION_MAX_BYTES", "5000000000"},
      {"OMBRISA_SESSION_WAIT_MAX", "4"},
      {"OMBRISA_RUN_MEMORY_BUDGET_BYTES", "0"},  // no budget
  };
  for (const auto& [name, value] : env) setenv(name, value, 1);
  // Only the positional port is passed; the document root comes from the fixture's
  // HALVERN_DOCROOT.
  ASSERT_EQ(run({"7001"}), V::Run) << err_;

  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print_config_lines(&config_, out);
  std::fclose(out);
  EXPECT_EQ(
      std::string(text),
      "[halvern] config bind_addr=127.0.0.1 port=7001 docroot=" + root_.path +
          " default_file=home.htm listen_backlog=64\n"
          "[halvern] config request_body_limit=1000 response_body_capacity=2000 response_headers_capacity=3000 "
          "response_content_type_capacity=400 ombrisa_extensions=@none\n"
          "[halvern] config allowed_methods ombrisa=GET,PUT static=GET,HEAD\n"
          "[halvern] config ombrisa_asp_reload_check_interval_ms=250 ombrisa_global_asa_reload_check_interval_ms=0 "
          "request_logging=1 ombrisa_send_error_detail_to_browser=0 ombrisa_suppress_runtime_error_response=1\n"
          "[halvern] config ombrisa_limits disabled\n"
          "[halvern] config ombrisa_http_limits buffering_limit=5000 max_request_entity_allowed=7000\n"
          "[halvern] config ombrisa_execution script_language=JScript script_timeout_seconds=33 "
          "enable_parent_paths=1 calc_line_number=0 run_memory_budget_bytes=0\n"
          "[halvern] config ombrisa_session allow_session_state=0 keep_session_id_secure=1 "
          "session_timeout_minutes=20 session_max=4294967295 session_max_bytes=5000000000 session_wait_max=4\n"
          "[halvern] config httpserv_limits http_bufsize=4096 header_max=32 query_max=16\n");
  std::free(text);
}

// The document root plus its "/" must fit the 1,024-byte path buffers.
TEST_F(ConfigurationRun, DocrootLengthLimit) {
  // Lengths are counted from the resolved path because that is the form the reader stores in
  // docroot and measures against its buffer.
  char* base = realpath(root_.path.c_str(), nullptr);
  ASSERT_NE(base, nullptr);
  const std::string real_root = base;
  std::free(base);
  // Appends "/" plus up to 200 copies of one letter until the path is exactly length characters
  // long; each step costs segment + 1 characters. If a step would leave exactly 1 character, which
  // could only be a "/" with an empty name, the step takes one letter fewer so that the final step
  // has 2. For example, from 1000 characters with length 1022, remaining is 22 and segment is 21,
  // which ends at exactly 1022.
  auto folder_of_length = [&](size_t length) {
    std::string path = real_root;
    while (path.size() < length) {
      const size_t remaining = length - path.size();
      size_t segment = std::min<size_t>(200, remaining - 1);
      if (remaining - segment - 1 == 1) --segment;  // never leave room for an empty name
      const char letter = static_cast<char>('a' + path.size() % 26);
      path.push_back('/');
      path.append(segment, letter);
    }
    std::filesystem::create_directories(path);
    return path;
  };
  // 1022 characters plus the added "/" make 1023, which leaves the 1024th byte for the terminator.
  // The 1023-character folder below leaves no room and must fail with its own message and nothing
  // written to out.
  const std::string fits = folder_of_length(1022);
  ASSERT_EQ(fits.size(), 1022u);
  EXPECT_EQ(run({"--docroot", fits}), V::Run) << err_;
  EXPECT_EQ(std::string(config_.docroot_slash), fits + "/");

  const std::string too_long = folder_of_length(1023);
  ASSERT_EQ(too_long.size(), 1023u);
  EXPECT_EQ(run({"--docroot", too_long}), V::ExitFailure);
  EXPECT_EQ(err_, "docroot path is too long\n");
  EXPECT_EQ(out_, "");
}

// REGISTRY is read with the other settings; only when it is unset or empty
// and .clsid files lie beside the program does the host pick that folder,
// and write it into the environment too.
TEST_F(ConfigurationRun, RegistryIsSetOnlyWhenUnsetAndClsidFilesLieBesideTheProgram) {
  // beside is the value expected when the host picks the program's folder. exe_dir is set to the
  // temporary folder after each run so that the .clsid file written there counts as lying beside
  // the program.
  const std::string beside = root_.path + "/";
  struct Case {
    const char* name;
    const char* variable;  // null: unset
    bool clsid_files;
    std::string registry;     // empty: none
    const char* environment;  // null: unset; "beside": the program's folder
  } cases[] = {
      {"UnsetWithoutClsidFiles", nullptr, false, "", nullptr},
      {"UnsetWithClsidFiles", nullptr, true, beside, "beside"},
      {"EmptyWithClsidFiles", "", true, beside, "beside"},
      {"AWrongFolderStays", "/wrong/folder", true, "/wrong/folder", "/wrong/folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The .clsid file is removed first because root_ and its files persist across the rows of this
    // loop.
    std::filesystem::remove(root_.path + "/HLV.CORVALE.clsid");
    if (c.clsid_files) root_.write("HLV.CORVALE.clsid", "{E858B207-468E-4653-A490-1503315CBB80}\n");
    if (c.variable) setenv("REGISTRY", c.variable, 1);
    ASSERT_EQ(run({}), V::Run) << err_;
    // auto_set_registry reads exe_dir, so it must be overwritten after run and before the call.
    std::snprintf(config_.exe_dir, sizeof config_.exe_dir, "%s", root_.path.c_str());
    auto_set_registry(&config_);
    EXPECT_EQ(std::string(config_.registry ? config_.registry : ""), c.registry);
    // The environment is checked as well as config_.registry, because the folder the host picks is
    // written back to REGISTRY, while a value already set, even a wrong folder, is left as given.
    // An empty REGISTRY counts as unset.
    const char* environment = std::getenv("REGISTRY");
    if (!c.environment) {
      EXPECT_EQ(environment, nullptr);
    } else {
      ASSERT_NE(environment, nullptr);
      EXPECT_EQ(std::string(environment), std::strcmp(c.environment, "beside") == 0 ? beside : c.environment);
    }
  }
}

// The database library's settings and the registry folder are read once, with
// the others, and reach the COM layer as read: after that, neither the
// library nor a class lookup looks at the environment.
TEST_F(ConfigurationRun, LibrarySettingsAndRegistryReachComAsRead) {
  // Each row reads the settings, hands them to the COM layer and reads back what
  // kel_library_settings reports. An empty KELDB_POOL turns pooling off just as "No" does. Empty
  // number variables keep 60 and 16, and a maximum idle count of 0 is kept as 0.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    KelLibrarySettings settings;
  } cases[] = {
      {"Unset", {}, kKelLibraryDefaults},
      {"PoolOffByAWord", {{"KELDB_POOL", "No"}}, {false, 60, 16}},
      {"PoolOffWhenEmpty", {{"KELDB_POOL", ""}}, {false, 60, 16}},
      {"Numbers", {{"KELDB_POOL_IDLE_SECONDS", "30"}, {"KELDB_POOL_MAX_IDLE", "0"}}, {true, 30, 0}},
      {"EmptyNumbersKeepTheirDefaults",
       {{"KELDB_POOL_IDLE_SECONDS", ""}, {"KELDB_POOL_MAX_IDLE", ""}},
       {true, 60, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& [name, value] : c.env) setenv(name, value, 1);
    ASSERT_EQ(run({}), V::Run) << err_;
    // The handoff must succeed before the library's settings reflect the row. TearDown clears them
    // again afterwards.
    ASSERT_TRUE(hand_settings_to_com(&config_));
    KelLibrarySettings handed{};
    kel_library_settings(&handed);
    EXPECT_EQ(handed.keldb_pool, c.settings.keldb_pool);
    EXPECT_EQ(handed.keldb_pool_idle_seconds, c.settings.keldb_pool_idle_seconds);
    EXPECT_EQ(handed.keldb_pool_max_idle, c.settings.keldb_pool_max_idle);
  }

  // A class lookup goes to the folder REGISTRY named at start.
  root_.write("SHOP.CART.clsid", "{11111111-2222-3333-4444-555555555555}\n");
  // REGISTRY names the temporary folder only for the run and the handoff, and is then pointed at a
  // wrong folder. The lookup still finds the class, which shows that the folder was taken at the
  // handoff and not at the lookup.
  setenv("REGISTRY", root_.path.c_str(), 1);
  ASSERT_EQ(run({}), V::Run) << err_;
  ASSERT_TRUE(hand_settings_to_com(&config_));
  setenv("REGISTRY", "/wrong/folder", 1);
  CLSID clsid{};
  // The ProgID is asked for in a different case from the file name, and Data1 must equal the first
  // group of the identifier written to that file.
  EXPECT_EQ(CLSIDFromProgID(L"Shop.Cart", &clsid), S_OK);
  EXPECT_EQ(clsid.Data1, 0x11111111u);
}

}  // namespace
