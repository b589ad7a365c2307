// Runs a script with the interpreter's fast paths on or off and keeps all it
// left behind (HRESULT, Err fields and line, globals, output, _DUMP_ text and
// the fast-path counters), so that two runs can be compared field by field.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "engine/run/fast_paths.h"
#include "engine_interp/interp_fixture.h"

namespace interp_test {

// Text of a value for comparison: its type and, where it has one, its text.
inline std::string describe(const VARIANT& v) {
  std::string out = std::to_string(v.vt) + ":" + std::to_string(v.wReserved1) + "," + std::to_string(v.wReserved2) +
                    "," + std::to_string(v.wReserved3) + ":";
  VARTYPE t = v.vt;
  if (t == VT_DISPATCH || t == VT_UNKNOWN || (t & (VT_ARRAY | VT_BYREF))) return out;
  VARIANT text;
  VariantInit(&text);
  if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR))) out += narrow(text.bstrVal);
  VariantClear(&text);
  return out;
}

// Pointers differ between two runs: they are replaced in the dump.
inline std::string without_addresses(const std::string& dump) {
  static const std::regex pointer("0x(0000)?[1-9a-f][0-9a-f]{11}\\b");
  return std::regex_replace(dump, pointer, "PTR");
}

struct FastPathsOutcome {
  HRESULT hr = S_OK;
  std::string err, globals, output, dump;
  uint64_t fused = 0;
  uint64_t skips = 0;
  uint64_t native = 0;
  uint64_t appends = 0;
  uint64_t builtins = 0;
  uint64_t reused = 0;
  uint64_t direct = 0;
  uint64_t members = 0;
  uint64_t nested = 0;
};

// Sets the switch for a scope (the program may run with it off throughout).
struct FastPathsSetting {
  bool was = fast_paths::enabled();
  explicit FastPathsSetting(bool on) { fast_paths::set_enabled(on); }
  ~FastPathsSetting() { fast_paths::set_enabled(was); }
};

// Runs `script` with the fast paths as asked, capturing standard output.
inline FastPathsOutcome run_with_fast_paths(const std::wstring& script, bool fast) {
  FastPathsSetting setting(fast);
  FastPathsOutcome o;
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(capture), 1);
  {
    ScriptRun r(script);
    std::fflush(stdout);
    o.hr = r.hr;
    Error& e = r.err();
    o.err = std::to_string(e.number()) + "|" + std::to_string(e.scode) + "|" + narrow(e.bstrSource) + "|" +
            narrow(e.bstrDescription) + "|" + std::to_string(e.dwHelpContext) + "|" + std::to_string(e.m_hr);
    if (r.proc->m_run.pgdim)
      for (const auto& v : *r.proc->m_run.pgdim) o.globals += describe(v) + "\n";
    if (r.proc->m_run.pgadim)
      for (const auto& [name, v] : *r.proc->m_run.pgadim)
        o.globals += narrow(name.data(), name.size()) + "=" + describe(v) + "\n";
    o.output = r.output();
    o.fused = r.proc->m_run.m_fusedSteps;
    o.skips = r.proc->m_run.m_skipJumps;
    o.native = r.proc->m_run.m_nativeCalls;
    o.appends = r.proc->m_run.m_inPlaceAppends;
    o.builtins = r.proc->m_run.m_directBuiltins;
    o.reused = r.proc->m_run.m_reusedObjects;
    o.direct = r.proc->m_run.m_directMembers;
    o.members = r.proc->m_run.m_fusedMemberCalls;
    o.nested = r.proc->m_run.m_engineSide ? r.proc->m_run.m_engineSide->nestedCalls : 0;
  }
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text;
  std::rewind(capture);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;) text.append(buffer, n);
  std::fclose(capture);
  o.dump = without_addresses(text);
  return o;
}

// Runs `script` both ways: each prints `output`, and the two leave the same
// Err fields and variables. The run with the fast paths on is returned, for
// checks of the steps it took.
inline FastPathsOutcome expect_same_both_ways(const std::wstring& script, const std::string& output) {
  FastPathsOutcome on = run_with_fast_paths(script, true);
  const FastPathsOutcome off = run_with_fast_paths(script, false);
  EXPECT_EQ(on.output, output);
  EXPECT_EQ(off.output, output);
  EXPECT_EQ(on.err, off.err);
  EXPECT_EQ(on.globals, off.globals);
  return on;
}

}  // namespace interp_test
