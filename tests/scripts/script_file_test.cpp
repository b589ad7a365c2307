// Runs every script file below this folder and checks what it left against
// the block of expectations at the file's end. The first folder names the
// host the script runs on:
//   processor/  on a bare processor bound to the built-in library and to the
//               item "out", whose writes are joined by "," (engine_interp);
//   engine/     through the class registry and the Active Scripting
//               interfaces, as the server runs pages; "out" appends its
//               writes (engine_host).
// A file is the script text, then a line "'== expected", then one
// "' key: value" line per check (preludes/ holds texts that scripts start
// with, and no cases). A value is the rest of the line, or a quoted
// text with \n, \r, \t, \" and \\ escapes. The keys:
//   hr: S_OK | E_FAIL | E_INVALIDARG | DISP_E_BADPARAMCOUNT | 0x<hex> | failure | not S_OK
//   output: the text written to "out"; {year} and {next} stand for this year
//       and the next
// on a processor:
//   err: number N, scode N, description "...", line N   (Err after the run)
//   links: the words the entries are bound to, "|"-separated (linked, not run)
//   stray: ends with a code, and the same after a reset
//   fast paths: same both ways[, fused][, skips][, appends][, reuses][, direct][, builtins][, members][, nested]
//       (the run with the fast paths off and on leaves the same; the named
//       counters moved with them on: fused steps, skip jumps, in-place
//       appends, objects made in a dead one's shell, script-object members
//       called or put without Invoke, built-ins called without the library's
//       Invoke, other objects' members called inside a computed
//       expression, script Functions run in an activation from inside one);
//       hr, err and output, when given, are checked on a run with
//       the switch as the test program has it
// through the engine:
//   errors: none                       (the site was told of no error)
//   error: number N, scode N, description "...", line N, line text "..."
//       (one line per error the site was told of, in order)
//   restart: fails again   (parsed and started apart; a second start fails too)
//   stack: small | worker  (runs on a thread with a small native stack, or
//       with the stack of the server's page workers)
//   items: req, bad, plain | src | lb   (further named items; see script_items.h)
//   resumed output: the output of the script run again under On Error Resume
//       Next with "|" and Err.Description written after it; nothing failed
//   resumed error: description "..."   (that run fails all the same)
// on either:
//   prelude: <files in preludes/, separated by blanks>   (their texts come
//       before the script's, in that order)
//   memory budget: N   (the runs count their texts and arrays against a run
//       memory account of N bytes, as a page's run does)
// and "why:" says what the case shows.
// A field left out of err or error is not checked. Failures name the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine_host/engine_host.h"
#include "engine_interp/fast_paths_compare.h"
#include "engine_interp/interp_fixture.h"
#include "scripts/script_items.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarker = "'== expected";

// One file: where it is (below this folder), its script and its checks.
struct ScriptFile {
  std::string path;
  std::wstring script;
  std::multimap<std::string, std::string> checks;
  std::string problem;  // why the file could not be read as a case

  bool has(const char* key) const { return checks.count(key) != 0; }
  const std::string& get(const char* key) const { return checks.find(key)->second; }
};

std::wstring from_utf8(const std::string& text) {
  _bstr_t wide(text.c_str());
  return std::wstring(wide.c_str(), wide.length());
}

// For messages.
std::string to_utf8(const std::wstring& text) { return _str_t(text.c_str()).c_str(); }

// A value as written after "key: ": bare to the end of the line, or quoted.
// `at` moves past it; for a quoted value, `ok` turns false when it is not closed.
std::string value_at(const std::string& line, std::size_t& at, bool& ok) {
  if (at >= line.size() || line[at] != '"') {
    std::string bare = line.substr(at);
    at = line.size();
    return bare;
  }
  std::string out;
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c == '\\' && at + 1 < line.size()) {
      char e = line[++at];
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    } else {
      out += c;
    }
  }
  ok = false;
  return out;
}

ScriptFile read_case(const fs::path& root, const std::string& relative) {
  ScriptFile file;
  file.path = relative;
  std::ifstream in(root / relative, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // The marker stands on a line of its own; the newline before it ends the script.
  std::size_t marker = text.rfind(std::string("\n") + kMarker + "\n");
  if (marker == std::string::npos) {
    file.problem = "no line \"" + std::string(kMarker) + "\"";
    return file;
  }
  file.script = from_utf8(text.substr(0, marker));
  std::istringstream block(text.substr(marker + std::strlen(kMarker) + 2));
  for (std::string line; std::getline(block, line);) {
    if (line.empty()) continue;
    std::size_t colon = line.find(": ");
    if (line.rfind("' ", 0) != 0 || colon == std::string::npos) {
      file.problem = "not a check: " + line;
      return file;
    }
    std::size_t at = colon + 2;
    bool ok = true;
    std::string value = value_at(line, at, ok);
    if (!ok || at != line.size()) {
      // Field lists (err, error) keep their quotes; they are read field by field.
      value = line.substr(colon + 2);
    }
    std::string key = line.substr(2, colon - 2);
    static const char* const kKeys[] = {
        "why",   "hr",      "output", "err",   "links",          "stray",         "fast paths", "errors",
        "error", "restart", "stack",  "items", "resumed output", "resumed error", "prelude",    "memory budget"};
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      file.problem = "unknown key: " + key;
      return file;
    }
    // "why" says what the case shows; it checks nothing.
    if (key != "why") file.checks.emplace(key, value);
  }
  if (file.has("prelude")) {
    // One or more files, separated by blanks, their texts in that order.
    std::stringstream names(file.get("prelude")), opening;
    std::string name;
    while (names >> name) {
      std::ifstream prelude(root / "preludes" / name, std::ios::binary);
      if (!prelude) {
        file.problem = "no prelude " + name;
        return file;
      }
      opening << prelude.rdbuf();
    }
    file.script = from_utf8(opening.str()) + file.script;
  }
  return file;
}

// Every script below this folder, as paths relative to it.
std::vector<std::string> script_files() {
  std::vector<std::string> out;
  fs::path root(SCRIPT_FILES_DIR);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".vbs" &&
        fs::relative(entry.path(), root).begin()->string() != "preludes")
      out.push_back(fs::relative(entry.path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// "number 11, scode 1, description "Div by 0"": field name to value.
std::map<std::string, std::string> fields_of(const std::string& list, std::string* problem) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t space = list.find(' ', at);
    // "line text" is the one name of two words.
    if (list.compare(at, 10, "line text ") == 0) space = at + 9;
    if (space == std::string::npos) {
      *problem = "field without a value in: " + list;
      return out;
    }
    std::string name = list.substr(at, space - at);
    at = space + 1;
    bool ok = true;
    std::string value;
    if (at < list.size() && list[at] == '"') {
      value = value_at(list, at, ok);
    } else {
      std::size_t comma = list.find(',', at);
      value = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? list.size() : comma;
    }
    if (!ok) *problem = "open quote in: " + list;
    out[name] = value;
    if (at < list.size() && list.compare(at, 2, ", ") != 0) {
      *problem = "fields are separated by \", \" in: " + list;
      return out;
    }
    at += 2;
  }
  return out;
}

HRESULT hresult_named(const std::string& name) {
  static const std::map<std::string, HRESULT> kNames = {{"S_OK", S_OK},
                                                        {"E_FAIL", E_FAIL},
                                                        {"E_INVALIDARG", E_INVALIDARG},
                                                        {"DISP_E_BADPARAMCOUNT", DISP_E_BADPARAMCOUNT}};
  auto it = kNames.find(name);
  if (it != kNames.end()) return it->second;
  return static_cast<HRESULT>(std::stoul(name, nullptr, 16));
}

void check_hr(const ScriptFile& f, HRESULT hr) {
  if (!f.has("hr")) return;
  const std::string& want = f.get("hr");
  if (want == "failure") {
    EXPECT_TRUE(FAILED(hr)) << "hr " << std::hex << hr;
  } else if (want == "not S_OK") {
    EXPECT_NE(hr, S_OK);
  } else {
    EXPECT_EQ(hr, hresult_named(want));
  }
}

std::wstring this_year_plus(int years) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_wstring(local.tm_year + 1900 + years);
}

// The expected output, with this year and the next put in.
std::string expected_output(const std::string& pattern) {
  std::string text = pattern;
  for (auto [token, years] : {std::pair{"{year}", 0}, std::pair{"{next}", 1}}) {
    std::string name = token;
    std::string year = to_utf8(this_year_plus(years));
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), year);
  }
  return text;
}

// The word each entry is bound to after linking, separated by "|" (the
// leading ":" and the closing entry left out).
std::string bound_words(const CProgram& p) {
  std::string out;
  for (std::size_t i = 1; i + 1 < p.code.size(); ++i) {
    if (!out.empty()) out += "|";
    const wchar_t* word = word_key(p.code[i].word);
    out += word ? interp_test::narrow(word) : "?";
  }
  return out;
}

// --- on a processor ---------------------------------------------------------

void check_err(const ScriptFile& f, interp_test::ScriptRun& run) {
  if (!f.has("err")) return;
  std::string problem;
  auto want = fields_of(f.get("err"), &problem);
  ASSERT_EQ(problem, "");
  Error& err = run.err();
  if (want.count("number")) {
    EXPECT_EQ(err.number(), std::stol(want["number"])) << "Err number";
  }
  if (want.count("scode")) {
    EXPECT_EQ(err.scode, std::stol(want["scode"])) << "Err scode";
  }
  if (want.count("description")) {
    EXPECT_EQ(run.description(), want["description"]);
  }
  if (want.count("line")) {
    EXPECT_EQ(err.dwHelpContext, std::stoul(want["line"])) << "Err line";
  }
}

// What a run on a processor must leave: hr, Err, output.
void check_run(const ScriptFile& f, interp_test::ScriptRun& run) {
  SCOPED_TRACE("Err: " + std::to_string(run.err().number()) + "/" + std::to_string(run.err().scode) + " line " +
               std::to_string(run.err().dwHelpContext) + ": " + run.description());
  check_hr(f, run.hr);
  check_err(f, run);
  if (f.has("output")) {
    EXPECT_EQ(run.output(), expected_output(f.get("output")));
  }
}

void check_fast_paths(const ScriptFile& f) {
  const std::string& flags = f.get("fast paths");
  interp_test::FastPathsOutcome off = interp_test::run_with_fast_paths(f.script, false);
  interp_test::FastPathsOutcome on = interp_test::run_with_fast_paths(f.script, true);
  EXPECT_EQ(off.hr, on.hr);
  EXPECT_EQ(off.err, on.err);
  EXPECT_EQ(off.globals, on.globals);
  EXPECT_EQ(off.output, on.output);
  EXPECT_EQ(off.dump, on.dump);
  EXPECT_EQ(off.fused, 0u);
  EXPECT_EQ(off.skips, 0u);
  EXPECT_EQ(off.appends, 0u);
  if (flags.find("fused") != std::string::npos) {
    EXPECT_GT(on.fused, 0u) << "no fast path was taken";
  }
  if (flags.find("skips") != std::string::npos) {
    EXPECT_GT(on.skips, 0u) << "no skip jumped";
  }
  if (flags.find("appends") != std::string::npos) {
    EXPECT_GT(on.appends, 0u) << "nothing was appended in place";
  }
  EXPECT_EQ(off.reused, 0u);
  if (flags.find("reuses") != std::string::npos) {
    EXPECT_GT(on.reused, 0u) << "no object was made in a kept shell";
  }
  EXPECT_EQ(off.builtins, 0u);
  if (flags.find("builtins") != std::string::npos) {
    EXPECT_GT(on.builtins, 0u) << "no built-in was called directly";
  }
  EXPECT_EQ(off.members, 0u);
  if (flags.find("members") != std::string::npos) {
    EXPECT_GT(on.members, 0u) << "no member of another object was called inside a computed expression";
  }
  EXPECT_EQ(off.nested, 0u);
  if (flags.find("nested") != std::string::npos) {
    EXPECT_GT(on.nested, 0u) << "no script Function ran from inside an expression";
  }
  EXPECT_EQ(off.direct, 0u);
  if (flags.find("direct") != std::string::npos) {
    EXPECT_GT(on.direct, 0u) << "no script-object member was reached directly";
  }
  // Both runs left the same; what they left may be pinned as well.
  if (f.has("hr") || f.has("err") || f.has("output")) {
    interp_test::ScriptRun run(f.script);
    check_run(f, run);
  }
}

void run_on_processor(const ScriptFile& f) {
  if (f.has("fast paths")) return check_fast_paths(f);
  if (f.has("links")) {
    interp_test::ScriptRun run(f.script, false);
    EXPECT_EQ(bound_words(*run.program), f.get("links"));
    return;
  }
  interp_test::ScriptRun run(f.script);
  if (f.has("stray")) {
    // Broken statements never read outside the stacks or the code list.
    if (FAILED(run.hr)) {
      EXPECT_NE(run.err().scode, 0);
      EXPECT_FALSE(run.description().empty());
    }
    run.proc->reset();
    EXPECT_EQ(run.proc->run(), run.hr);
    return;
  }
  check_run(f, run);
}

// --- through the engine ------------------------------------------------------

std::string described(const engine_host::ReportedError& e) {
  return "error " + std::to_string(e.wCode) + "/" + std::to_string(e.scode) + " line " + std::to_string(e.line) +
         ": " + to_utf8(e.description);
}

void check_errors(const ScriptFile& f, const std::vector<engine_host::ReportedError>& got) {
  if (f.has("errors")) {
    EXPECT_EQ(f.get("errors"), "none");
    for (const auto& e : got) ADD_FAILURE() << described(e);
  }
  auto [first, last] = f.checks.equal_range("error");
  std::size_t expected = static_cast<std::size_t>(std::distance(first, last));
  if (expected == 0) return;
  ASSERT_EQ(got.size(), expected);
  std::size_t k = 0;
  for (auto it = first; it != last; ++it, ++k) {
    std::string problem;
    auto want = fields_of(it->second, &problem);
    ASSERT_EQ(problem, "");
    const engine_host::ReportedError& e = got[k];
    SCOPED_TRACE(described(e));
    if (want.count("number")) {
      EXPECT_EQ(e.wCode, std::stoul(want["number"]));
    }
    if (want.count("scode")) {
      EXPECT_EQ(e.scode, std::stol(want["scode"]));
    }
    if (want.count("description")) {
      EXPECT_EQ(e.description, from_utf8(want["description"]));
    }
    if (want.count("line")) {
      EXPECT_EQ(e.line, std::stoul(want["line"]));
    }
    if (want.count("line text")) {
      EXPECT_EQ(e.lineText, from_utf8(want["line text"]));
    }
  }
}

void publish_items(const ScriptFile& f, engine_host::Engine& engine) {
  if (!f.has("items")) return;
  std::istringstream names(f.get("items"));
  for (std::string name; std::getline(names >> std::ws, name, ',');) {
    ASSERT_TRUE(script_items::publish(engine, name)) << "no item " << name;
  }
}

// The script once more under On Error Resume Next: what succeeds writes its
// text and leaves Err empty; a run-time error is caught with its description,
// unless it is one that ends the run.
void run_resumed(const ScriptFile& f) {
  SCOPED_TRACE("under On Error Resume Next");
  engine_host::Engine engine;
  ASSERT_NO_FATAL_FAILURE(publish_items(f, engine));
  HRESULT hr = engine.run(L"On Error Resume Next\n" + f.script + L"out.Write \"|\" & Err.Description\n");
  if (f.has("resumed error")) {
    EXPECT_NE(hr, S_OK);
    std::string problem;
    auto want = fields_of(f.get("resumed error"), &problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(want.size(), 1u) << "a resumed error names its description only";
    ASSERT_EQ(engine.site->errors.size(), 1u);
    EXPECT_EQ(engine.site->errors[0].description, from_utf8(want["description"]));
    return;
  }
  EXPECT_EQ(hr, S_OK);
  for (const auto& e : engine.site->errors) ADD_FAILURE() << described(e);
  EXPECT_EQ(engine.output(), from_utf8(expected_output(f.get("resumed output"))));
}

void run_through_engine(const ScriptFile& f) {
  HRESULT hr = S_OK;
  std::wstring output;
  std::vector<engine_host::ReportedError> errors;
  if (f.has("stack")) {
    ASSERT_TRUE(f.get("stack") == "small" || f.get("stack") == "worker");
    ASSERT_FALSE(f.has("items")) << "a thread of its own runs with \"out\" alone";
    engine_host::Outcome got = engine_host::run_script(
        f.script.c_str(), f.get("stack") == "small" ? engine_host::kSmallStack : engine_host::kWorkerStack);
    hr = got.hr;
    output = got.output;
    errors = got.errors;
  } else if (f.has("restart")) {
    engine_host::Engine engine;
    ASSERT_NO_FATAL_FAILURE(publish_items(f, engine));
    ASSERT_EQ(engine.parse(f.script), S_OK);
    hr = engine.start();
    output = engine.output();
    errors = engine.site->errors;
    // The engine stays usable: a new start runs the script again.
    EXPECT_EQ(f.get("restart"), "fails again");
    EXPECT_TRUE(FAILED(engine.start()));
    EXPECT_EQ(engine.site->errors.size(), errors.size() + 1);
  } else {
    engine_host::Engine engine;
    ASSERT_NO_FATAL_FAILURE(publish_items(f, engine));
    hr = engine.run(f.script);
    output = engine.output();
    errors = engine.site->errors;
  }
  check_hr(f, hr);
  if (f.has("output")) {
    EXPECT_EQ(output, from_utf8(expected_output(f.get("output"))));
  }
  check_errors(f, errors);
  if (f.has("resumed output") || f.has("resumed error")) run_resumed(f);
}

class ScriptFiles : public testing::TestWithParam<std::string> {};

TEST_P(ScriptFiles, LeaveWhatTheyExpect) {
  const std::string& path = GetParam();
  SCOPED_TRACE("tests/scripts/" + path);
  ScriptFile f = read_case(SCRIPT_FILES_DIR, path);
  ASSERT_EQ(f.problem, "");
  ASSERT_FALSE(f.checks.empty()) << "the file checks nothing";
  // "memory budget: N" runs the case with the thread's account open, as a page's run has it.
  std::optional<kel::RunMemoryScope> budget;
  if (f.has("memory budget")) budget.emplace(std::stoull(f.get("memory budget")));
  std::string host = path.substr(0, path.find('/'));
  if (host == "processor") {
    run_on_processor(f);
  } else if (host == "engine") {
    run_through_engine(f);
  } else {
    FAIL() << "no host named " << host;
  }
}

// The case's name is its path with every other character than a letter or a
// digit made "_": processor/control_flow/If/ThenBranch.vbs runs as
// processor_control_flow_If_ThenBranch.
std::string name_of(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(0, info.param.size() - 4);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptFiles, testing::ValuesIn(script_files()), name_of);

}  // namespace
