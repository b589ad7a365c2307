// The interpreter's fast paths change speed only: every script of the corpus
// runs once with them off and once on, and both runs must leave the same
// HRESULT, Err fields and line, globals, output and _DUMP_ text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>

#include "engine/fast_paths.h"
#include "interp_fixture.h"

namespace {

using interp_test::narrow;
using interp_test::ScriptRun;

// Text of a value for comparison: its type and, where it has one, its text.
std::string describe(const VARIANT& v) {
  std::string out = std::to_string(v.vt) + ":" + std::to_string(v.wReserved1) + "," +
                    std::to_string(v.wReserved2) + "," + std::to_string(v.wReserved3) + ":";
  VARTYPE t = v.vt;
  if (t == VT_DISPATCH || t == VT_UNKNOWN || (t & (VT_ARRAY | VT_BYREF))) return out;
  VARIANT text;
  VariantInit(&text);
  if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR))) out += narrow(text.bstrVal);
  VariantClear(&text);
  return out;
}

// Pointers differ between two runs: they are replaced in the dump.
std::string without_addresses(const std::string& dump) {
  static const std::regex pointer("0x(0000)?[1-9a-f][0-9a-f]{11}\\b");
  return std::regex_replace(dump, pointer, "PTR");
}

struct Outcome {
  HRESULT hr = S_OK;
  std::string err, globals, output, dump;
  uint64_t fused = 0;
  uint64_t skips = 0;
  uint64_t native = 0;
  uint64_t appends = 0;
  uint64_t reused = 0;
};

// Sets the switch for a scope (the program may run with it off throughout).
struct FastPathsSetting {
  bool was = fast_paths::enabled();
  explicit FastPathsSetting(bool on) { fast_paths::set_enabled(on); }
  ~FastPathsSetting() { fast_paths::set_enabled(was); }
};

// Runs `script` with the fast paths as asked, capturing standard output.
Outcome run(const std::string& script, bool fast) {
  FastPathsSetting setting(fast);
  Outcome o;
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(capture), 1);
  {
    ScriptRun r(std::wstring(script.begin(), script.end()));
    std::fflush(stdout);
    o.hr = r.hr;
    Error& e = r.err();
    o.err = std::to_string(e.wCode) + "|" + std::to_string(e.scode) + "|" + narrow(e.bstrSource) + "|" +
            narrow(e.bstrDescription) + "|" + std::to_string(e.dwHelpContext) + "|" + std::to_string(e.m_hr);
    if (r.proc->pgdim)
      for (const auto& v : *r.proc->pgdim) o.globals += describe(v) + "\n";
    if (r.proc->pgadim)
      for (const auto& [name, v] : *r.proc->pgadim)
        o.globals += narrow(name.data(), name.size()) + "=" + describe(v) + "\n";
    o.output = r.output();
    o.fused = r.proc->m_fusedSteps;
    o.skips = r.proc->m_skipJumps;
    o.native = r.proc->m_nativeCalls;
    o.appends = r.proc->m_inPlaceAppends;
    o.reused = r.proc->m_reusedObjects;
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

struct Case {
  const char* name;
  const char* script;
  bool fuses;  // the script has statements the fast paths take
  bool skips = false;  // a skip mode jumps over entries with the fast paths on
  bool appends = false;  // an "&" appends in place with the fast paths on
  bool reuses = false;   // a script object is made in a dead one's shell
};

const Case kCorpus[] = {
    {"sum_of_modulo", "Dim s, i\ns = 0\nFor i = 1 To 1000\ns = s + i Mod 7\nNext\nout.Write s, i\n", true},
    {"precedence", "Dim a, b, c\na = 7 : b = 3\nc = a + b * a - b \\ 2 Mod 5 * 2\nout.Write c\n", true},
    {"wrap_around",
     "Dim x, y\nx = 4611686018427387904\ny = x * 2 + x * 2\nout.Write y\ny = y - 1 - 1\nout.Write y\n"
     "y = 0 - 9223372036854775807 - 1\nout.Write y \\ -1, y Mod -1\n",
     true},
    {"mod_by_zero", "Dim x, z\nz = 0\nx = 5 Mod z\nout.Write x\n", true},
    {"int_divide_by_zero", "Dim x, z\nz = 0\nx = 5\nx = x \\ z\nout.Write x\n", true},
    {"resume_next_in_fused",
     "On Error Resume Next\nDim x, z\nz = 0\nx = 1\nx = x Mod z\nout.Write x, Err.Number\nErr.Clear\n"
     "x = x + 1\nout.Write x, Err.Number\n",
     true},
    {"null_and_mixed",
     "On Error Resume Next\nDim n, s, d, t\nn = Null\ns = \"5\"\nd = 1.5\nt = n + 1\nout.Write TypeName(t)\nt = s + 1\nout.Write t\n"
     "t = d + 1\nout.Write t\nt = 1\nt = t + d\nout.Write t\n",
     true},
    {"narrow_integers", "Dim a, b\na = CByte(200)\nb = CInt(3)\nb = a + b * 2\nout.Write b, TypeName(b)\n", true},
    {"near_2_pow_53",
     "Dim x, y\nx = 9007199254740992\ny = x + 1\nIf y > 9007199254740992 Then out.Write \"gt\" Else out.Write \"ng\"\n"
     "If y = x Then out.Write \"eq\"\nout.Write y - x\n",
     true},
    {"for_steps",
     "Dim i, n\nn = 0\nFor i = 10 To 1 Step -3\nn = n + i\nNext\nout.Write n, i\n"
     "For i = 1 To 2 Step 0.5\nn = n + 1\nNext\nout.Write n, i\n"
     "For i = 1 To 3 Step 0\nn = n + 1\nNext\nout.Write n, i\n"
     "For i = 5 To 1\nn = n + 1\nNext\nout.Write n, i\n",
     true},
    {"for_changing_limit_and_variable",
     "Dim i, n, k\nn = 10 : k = 0\nFor i = 1 To n\nn = n - 1\nk = k + 1\nNext\nout.Write i, n, k\n"
     "For i = 1 To 20\ni = i + 2\nNext\nout.Write i\n"
     "For i = 1 To 5\nIf i = 3 Then i = \"x\"\nk = k + 1\nNext\nout.Write i, k\n",
     true},
    {"for_near_the_top",
     "Dim i, n\nn = 0\nFor i = 9223372036854775805 To 9223372036854775807\nn = n + 1\nIf n > 5 Then Exit For\n"
     "Next\nout.Write n\n",
     true},
    {"next_with_name", "Dim i, s\nFor i = 1 To 4\ns = s + i\nNext i\nout.Write s\n", true},
    {"elseif_and_single_line",
     "Dim i, a, b, c\nFor i = 1 To 9\nIf i Mod 3 = 0 Then\na = a + 1\nElseIf i Mod 3 = 1 Then\nb = b + 1\nElse\n"
     "c = c + 1\nEnd If\nIf i > 7 Then a = a + 10\nNext\nout.Write a, b, c\n",
     true},
    {"exit_for_and_select",
     "Dim i, s\nFor i = 1 To 100\nSelect Case i Mod 4\nCase 0\ns = s + 100\nCase 1\ns = s + 1\nCase Else\n"
     "s = s + 0\nEnd Select\nIf i >= 10 Then Exit For\nNext\nout.Write s, i\n",
     true},
    {"eval_and_execute",
     "Dim x, i\nx = 1\nFor i = 1 To 3\nx = x + Eval(\"x * 2\")\nExecute \"x = x + 1\"\nNext\nout.Write x\n", true},
    {"byref_arguments",
     "Sub Bump(n, t)\nn = n + 1\nt = t & \"!\"\nEnd Sub\nDim a, s, i\na = 1 : s = \"go\"\nFor i = 1 To 3\n"
     "Bump a, s\nNext\nout.Write a, s\n",
     true},
    {"locals_in_procedure",
     "Function Sum(n)\nDim k, t\nt = 0\nFor k = 1 To n\nt = t + k\nNext\nSum = t\nEnd Function\nout.Write Sum(10)\n",
     true},
    {"stack_over_flow_depth",
     "Function F(n)\nDim a\na = n + 1\nF = 1 + 2 + F(a)\nEnd Function\nDim r\nr = F(1)\n", true},
    {"memory_over_depth", "Sub G(n)\nDim a\na = n + 1\nG a\nEnd Sub\nG 1\n", true},
    {"dump_inside_loop", "Dim i, s\nFor i = 1 To 2\ns = s + i\n_DUMP_\nNext\n", true},
    {"dump_in_callee_mid_expression",
     "Function F(n)\nDim k\nk = n * 2\n_DUMP_\nF = k\nEnd Function\nDim x\nx = 1\nx = x + F(3) + 1\nout.Write x\n", true},
    {"class_terminate_timing",
     "Class C\nSub Class_Terminate()\nout.Write \"bye\"\nEnd Sub\nEnd Class\nDim o, n\nSet o = New C\nn = 1\n"
     "out.Write \"before\"\no = n + 1\nout.Write \"after\", o\n",
     true},
    {"interrupt_in_fused_loop",
     "Dim i, s\nFor i = 1 To 1000\ns = s + i\nIf i = 500 Then out.Stop\nNext\nout.Write s\n", true},
    {"append_shared_text",
     "Dim a, b, i\na = \"x\"\nb = a\nFor i = 1 To 3\na = a & \"y\"\nNext\nout.Write a, b\nb = b & b\nout.Write a, b\n", true},
    {"append_mixed_operands",
     "Dim t, n, e, f, u\nt = \"\"\nn = Null\nf = True\nt = t & 1 & \"-\" & n & \"-\" & f & \"-\" & e & \"-\" & 2.5\n"
     "out.Write t\nu = Null\nu = u & \"a\"\nout.Write TypeName(u), u\n",
     true},
    {"append_object_operand",
     "Class C\nPublic v\nEnd Class\nDim t, o\nSet o = New C\nt = \"a\"\nOn Error Resume Next\nt = t & o\n"
     "out.Write t, Err.Number\nt = t & \"z\"\nout.Write t\n",
     true},
    {"html_table",
     "Dim h, r\nh = \"<table>\"\nFor r = 1 To 50\nh = h & \"<tr><td>\" & r & \"</td><td>\" & r * r & \"</td></tr>\"\n"
     "Next\nh = h & \"</table>\"\nout.Write Len(h), Right(h, 30)\n",
     true},
    // "V = V & <expression>" whatever the expression: V's text grows in place
    // when the assignment follows the operator.
    {"append_call_results",
     "Function G(n)\nG = \"<\" & n & \">\"\nEnd Function\nClass C\nPublic v\nFunction Html()\nHtml = \"[\" & v & \"]\"\n"
     "End Function\nEnd Class\nDim s, i, o\nSet o = New C\ns = \"\"\nFor i = 1 To 5\no.v = i\ns = s & G(i)\ns = s & o.Html()\n"
     "s = s & Mid(\"abcdef\", i, 2) : s = s & i * 2\nNext\ns = s & G(0) & \"-\" & o.Html()\nout.Write s\n",
     true, false, true},
    {"append_fails_midway",
     "Function F(n)\nF = 10 / n\nEnd Function\nDim s, t\ns = \"a\"\nOn Error Resume Next\ns = s & F(0)\n"
     "out.Write s, Err.Number\nErr.Clear\ns = s & (1 / 0)\nout.Write s, Err.Number\nErr.Clear\n"
     "s = s & F(2) & F(0)\nout.Write s, Err.Number\nErr.Clear\ns = s & Array(1)\nout.Write s, Err.Number\n"
     "On Error Goto 0\ns = s & F(5)\nout.Write s\ns = s & F(0)\nout.Write \"never\"\n",
     false, false, true},
    {"append_changes_target_midway",
     "Dim s\nFunction G()\ns = s & \"!\"\nG = \"g\"\nEnd Function\nFunction H()\ns = 5\nH = \"h\"\nEnd Function\n"
     "s = \"a\"\ns = s & G()\nout.Write s\ns = s & H()\nout.Write s, TypeName(s)\ns = \"b\"\ns = s & G() & G()\n"
     "out.Write s\n",
     false, false, true},
    {"append_target_in_expression",
     "Dim s, t\ns = \"ab\"\ns = s & s\ns = s & Len(s) & \"|\"\ns = s & UCase(s)\nout.Write s\nt = s\ns = s & Left(t, 1)\n"
     "out.Write s, t\ns = s & Replace(s, \"a\", \"\")\nout.Write s\n",
     false, false, true},
    {"append_through_byref_alias",
     "Sub P(t, u)\nt = t & UCase(u)\nu = u & t\nEnd Sub\nDim s\ns = \"x\"\nP s, s\nout.Write s\nDim a, b\na = \"m\" : b = \"n\"\n"
     "P a, b\nout.Write a, b\n",
     false, false, true},
    {"append_to_result_and_member",
     "Class B\nPublic buf\nSub Add(x)\nbuf = buf & CStr(x)\nEnd Sub\nEnd Class\nFunction J(n)\nDim k\nJ = \"\"\n"
     "For k = 1 To n\nJ = J & Chr(64 + k)\nNext\nEnd Function\nDim bx\nSet bx = New B\nbx.buf = \"\"\nbx.Add 1 : bx.Add J(3)\n"
     "bx.Add True\nout.Write bx.buf, J(4)\n",
     true, false, true},
    {"append_other_targets_and_shapes",
     "Dim e, n, s, u, t\ne = e & Trim(\" a \")\nn = 5\nn = n & CStr(6)\nu = Null\nu = u & UCase(\"q\")\n"
     "s = \"z\"\ns = s & Null\ns = s & CStr(1) = \"z1\"\nt = \"k\"\nIf t <> \"\" Then t = t & UCase(\"x\") Else t = \"\"\n"
     "Set s = Nothing\nout.Write e, TypeName(n), n, u, TypeName(s), t\nt = t & UCase(\"end\")",
     false, false, true},
    {"append_parenthesised_chain",
     "Function G(n)\nG = \"<\" & n & \">\"\nEnd Function\nDim s, i\ns = \"\"\nFor i = 1 To 4\n"
     "s = s & (\"[\" & G(i) & \"]\")\ns = s & (i & \"-\") & \";\"\nNext\nout.Write s\n",
     true, false, true},
    {"append_terminate_during_expression",
     "Dim s\nClass C\nPublic v\nSub Class_Terminate()\ns = s & \"T\"\nEnd Sub\nEnd Class\nFunction Make(x)\nDim o\n"
     "Set o = New C\no.v = x\nSet Make = o\nEnd Function\ns = \"a\"\ns = s & Make(\"b\").v\nout.Write s\n"
     "s = s & Make(\"c\").v & Make(\"d\").v\nout.Write s\n",
     false, false, true},
    // Objects made where dead ones were: each starts as a new one (members,
    // ids, Err, With), and terminators run when and in the order they did.
    {"reuse_fresh_members_across_classes",
     "Class A\nPublic x\nEnd Class\nClass B\nPublic p, q, r(2)\nPrivate h\nFunction Show()\n"
     "Show = TypeName(p) & TypeName(q) & UBound(r) & TypeName(r(1)) & TypeName(h)\nh = 1\nEnd Function\nEnd Class\n"
     "Dim o, i, s\nFor i = 1 To 4\nSet o = New A\no.x = i\nSet o = New B\ns = s & o.Show() & \";\"\n"
     "o.q = \"t\" : o.p = i : o.r(1) = i\nSet o = Nothing\nNext\nout.Write s\n",
     false, false, false, true},
    {"reuse_ids_asked_in_other_order",
     "Class C\nPublic a, b\nFunction Both()\nBoth = a & \"/\" & b\nEnd Function\nEnd Class\nDim o, s, i\n"
     "For i = 1 To 3\nSet o = New C\nIf i Mod 2 = 1 Then\no.b = \"b\" & i\no.a = \"a\" & i\nElse\n"
     "o.a = \"a\" & i\no.b = \"b\" & i\nEnd If\ns = s & o.Both() & \" \"\nNext\nout.Write s\n",
     false, false, false, true},
    {"reuse_terminate_order_and_members",
     "Dim log\nClass T\nPublic name, kid, other\nSub Class_Terminate()\nlog = log & \"-\" & name\nEnd Sub\nEnd Class\n"
     "Function Make(n)\nSet Make = New T\nMake.name = n\nEnd Function\nDim o, i\nFor i = 1 To 3\n"
     "Set o = Make(\"p\" & i)\nSet o.kid = Make(\"k\" & i)\nSet o.other = Make(\"q\" & i)\n"
     "Set o.kid.kid = Make(\"g\" & i)\nSet o = Nothing\nlog = log & \"|\"\nNext\nout.Write log\n",
     false, false, false, true},
    {"reuse_err_and_with_state",
     "Dim held\nClass E\nPublic v\nFunction Fail(keep)\nOn Error Resume Next\nx = 1 / 0\nIf keep Then Set held = Err\n"
     "Fail = Err.Number\nEnd Function\nFunction Look()\nLook = Err.Number & \":\" & Err.Description & \":\" & TypeName(v)\n"
     "End Function\nEnd Class\nDim o, s\nSet o = New E\ns = o.Fail(True)\nWith o\n.v = 1\nEnd With\nSet o = Nothing\n"
     "Set o = New E\ns = s & \",\" & o.Look() & \",\" & held.Number\nSet held = Nothing\nSet o = Nothing\n"
     "Set o = New E\ns = s & \",\" & o.Fail(False)\nSet o = Nothing\nSet o = New E\ns = s & \",\" & o.Look()\n"
     "out.Write s\n",
     false, false, false, true},
    {"reuse_made_inside_terminate",
     "Dim log, depth\nClass R\nPublic n\nSub Class_Terminate()\nlog = log & \"t\" & n\nIf n < 3 Then\n"
     "Dim k\nSet k = New R\nk.n = n + 1\nEnd If\nEnd Sub\nEnd Class\nDim o\nSet o = New R\no.n = 1\nSet o = Nothing\n"
     "Set o = New R\nlog = log & \"[\" & TypeName(o.n) & \"]\"\n_DUMP_\nout.Write log\n",
     false, false, false, true},
    {"reuse_failed_initialize_and_getref",
     "Dim log, fails\nClass F\nPublic v\nSub Class_Initialize()\nIf fails Then Err.Raise 5\nv = \"ok\"\nEnd Sub\n"
     "End Class\nFunction G(x)\nG = x * 2\nEnd Function\nDim o, f, i\nOn Error Resume Next\nFor i = 1 To 3\n"
     "fails = (i = 2)\nSet o = Nothing\nSet o = New F\nlog = log & Err.Number & TypeName(o) & \";\"\nErr.Clear\n"
     "Set f = GetRef(\"G\")\nlog = log & f(i) & \";\"\nSet f = Nothing\nNext\nout.Write log\n",
     false, false, false, true},
    {"nested_fused_loops",
     "Dim i, j, s, c\nFor i = 1 To 30\nFor j = i To 30 Step 3\ns = s + i * j\nc = c + 1\nNext\nNext\nout.Write s, c, i, j\n",
     true},
    {"fused_body_changes_loop_variable", "Dim i, n\nFor i = 1 To 100\ni = i * 2\nn = n + 1\nNext\nout.Write i, n\n", true},
    {"fused_body_declines_midway",
     "Dim i, s, d\nd = 7\nFor i = 1 To 8\ns = s + i\nd = d * s\nd = d + \"1\"\nNext\nout.Write s, d\n", true},
    {"interrupt_before_fused_loop", "Dim i, s\nout.Stop\nFor i = 1 To 50\ns = s + i\nNext\nout.Write s\n", false},
    {"if_comparisons",
     "Dim i, a, b, c, d\nFor i = 1 To 12\nIf i Mod 3 = 0 Then\na = a + 1\nElseIf i Mod 3 = 1 Then\nb = b + 1\nEnd If\n"
     "If 5 > i Then c = c + i\nIf i * 2 <> 8 Then d = d + 1 Else d = d - 100\nIf i >= 11 Then _DUMP_\nNext\n"
     "out.Write a, b, c, d\n",
     true},
    {"if_beyond_2_pow_53",
     "Dim x, y, n\nx = 9007199254740992\ny = x + 1\nIf y > 9007199254740992 Then n = n + 1\nIf x = 9007199254740992 Then n = n + 10\n"
     "If y - 2 < 9007199254740992 Then n = n + 100\nout.Write n\n",
     true},
    {"if_long_and_text",
     "Dim a, s, n\na = CLng(1)\ns = \"1\"\nIf a < 2 Then n = n + 1\nIf s < 2 Then n = n + 10\nout.Write n\n", false},
    {"fibonacci",
     "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
     "out.Write Fib(15)\n",
     true},
    {"native_fibonacci_results",
     "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n"
     "Dim a, b, c, v\nv = 12\na = Fib(20)\nb = Fib(1)\nc = Fib(v)\nout.Write a, b, c, Fib(0) + 1\n",
     true},
    {"native_mutual_recursion",
     "Function IsEven(n)\nIf n = 0 Then\nIsEven = 1\nElse\nIsEven = IsOdd(n - 1)\nEnd If\nEnd Function\n"
     "Function IsOdd(n)\nIf n = 0 Then\nIsOdd = 0\nElse\nIsOdd = IsEven(n - 1)\nEnd If\nEnd Function\n"
     "out.Write IsEven(10), IsOdd(7), IsEven(7)\n",
     true},
    {"native_locals_and_elseif",
     "Function G(a, b)\nDim t\nt = a * b\nIf t > 100 Then\nG = t Mod 97\nElseIf 10 < t Then\nG = G(t \\ 3, 1) + 1\n"
     "Else\nG = t - 1\nEnd If\nEnd Function\nDim x\nx = G(7, 5) + G(20, 20) + G(2, 2)\nout.Write x, G(3, 3)\n",
     true},
    {"native_depth_beyond_its_limit",
     "Function D(n)\nIf n = 0 Then\nD = 0\nElse\nD = D(n - 1) + 1\nEnd If\nEnd Function\nDim x\nx = D(150)\nout.Write x\n",
     true},
    {"native_stack_over_flow",
     "Function D(n)\nIf n = 0 Then\nD = 0\nElse\nD = D(n - 1) + 1\nEnd If\nEnd Function\nDim x\nx = D(100000)\n",
     true},
    {"native_failures_fall_back",
     "Function Q(n)\nQ = 10 \\ n\nEnd Function\nFunction N(a)\nIf a > 1 Then\nN = a * 2\nEnd If\nEnd Function\n"
     "On Error Resume Next\nDim x, y, z\nx = Q(0)\nout.Write Err.Number\nErr.Clear\ny = Q(2.5)\nz = Q(\"5\")\n"
     "out.Write y, z, TypeName(N(0)), N(4), Q(Null)\n",
     true},
    {"native_wrap_and_2_pow_53",
     "Function M(a)\nM = a * 4611686018427387904\nEnd Function\nFunction C(a)\nIf a > 9007199254740991 Then\nC = 1\n"
     "Else\nC = 0\nEnd If\nEnd Function\nout.Write M(2), M(3), C(9007199254740993), C(5)\n",
     true},
    {"native_status_after_failure",
     "Function Id(a)\nId = a\nEnd Function\nFunction Inc(a)\nInc = a + 1\nEnd Function\nOn Error Resume Next\n"
     "Dim z, x, y\nz = 1 \\ 0\nx = Id(5)\nz = 1 \\ 0\ny = Inc(5)\nout.Write x, y\n",
     true},
    {"native_byref_argument_read",
     "Function Twice(a)\nTwice = a + a\nEnd Function\nDim v, w\nv = 7\nw = Twice(v)\nout.Write v, w, Twice(Twice(v))\n",
     true},
    {"native_methods",
     "Class Counter\nPublic n, total, label\nSub Add(k)\nn = n + k\ntotal = total + n * 2\nEnd Sub\n"
     "Function Scaled(f)\nScaled = Twice(n) * f\nEnd Function\nFunction Twice(v)\nTwice = v + v\nEnd Function\n"
     "Function Down(d)\nIf d < 1 Then\nDown = n\nElse\nDown = Down(d - 1) + 1\nEnd If\nEnd Function\n"
     "Sub Bad(z)\nn = n \\ z\nEnd Sub\nEnd Class\n"
     "Dim c, i, r\nSet c = New Counter\nc.n = 0 : c.total = 0\nFor i = 1 To 20\nc.Add i\nNext\n"
     "out.Write c.n, c.total, c.Scaled(3), c.Down(5)\nOn Error Resume Next\nc.Bad 0\nout.Write Err.Number, c.n\nErr.Clear\n"
     "c.n = \"7\"\nc.Add 1\nout.Write c.n, TypeName(c.n)\nc.label = \"x\"\nc.n = 3\nc.Add 2.5\nout.Write c.n\n"
     "r = c.Add(1)\nout.Write TypeName(r), c.n\n",
     true},
    {"native_method_member_holding_object",
     "Class Box\nPublic v\nSub Put(k)\nv = k + 1\nEnd Sub\nSub Class_Terminate()\nout.Write \"gone\"\nEnd Sub\nEnd Class\n"
     "Dim a, b\nSet a = New Box\nSet b = New Box\nSet a.v = b\nSet b = Nothing\nout.Write \"before\"\na.Put 1\n"
     "out.Write \"after\", a.v\n",
     false},
    {"fused_method_call_statements",
     "Class Counter\nPublic n\nSub Add(k, m)\nn = n + k * m\nEnd Sub\nSub Twice(k)\nAdd k, 2\nEnd Sub\nEnd Class\n"
     "Class Other\nPublic n\nSub Add(k, m)\nout.Write \"other\"\nEnd Sub\nEnd Class\n"
     "Set c = New Counter\nc.n = 0\nFor i = 1 To 5\nc.Add i, 3\nc.Twice i\nNext\nout.Write c.n\n"
     "Set c = New Other\nc.Add 1, 2\nSet c = Nothing\nOn Error Resume Next\nc.Add 1, 2\nout.Write Err.Number\nErr.Clear\n"
     "Set c = New Counter\nc.n = 1\nc.Missing 1\nout.Write Err.Number, c.n\nErr.Clear\nc.Add 1\nout.Write Err.Number, c.n\n"
     "Err.Clear\nc.Add \"2\", 1\nout.Write c.n\n",
     true},
    {"undeclared_names", "For i = 1 To 5\ns = s + i\nt = t & i\nNext\nout.Write s, t\n", false},
    // Floating operands on either side, Mod of doubles, Empty as 0.
    {"floating_operands",
     "Dim d, i, s, t, m, u\nd = 19.99\nFor i = 1 To 5\ns = d + i\nt = i + d\nu = i * 0.5 - i\nm = m + i Mod 2.5\nNext\n"
     "out.Write s, t, u, m, \"1.5\" + i, 10.4 Mod 3\n",
     true},
    {"empty_operands",
     "Dim n, e, i, t\nFor i = 1 To 3\nn = n * 2\nt = t - i\nNext\nout.Write n, t, -e, e / 2, e \\ 2, e Mod 3, e + e\n", true},
    // Objects stand for their default values; numbers in logic are refused.
    {"object_operands",
     "On Error Resume Next\nDim i, s, c, a, x\na = Array(10, 20, 30, 40)\nFor i = 1 To 4\nx = 1 \\ 0\ns = s + Err\n"
     "If Err = 11 Then c = c + 1\nIf i < Err Then c = c + 10\nErr.Clear\nNext\nx = 1 \\ 0\nSelect Case Err\nCase 1\n"
     "c = 0\nCase 11\nc = c + 100\nEnd Select\nErr.Clear\nErr.Raise 2\nout.Write s, c, a(Err), -Err, Err Mod 2, Err * i\n",
     true},
    {"err_as_condition_and_logic_mismatch",
     "On Error Resume Next\nDim x, i, n\nFor i = 1 To 3\nx = 1 \\ 0\nIf Err Then n = n + Err\nErr.Clear\nNext\n"
     "x = 5 And 3\nout.Write n, Err.Number, TypeName(x)\n",
     true},
    // ByVal parameters: copies for the procedure, native code only when never assigned.
    {"byval_parameters",
     "Function Sq(ByVal n)\nSq = n * n\nEnd Function\nFunction G(ByVal n)\nn = n + 1\nG = n\nEnd Function\n"
     "Sub Fill(ByVal a)\na(0) = 9\nEnd Sub\nDim k, i, s, arr(1)\nk = 4\nFor i = 1 To 3\ns = s + Sq(i) + G(k)\nNext\n"
     "Fill arr\nout.Write s, k, TypeName(arr(0))\n",
     true},
    {"redim_of_non_arrays",
     "Dim a, i\nReDim a(3)\nFor i = 0 To 3\na(i) = i * i\nNext\nx = 5\nReDim x(1)\nReDim y(2)\nout.Write a(3), UBound(x), UBound(y)\n",
     true},
    {"integer_operators_in_unfused_statements",
     "Dim a, b, z, t\na = 9223372036854775807\nb = -9223372036854775807 - 1\nz = 0\n"
     "out.Write a + 1, b - 1, a * 3, b \\ -1, b Mod -1, 17 Mod -5, -17 \\ 5, Len(\"ab\") + a, 7 - Len(\"abc\") * 2\n"
     "On Error Resume Next\nt = Len(\"x\") Mod z\nout.Write t, Err.Number\nErr.Clear\nt = Len(\"x\") \\ z\n"
     "out.Write t, Err.Number\nErr.Clear\n"
     "out.Write CInt(3) + 1, TypeName(CInt(3) + 1), TypeName(a + 1.5), \"4\" * 2, Err.Number\n",
     true},
    // Names looked up at run time (no Dim) fuse once they exist.
    {"runtime_names_loop",
     "s = 0 : t = \"\"\nFor i = 1 To 100\ns = s + i Mod 7\nt = t & i\nNext\nout.Write s, Len(t), i\n", true},
    {"runtime_names_created_in_loop", "For i = 1 To 5\nIf i > 2 Then n = n + i\nm = n + 2\nNext\nout.Write n, m\n", true},
    {"runtime_names_execute_mid_loop",
     "s = 0 : t = \"\"\nFor i = 1 To 6\ns = s + i\nIf i = 3 Then Execute \"z = 5 : s = s * 2 : t = t & \"\"e\"\"\"\n"
     "t = t & i\nz = z + 1\nNext\nout.Write s, t, z\n",
     true},
    {"runtime_names_execute_global_mid_loop",
     "s = 0\nFor i = 1 To 4\ns = s + i\nIf i = 2 Then ExecuteGlobal \"Dim g : g = 7\"\ng = g + s\nNext\nout.Write s, g\n", true},
    {"runtime_names_in_procedures",
     "Sub P()\nFor k = 1 To 3\nu = u + k\nw = w & k\nNext\nout.Write u, w\nEnd Sub\nu = 100 : w = \"a\"\nP\nP\nout.Write u, w\n", true},
    {"runtime_names_option_explicit", "Option Explicit\nDim s, i\ns = 0\nFor i = 1 To 3\ns = s + i\nq = s\nNext\n", true},
    {"runtime_name_of_a_function", "Function F()\nF = 3\nEnd Function\ns = 1\nx = s + F\nout.Write x\n", true},
    {"byref_aliases_in_loop_body",
     "Sub P(a, b)\nDim k\nFor k = 1 To 3\na = a + 1\nb = b & \"x\"\nNext\nEnd Sub\nDim s, t\ns = 1 : t = 5\nP t, s\n"
     "out.Write s, t\nOn Error Resume Next\nP s, s\nout.Write s, Err.Number\n",
     true},
    // Skipped blocks: the skip modes jump between the words they react to.
    {"nested_ifs_in_skipped_blocks",
     "Dim i, a, b\nFor i = 1 To 4\nIf i < 3 Then\na = a + 1\nIf i = 1 Then\nb = b + 1\nElseIf i = 2 Then\nb = b + 2\n"
     "Else\nb = b + 3\nEnd If\nIf i = 2 Then b = b * 10 Else b = b - 1\nElseIf i = 3 Then\nIf a > 0 Then a = a + 5\n"
     "If b > 0 Then\nb = b + 100\nEnd If\nElse\na = a * 2 : If a > 1 Then If b > 1 Then b = b + 7 Else b = 0\n"
     "End If\nNext\nout.Write a, b\n",
     true, true},
    {"select_inside_skipped_if",
     "Dim i, s\nFor i = 1 To 6\nIf i Mod 2 = 0 Then\nSelect Case i\nCase 2\ns = s & \"two\"\nCase 4\nIf i > 3 Then s = s & \"four\"\n"
     "Case Else\nSelect Case i\nCase 6\ns = s & \"six\"\nEnd Select\nEnd Select\nElse\ns = s & i\nEnd If\nNext\n"
     "out.Write s\n",
     true, true},
    {"skipped_case_bodies",
     "Dim k, s\nFor k = 1 To 3\nSelect Case k\nCase 1\ns = s & \"a\"\nIf k = 1 Then\ns = s & \"b\"\nEnd If\n"
     "Select Case s\nCase \"x\"\ns = \"never\"\nEnd Select\nCase 2, 3\ns = s & k\nFor i = 1 To 2\ns = s & \".\"\nNext\n"
     "Case Else\ns = \"never\"\nEnd Select\nNext\nout.Write s\n",
     false, true},
    {"exit_for_over_nested_blocks",
     "Dim i, j, s\nFor i = 1 To 5\nIf i = 3 Then Exit For\nFor j = 1 To 3\nIf j = 2 Then Exit For\ns = s + j\n"
     "Do While j < 0\ns = s - 1\nLoop\nNext\ns = s + 10\nNext\nout.Write s, i, j\n",
     true, true},
    {"exit_do_over_nested_blocks",
     "Dim n, s\nDo\nn = n + 1\nIf n > 3 Then Exit Do\nDo While n > 100\ns = s - 1\nLoop\n"
     "For k = 1 To 2\ns = s + k\nNext\nSelect Case n\nCase 1\ns = s * 2\nEnd Select\nLoop\nout.Write n, s\n",
     true, true},
    {"while_wend_and_until_skipped",
     "Dim n, s\nWhile n < 3\nn = n + 1\nIf n = 2 Then\nDo Until n > 100\nn = n + 1000\nLoop\nEnd If\nWend\n"
     "Do\ns = s + 1\nIf s >= 2 Then Exit Do\nWhile s < 0\ns = 0\nWend\nLoop Until s > 5\nout.Write n, s\n",
     true, true},
    {"missing_else_after_false_test", "Dim a\na = 1\nIf a = 2 Then\na = 3\nIf a Then\na = 4\nEnd If\na = 5\n", true, true},
    {"missing_end_if",
     "Dim a\na = 1\nIf a = 1 Then\na = 2\nElse\nIf a Then\na = 4\nElse\na = 0\nEnd If\na = 5\n", true, true},
    {"missing_next",
     "Dim i, j, a\nFor i = 1 To 3\nIf i = 1 Then Exit For\nIf a Then a = a\nFor j = 1 To 2\nNext\na = 1\n", true, true},
    {"missing_loop", "Dim a\nDo\nExit Do\nDo While a\nLoop\na = 1\nIf a Then a = 2\n", false, true},
    {"missing_end_select",
     "Dim a\na = 1\nSelect Case a\nCase 1\na = 2\nCase 2\na = 3\nIf a Then\na = 4\nEnd If\n", true, true},
    {"missing_case", "Dim a\na = 7\nSelect Case a\nCase 1\na = 2\nIf a Then a = 3\n", true, true},
    {"skipped_dump_and_names",
     "Dim a\na = 1\nIf a = 2 Then\n_DUMP_\nnever = 1\nout.Write \"no\"\nElse\n_DUMP_\nEnd If\nout.Write a\n", true, true},
    {"interrupt_entering_skipped_block",
     "Dim a\na = 1\nIf out.Stop = 1 Then\na = 2\nIf a Then a = 3\nElse\na = 4\nEnd If\nout.Write a\n", true},
    {"error_catch_skips",
     "Dim a\nOn Error Goto Catch\na = 1\nIf a = 1 Then\na = 2\nEnd If\nOn Error Catch\nout.Write \"caught\"\n"
     "On Error Goto 0\nOn Error Goto Catch\na = 1 / 0\nIf a Then\na = 5\nEnd If\nFor i = 1 To 3\nNext\nOn Error Catch\n"
     "out.Write \"caught\", a, Err.Number\nOn Error Goto 0\nout.Write a\n",
     true, true},
    {"skips_in_page_without_dim",
     "For i = 1 To 3\nIf i = 2 Then\ns = s & \"two\"\nElse\ns = s & i\nEnd If\nNext\nout.Write s\n", true, true},
    {"frames_reused_by_later_calls",
     "Function F(n, m)\nDim a(1), t\nt = t & n\na(0) = a(0) + n\nIf n > 0 Then F = F(n - 1) + a(0) Else F = TypeName(m)\n"
     "End Function\nDim i, s\nFor i = 1 To 3\ns = s & F(i, i) & F(i + 2) & \";\"\nNext\nout.Write s\n",
     true},
    {"terminate_as_frames_go",
     "Class C\nPublic k\nSub Class_Terminate()\nout.Write \"bye\" & k\nEnd Sub\nEnd Class\n"
     "Function Make(n)\nDim o\nSet o = New C\no.k = n\nWith New C\n.k = n * 10\nIf n = 2 Then Exit Function\nEnd With\nMake = n\n"
     "End Function\nDim i, s\nFor i = 1 To 3\ns = s + i\nout.Write Make(i)\nNext\nout.Write s\n",
     true},
    {"method_calls_resume_next",
     "Class K\nPublic n\nFunction Div(d)\nn = n + 1\nDiv = 10 / d\nEnd Function\nEnd Class\nDim k, x, i, t\n"
     "Set k = New K\nOn Error Resume Next\nFor i = 0 To 3\nx = k.Div(i Mod 2)\nt = t & Err.Number & \"/\" & x & \" \"\nErr.Clear\n"
     "x = k.Missing(i)\nt = t & Err.Number & \" \"\nErr.Clear\nNext\nout.Write t, k.n\n",
     false},
    {"method_recursion_overflow",
     "Class R\nFunction Down(n)\nDim a\na = n + 1\nDown = Me.Down(a)\nEnd Function\nEnd Class\nDim r, x\nSet r = New R\n"
     "x = r.Down(1)\n",
     false},
    {"failed_member_reads_resume_next",
     "Class K\nProperty Get P\nErr.Raise 1234, \"Mine\", \"custom\"\nEnd Property\nEnd Class\nDim k, o, x, n, i\n"
     "Set k = New K\nSet o = out\nn = 0\nFor i = 1 To 3\nn = n + i\nNext\nOn Error Resume Next\nx = k.P\nout.Write Err.Number, x\n"
     "Err.Clear\nx = \"a\" & o.Fail\nout.Write Err.Number, x\nErr.Clear\nDo While Not o.Fail\nn = n + 1\nLoop\n"
     "out.Write Err.Number, n\nErr.Clear\nDo\nn = n + 1\nLoop Until k.P\nout.Write Err.Number, n\nErr.Clear\n"
     "If Not k.P Then out.Write \"then\"\nx = k.P.Anything - 1\nout.Write Err.Number, x\nErr.Clear\n"
     "For i = 1 To o.Fail\nn = n + i\nNext\nout.Write Err.Number, n, i\n",
     false},
    {"failed_member_read_ends_run",
     "Dim o, x, i\nSet o = out\nx = 0\nFor i = 1 To 3\nx = x + i\nNext\nDo Until o.Fail\nx = x + 1\nLoop\nout.Write x\n", true},
    {"dump_in_method_mid_expression",
     "Class K\nFunction Twice(v)\nDim d\nd = v * 2\nWith Me\n_DUMP_\nEnd With\nTwice = d\nEnd Function\nEnd Class\n"
     "Dim k, x\nSet k = New K\nx = 1\nx = x + k.Twice(3) + 1\nout.Write x\n",
     false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FastPaths : public testing::TestWithParam<Case> {};

TEST_P(FastPaths, SameAsEntryByEntry) {
  const Case& c = GetParam();
  Outcome off = run(c.script, false);
  Outcome on = run(c.script, true);
  EXPECT_EQ(off.hr, on.hr);
  EXPECT_EQ(off.err, on.err);
  EXPECT_EQ(off.globals, on.globals);
  EXPECT_EQ(off.output, on.output);
  EXPECT_EQ(off.dump, on.dump);
  EXPECT_EQ(off.fused, 0u);
  EXPECT_EQ(off.skips, 0u);
  if (c.fuses) {
    EXPECT_GT(on.fused, 0u) << "no fast path was taken";
  }
  if (c.skips) {
    EXPECT_GT(on.skips, 0u) << "no skip jumped";
  }
  EXPECT_EQ(off.appends, 0u);
  if (c.appends) {
    EXPECT_GT(on.appends, 0u) << "nothing was appended in place";
  }
  EXPECT_EQ(off.reused, 0u);
  if (c.reuses) {
    EXPECT_GT(on.reused, 0u) << "no object was made in a kept shell";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FastPaths, testing::ValuesIn(kCorpus),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Generated pure integer functions (recursion that ends, locals, every
// operator, comparisons on either side, numbers near 2^53 and 2^63, division
// by zero, results left unassigned) must give exactly what their entries
// give. Each script is named by its seed, so a failure can be replayed.
// GCC 12 warns wrongly about string copies once the generator is inlined
// (clang has neither warning).
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// Joins pieces of a generated script.
std::string join(std::initializer_list<std::string> pieces) {
  std::string out;
  for (const auto& piece : pieces) out += piece;
  return out;
}

class NativeProgram {
 public:
  // As methods of a class, the functions also read and assign a member
  // (which may hold text), and the page calls them as members and in call
  // statements.
  NativeProgram(unsigned seed, bool methods) : m_random(seed), m_methods(methods) {}

  std::string script() {
    std::string text = m_methods ? "Class K\nPublic mm\n" : "";
    for (int f = 0; f < 3; ++f) text += function(f);
    std::string object;
    if (m_methods) {
      text += join({"End Class\nDim obj\nSet obj = New K\nobj.mm = ", pick(0, 7) ? literal() : "\"3\"", "\n"});
      object = "obj.";
    }
    text += "On Error Resume Next\nDim r0, r1, r2\n";
    for (int f = 0; f < 3; ++f) {
      std::string args = join({std::to_string(pick(0, 12)), ", ", literal()});
      text += join({"r", std::to_string(f), " = ", object, "F", std::to_string(f), "(", args, ")\nout.Write r",
                    std::to_string(f), ", Err.Number\nErr.Clear\n"});
      if (m_methods)
        text += join({"obj.F", std::to_string(f), " ", args, "\nout.Write obj.mm, Err.Number\nErr.Clear\n"});
    }
    return text;
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

  std::string literal() {
    static const char* kSpecial[] = {"0", "1", "2", "7", "9007199254740992", "9007199254740993", "4611686018427387904",
                                     "9223372036854775807"};
    if (pick(0, 5) == 0) return kSpecial[pick(0, 7)];
    return std::to_string(pick(0, 40));
  }

  // An operand of function `f` with parameters n and m and local t (once
  // assigned); calls go to a lower-numbered function or to `f` itself with n
  // made smaller.
  std::string operand(int f, int depth, bool calls) {
    switch (pick(0, calls && depth < 2 ? 4 : 2)) {
      case 0:
        return literal();
      case 1:
        return "n";
      case 2:
        if (m_methods && pick(0, 2) == 0) return "mm";
        return m_local && pick(0, 1) ? "t" : "m";
      default: {
        int callee = pick(0, f);
        return join({"F", std::to_string(callee), "(n - ", std::to_string(pick(1, 3)), ", ",
                     expression(f, depth + 1, false), ")"});
      }
    }
  }

  std::string expression(int f, int depth, bool calls) {
    static const char* kOperators[] = {" + ", " - ", " * ", " \\ ", " Mod "};
    std::string text = operand(f, depth, calls);
    for (int k = pick(0, 3); k > 0; --k) {
      text += kOperators[pick(0, 4)];
      text += operand(f, depth, calls);
    }
    return text;
  }

  std::string condition(int f) {
    static const char* kComparisons[] = {" < ", " > ", " <= ", " >= ", " <> ", " = "};
    std::string side = expression(f, 1, false);
    std::string comparison = kComparisons[pick(0, 5)];
    return pick(0, 1) ? join({side, comparison, literal()}) : join({literal(), comparison, side});
  }

  std::string function(int f) {
    std::string name = "F" + std::to_string(f);
    std::string text = join({"Function ", name, "(n, m)\nDim t\n"});
    // Now and then t is read before anything is assigned to it.
    m_local = pick(0, 9) == 0;
    if (pick(0, 3)) text += join({"t = ", expression(f, 1, false), "\n"});
    m_local = true;
    if (m_methods && pick(0, 2) == 0) text += join({"mm = ", expression(f, 1, false), "\n"});
    text += join({"If n < 1 Then\n", name, " = ", expression(f, 1, false), "\n"});
    int branches = pick(0, 2);
    for (int b = 0; b < branches; ++b)
      text += join({"ElseIf ", condition(f), " Then\n", name, " = ", expression(f, 0, true), "\n"});
    text += "Else\n";
    if (pick(0, 5)) text += join({name, " = ", expression(f, 0, true), "\n"});
    text += "End If\nEnd Function\n";
    return text;
  }

  std::mt19937 m_random;
  bool m_methods;
  bool m_local = false;
};

TEST(FastPathsGenerated, NativeFunctionsGiveWhatTheirEntriesGive) {
  uint64_t native = 0, native_methods = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    // Every fourth script is a class whose methods are called on an object.
    std::string script = NativeProgram(seed, seed % 4 == 0).script();
    SCOPED_TRACE(join({"seed ", std::to_string(seed), "\n", script}));
    Outcome off = run(script, false);
    Outcome on = run(script, true);
    EXPECT_EQ(off.hr, on.hr);
    EXPECT_EQ(off.err, on.err);
    EXPECT_EQ(off.globals, on.globals);
    EXPECT_EQ(off.output, on.output);
    native += on.native;
    if (seed % 4 == 0) native_methods += on.native;
    if (HasFailure()) break;
  }
  // Most of them run natively: otherwise the comparison shows nothing.
  EXPECT_GT(native, 300u);
  EXPECT_GT(native_methods, 50u) << "the methods ran natively " << native_methods << " times";
}

#pragma GCC diagnostic pop

// Outcomes the corpus relies on, so that "same" also means "right".
TEST(FastPathsOutcome, KnownResults) {
  struct Row {
    const char* name;
    const char* script;
    std::string output;
    bool fuses;
  } rows[] = {
      {"sum", "Dim s, i\nFor i = 1 To 1000\ns = s + i Mod 7\nNext\nout.Write s, i\n", "3003 1001", true},
      {"shared", "Dim a, b\na = \"x\"\nb = a\na = a & \"y\" & 1\nout.Write a, b\n", "xy1 x", true},
      {"self_is_not_fused", "Dim a\na = \"ab\"\na = a & a\nout.Write a\n", "abab", false},
      {"append_call_results",
       "Function G(n)\nG = \"<\" & n & \">\"\nEnd Function\nDim s\ns = \"a\"\ns = s & G(1)\ns = s & G(2) & G(3)\nout.Write s\n",
       "a<1><2><3>", false},
      {"wrap", "Dim x\nx = 9223372036854775807\nx = x + 1\nout.Write x\n", "-9223372036854775808", true},
      // Doubles and objects are left to the Automation functions.
      {"double_operand", "Dim d, s\nd = 0.5\ns = d + 2\nout.Write s\n", "2.5", false},
      {"object_operand",
       "On Error Resume Next\nDim x, s, c, a\na = Array(10, 20, 30, 40)\nFor i = 1 To 4\nx = 1 \\ 0\ns = s + Err\n"
       "If Err = 11 Then c = c + 1\nIf i < Err Then c = c + 10\nErr.Clear\nNext\nx = 1 \\ 0\nSelect Case Err\n"
       "Case 1\nc = 0\nCase 11\nc = c + 100\nEnd Select\nErr.Clear\nErr.Raise 2\n"
       "out.Write s, c, a(Err), -Err, Err Mod 2, Err * i\n",
       "44 144 30 -2 0 10", true},
      // A failed read abandons its statement; a failed loop condition leaves the loop.
      {"failed_reads",
       "Dim o, x, n, i\nSet o = out\nn = 0\nFor i = 1 To 3\nn = n + i\nNext\nOn Error Resume Next\nx = \"a\" & o.Fail\n"
       "out.Write Err.Number, x\nErr.Clear\nDo While Not o.Fail\nn = n + 1\nLoop\nout.Write Err.Number, n\n",
       "51 ,51 6", true},
  };
  FastPathsSetting on(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptRun r(std::wstring(row.script, row.script + std::strlen(row.script)));
    EXPECT_EQ(r.hr, S_OK) << r.description() << " line " << r.err().dwHelpContext;
    EXPECT_EQ(r.output(), row.output);
    EXPECT_EQ(r.proc->m_fusedSteps > 0, row.fuses);
  }
}

// Pure integer functions run as native code, and give it up exactly where
// they must: the outputs are the entries' own (the corpus compares both).
TEST(FastPathsOutcome, NativeFunctions) {
  const char* kFib = "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n";
  struct Row {
    const char* name;
    std::string script;
    std::string output;
    bool native;
  } rows[] = {
      {"fibonacci", std::string(kFib) + "out.Write Fib(20), Fib(1)\n", "6765 1", true},
      {"text_argument", std::string(kFib) + "out.Write Fib(\"10\")\n", "55", false},
      {"double_argument", std::string(kFib) + "out.Write Fib(10.0)\n", "55", false},
      {"deeper_than_native", "Function D(n)\nIf n = 0 Then\nD = 0\nElse\nD = D(n - 1) + 1\nEnd If\nEnd Function\nout.Write D(150)\n",
       "150", true},
      {"writes_a_parameter", "Function P(n)\nn = n + 1\nP = n\nEnd Function\nDim v\nv = 1\nout.Write P(v), v\n", "2 2", false},
      {"reads_a_global", "Dim g\ng = 5\nFunction R(n)\nR = n + g\nEnd Function\nout.Write R(1)\n", "6", false},
      {"calls_a_builtin", "Function B(n)\nB = Abs(n)\nEnd Function\nout.Write B(-3)\n", "3", false},
      {"method_on_members",
       "Class C\nPublic n\nSub Add(k)\nn = n + k\nEnd Sub\nEnd Class\nSet c = New C\nc.n = 0\n"
       "For i = 1 To 10\nc.Add i\nNext\nout.Write c.n\n",
       "55", true},
      {"byval_never_assigned", "Function Sq(ByVal n)\nSq = n * n\nEnd Function\nDim v\nv = 6\nout.Write Sq(v), v\n", "36 6",
       true},
      {"byval_assigned", "Function G(ByVal n)\nn = n + 1\nG = n\nEnd Function\nDim v\nv = 1\nout.Write G(v), v\n", "2 1",
       false},
      {"method_on_text_member", "Class C\nPublic n\nSub Add(k)\nn = n + k\nEnd Sub\nEnd Class\nSet c = New C\nc.n = \"4\"\nc.Add 1\nout.Write c.n\n",
       "5", false},
  };
  FastPathsSetting on(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptRun r(std::wstring(row.script.begin(), row.script.end()));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.output(), row.output);
    EXPECT_EQ(r.proc->m_nativeCalls > 0, row.native);
  }
}

}  // namespace
