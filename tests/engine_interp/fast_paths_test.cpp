// The interpreter's fast paths change speed only: generated scripts run once
// with them off and once on and must leave the same, and known results pin
// what "same" must also be. The corpus of hand-written scripts compared the
// same way is tests/scripts/processor/fast_paths.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine_interp/fast_paths_compare.h"

namespace {

using interp_test::FastPathsSetting;
using interp_test::run_with_fast_paths;
using interp_test::ScriptRun;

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

// Runs a generated script with fast paths off and on and expects the same
// result, Err, globals and output (and `_DUMP_` text when asked); gives the
// fast run, whose counters tell which paths it took.
interp_test::FastPathsOutcome run_both_ways(const std::string& script, bool with_dump) {
  std::wstring text(script.begin(), script.end());
  interp_test::FastPathsOutcome off = run_with_fast_paths(text, false);
  interp_test::FastPathsOutcome on = run_with_fast_paths(text, true);
  EXPECT_EQ(off.hr, on.hr);
  EXPECT_EQ(off.err, on.err);
  EXPECT_EQ(off.globals, on.globals);
  EXPECT_EQ(off.output, on.output);
  if (with_dump) {
    EXPECT_EQ(off.dump, on.dump);
  }
  return on;
}

// A Function of one text chain, called by the frameless tests.
const std::string kTag = "Function Tag(s)\nTag = \"<b>\" & s & \"</b>\"\nEnd Function\n";

// A row of the fast-path outcome tables: a script, what it writes (null:
// whatever both ways wrote) and whether the fast path under test ran.
struct OutcomeRow {
  const char* name;
  std::string script;
  const char* output;
  bool taken = false;
};

// Each row run both ways, then once with the fast paths on: it succeeds with
// its output, and the fast-path counter `counted` (none: null) moved or not
// as the row's `taken` says.
template <std::size_t N>
void run_rows(const OutcomeRow (&rows)[N], uint64_t RunState::*counted) {
  for (const OutcomeRow& row : rows) {
    SCOPED_TRACE(row.name);
    run_both_ways(row.script, true);
    FastPathsSetting on(true);
    ScriptRun r(std::wstring(row.script.begin(), row.script.end()));
    EXPECT_EQ(r.hr, S_OK);
    if (row.output) {
      EXPECT_EQ(r.output(), row.output);
    }
    if (counted) {
      EXPECT_EQ(r.proc->m_run.*counted > 0, row.taken);
    }
  }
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
    static const char* kSpecial[] = {
        "0", "1", "2", "7", "9007199254740992", "9007199254740993", "4611686018427387904", "9223372036854775807"};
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
    interp_test::FastPathsOutcome on = run_both_ways(script, false);
    native += on.native;
    if (seed % 4 == 0) native_methods += on.native;
    if (HasFailure()) break;
  }
  // Most of them run natively: otherwise the comparison shows nothing.
  EXPECT_GT(native, 300u);
  EXPECT_GT(native_methods, 50u) << "the methods ran natively " << native_methods << " times";
}

// Generated assignments, member puts and If tests of mixed expressions
// (numbers, doubles, texts that read as numbers or not, Empty, Null,
// Booleans; every operator; pure built-ins, nested) must leave exactly what
// their entries leave: values, types, Err after each statement, the status,
// and the layer's reports of cases it does not handle (in the captured
// output). Each script is named by its seed, so a failure can be replayed.
// With `calls`, operands also call members of the test item (by name, by
// default, chained, one that fails, one that writes its by-reference
// argument) and script Functions, and statements write through it.
class ExpressionProgram {
public:
  explicit ExpressionProgram(unsigned seed, bool calls = false) : m_random(seed), m_calls(calls) {}

  std::string script() {
    std::string text =
        "Class Box\nPublic v\nEnd Class\nDim a, b, c, d, e, n, t, u, r, o, p\nSet o = New Box\nSet p = out\n"
        "a = 7\nb = 2.5\nc = \"12\"\nd = \"x<y\"\nn = Null\nt = True\nu = -3\nOn Error Resume Next\n";
    // Script Functions the expressions call among the members: the words run them.
    if (m_calls) text = "Function G(v)\nG = v & \"g\"\nEnd Function\nFunction H()\nH = 4\nEnd Function\n" + text;
    // p.Value gives an object whose default value changes each time it is
    // asked (and fails now and then): a value asked twice, or not at all,
    // shows in every later one.
    if (m_calls)
      text +=
          "Class Varying\nPublic n\nPublic Default Property Get V\nn = n + 1\nSelect Case n Mod 6\n"
          "Case 0\nV = \"7\"\nCase 1\nV = 2.5\nCase 2\nV = Null\nCase 3\nV = \"ab\"\nCase 4\nErr.Raise 5\n"
          "Case 5\nV = n\nEnd Select\nEnd Property\nEnd Class\nSet p.Value = New Varying\n";
    for (int k = 0; k < 10; ++k) {
      if (m_calls && pick(0, 3) == 0) {
        text += join({"out.Write ", expression(0), "\nout.Write Err.Number\nErr.Clear\n"});
        continue;
      }
      switch (pick(0, 3)) {
        case 0:
          text += join({"o.v = ", expression(0), "\nout.Write Err.Number, TypeName(o.v), o.v\n"});
          break;
        case 1:
          text += join({"If IsNull(", expression(1), ") Xor IsNumeric(", expression(1),
                        ") Then out.Write \"y\" Else out.Write \"n\"\nout.Write Err.Number\n"});
          break;
        default:
          text += join({"r = ", expression(0), "\nout.Write Err.Number, TypeName(r), r\n"});
          break;
      }
      text += "Err.Clear\n";
    }
    return text;
  }

private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

  std::string operand(int depth) {
    static const char* kOperands[] = {"a", "b", "c",   "d",     "e",      "n",    "t",    "u",   "r",
                                      "0", "3", "1.5", "\"7\"", "\"ab\"", "True", "\"\"", "vbLf"};
    static const char* kCalls[] = {"Len(",  "UCase(", "CStr(", "Abs(", "Round(", "CLng(",   "IsNull(",
                                   "Trim(", "LCase(", "Int(",  "Sgn(", "Hex(",   "IsEmpty("};
    static const char* kMembers[] = {"out.Item(", "out(", "p.Item(", "p.Self().Item(", "p.Bump(", "p("};
    if (m_calls && pick(0, 4) == 0) {
      switch (pick(0, 7)) {
        case 0:
          return "p.Count";
        case 7:
          return pick(0, 1) ? "H()" : join({"G(", expression(depth + 1), ")"});
        case 1:
          return pick(0, 3) ? "p.Self.Count" : "p.Fail()";
        case 2:
          return pick(0, 1) ? "p.Value" : "out.None()";
        default: {
          const char* member = kMembers[pick(0, 5)];
          // Bump takes a variable, by reference.
          std::string argument = std::string(member) == "p.Bump(" ? kOperands[pick(0, 8)] : expression(depth + 1);
          return join({member, argument, ")"});
        }
      }
    }
    int kind = pick(0, depth < 2 ? 11 : 7);
    if (kind <= 7) return kOperands[pick(0, 16)];
    if (kind == 8) return join({pick(0, 1) ? "-" : "Not ", kOperands[pick(0, 16)]});
    if (kind == 9) return join({"(", expression(depth + 1), ")"});
    if (kind == 10) return join({kCalls[pick(0, 12)], expression(depth + 1), ")"});
    switch (pick(0, 3)) {
      case 0:
        return join({"Mid(", expression(depth + 1), ", ", std::to_string(pick(0, 3)), ")"});
      case 1:
        return join({"FormatNumber(", expression(depth + 1), ", ", std::to_string(pick(0, 2)), ")"});
      case 2:
        return join({"Replace(", expression(depth + 1), ", \"1\", ", operand(depth + 1), ")"});
      default:
        return join({"InStr(", expression(depth + 1), ", ", operand(depth + 1), ")"});
    }
  }

  std::string expression(int depth) {
    // Mostly the operators pages use; now and then any other.
    static const char* kCommon[] = {" & ", " & ", " & ", " + ", " - ", " * ", " / ", " = ", " < "};
    static const char* kOther[] = {" \\ ", " Mod ", " ^ ", " <> ", " >= ", " And ", " Or ", " Xor "};
    std::string text = operand(depth);
    for (int k = pick(0, depth < 2 ? 3 : 1); k > 0; --k) {
      text += pick(0, 3) ? kCommon[pick(0, 8)] : kOther[pick(0, 7)];
      text += operand(depth);
    }
    return text;
  }

  std::mt19937 m_random;
  bool m_calls;
};

TEST(FastPathsGenerated, ComputedExpressionsGiveWhatTheirEntriesGive) {
  uint64_t fused = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::string script = ExpressionProgram(seed).script();
    SCOPED_TRACE(join({"seed ", std::to_string(seed), "\n", script}));
    interp_test::FastPathsOutcome on = run_both_ways(script, true);
    fused += on.fused;
    if (HasFailure()) break;
  }
  // Most statements are computed in one step: otherwise the comparison shows nothing.
  EXPECT_GT(fused, 600u);
}

// The same expressions calling another object's members, and written through
// it by call statements: values, Err, output, the stack script sees and the
// layer's reports stay the entries' whatever fails after a call.
TEST(FastPathsGenerated, MemberCallsInExpressionsGiveWhatTheirEntriesGive) {
  uint64_t members = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::string script = ExpressionProgram(seed, true).script();
    SCOPED_TRACE(join({"seed ", std::to_string(seed), "\n", script}));
    interp_test::FastPathsOutcome on = run_both_ways(script, true);
    members += on.members;
    if (HasFailure()) break;
  }
  // Most calls are made inside a computed step: otherwise the comparison shows nothing.
  EXPECT_GT(members, 300u);
}

#pragma GCC diagnostic pop

// "X.Member a, b" of variables and literals on another library's object,
// a named item or a variable holding it: called on the values at once, with
// a variable by its reference (written back through it), a literal as a
// copy the member may keep or replace; a failing call leaves its error.
TEST(FastPathsCalls, OtherObjectsMembersCalledOnTheValues) {
  const std::wstring script = interp_test::wide(
      "Dim s, n, k, o\ns = \"a\" : n = 2 : k = 5\nSet o = out\n"
      "out.Write s, n\nout.Write \"lit\", 3.5, s\nout.Bump k\no.Bump k\nout.Swap s\nout.Keep \"held\"\n"
      "o.Write s, k\nOn Error Resume Next\nout.Fail s\nn = Err.Number\nErr.Clear\nout.Bump s\n"
      "out.Write n, Err.Number, s, k\n");
  const auto on = interp_test::expect_same_both_ways(script, "a 2,lit 3.5 a,a 7,51 13 a 7");
  // The named item's calls of variables (the variable's object here asks
  // its ids each time: the words call it).
  EXPECT_GE(on.members, 5u);
}

// A call in a loop body that runs script adding variables: the rounds find
// the body's variables again, fast paths on as off.
TEST(FastPathsCalls, ScriptRunByTheCallAddsVariables) {
  const std::wstring script = interp_test::wide(
      "Dim i, n, t\nFunction F()\n ExecuteGlobal \"Dim v\" & n & \" : v\" & n & \" = \" & n\n F = n\nEnd Function\n"
      "For i = 1 To 40\n n = n + 1\n out.Run \"F\"\n t = t + n\nNext\nout.Write n, t, v40 + v1\n");
  interp_test::expect_same_both_ways(script, "40 820 41");
}

// Outcomes the corpus relies on, so that "same" also means "right". A row
// that fuses nothing writes its result by `Call`, which the words make.
TEST(FastPathsOutcome, KnownResults) {
  struct Row {
    const char* name;
    const char* script;
    std::string output;
    bool fuses;
  } rows[] = {
      {"sum", "Dim s, i\nFor i = 1 To 1000\ns = s + i Mod 7\nNext\nout.Write s, i\n", "3003 1001", true},
      {"shared", "Dim a, b\na = \"x\"\nb = a\na = a & \"y\" & 1\nout.Write a, b\n", "xy1 x", true},
      // The target as its own operand is left to the general expression step.
      {"self_append", "Dim a\na = \"ab\"\na = a & a\nout.Write a\n", "abab", true},
      // G's body is a computed expression; the appends of its results are not fused.
      {"append_call_results",
       "Function G(n)\nG = \"<\" & n & \">\"\nEnd Function\nDim s\ns = \"a\"\ns = s & G(1)\ns = s & G(2) & G(3)\nout.Write s\n",
       "a<1><2><3>", true},
      // Built-in constants are folded in when the page is linked, after the
      // statement was fused: they still count as literals.
      {"append_builtin_constants", "Dim s\ns = \"a\"\ns = s & \"b\" & vbTab & 2 & vbLf\nout.Write Len(s)\n", "5",
       true},
      {"past_the_top", "Dim x\nx = 9223372036854775807\nx = x + 1\nout.Write x\n", "9.22337203685478E+18", true},
      // Doubles are added by the Automation function, inside the fused step.
      {"double_operand", "Dim d, s\nd = 0.5\ns = d + 2\nout.Write s\n", "2.5", true},
      {"computed_text",
       "Dim s, p\np = 2.5\ns = \"<li>\" & UCase(\"a\") & FormatNumber(p * 3, 2) & \"</li>\"\nout.Write s\n",
       "<li>A7.50</li>", true},
      // An object among the operands: its default value runs code, so the words read it.
      // (An empty Class_Initialize keeps "Set o = New C" to the entries too.)
      {"object_default_value",
       "Class C\nPublic x\nSub Class_Initialize\nEnd Sub\nPublic Default Property Get V\nV = Me.x\nEnd Property\nEnd Class\nDim o, s\n"
       "Set o = New C\no.x = UBound(Array(0, 1, 2, 3, 4, 5))\ns = \"v\" & o & Len(o)\nCall out.Write(s)\n",
       "v51", false},
      // A public variable of a script object is put in one step; a Property Let runs its code.
      {"member_put", "Class C\nPublic n\nEnd Class\nDim o\nSet o = New C\no.n = \"a\" & 1\nout.Write o.n\n", "a1",
       true},
      {"property_let_put",
       "Class C\nPrivate m\nSub Class_Initialize\nEnd Sub\nPublic Property Let N(v)\nm = UBound(Array(v, v))\nEnd Property\n"
       "Public Property Get N\nN = m\nEnd Property\nEnd Class\nDim o\nSet o = New C\no.N = \"a\" & 1\nout.Write o.N, 0\n",
       "1 0", false},
      // An If on a computed Boolean is one step; a number as the condition is the If's to convert.
      {"computed_test",
       "Dim d\nd = UBound(Array(0, 1, 2))\nIf d / 4 < 1 And Len(\"ab\") = 2 Then out.Write \"yes\"\n", "yes", true},
      // A whole number decides a condition at once (`If flags And 4 Then`).
      {"number_as_test", "Dim d\nd = UBound(Array(1, 2))\nIf d Then out.Write \"yes\"\n", "yes", true},
      // A user function named like a built-in is never called from a fused step.
      {"shadowed_builtin",
       "Function Len(t)\nLen = UBound(Array(t, t))\nEnd Function\nDim s\ns = \"a\" & Len(\"abc\")\nCall out.Write(s)\n",
       "a1", false},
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
    EXPECT_EQ(r.proc->m_run.m_fusedSteps > 0, row.fuses);
  }
}

// Not inside computed expressions: Booleans as variables, literals,
// comparisons, by-reference arguments and loop tests, and the operands it
// refuses, give what the entries give, and the right value.
TEST(FastPathsOutcome, NotOfEachOperand) {
  struct Row {
    const char* name;
    const char* script;
    const char* output;
  } rows[] = {
      {"boolean_variable", "Dim t, r\nt = True\nr = Not t\nout.Write r, TypeName(r), Not r\n", "False Boolean True"},
      {"literal_and_twice", "Dim r\nr = Not False And Not Not True\nout.Write r\n", "True"},
      {"comparison", "Dim a, r\na = 3\nr = Not a > 2 Or Not (a = 4)\nout.Write r\n", "True"},
      {"by_reference_argument",
       "Function F(ByRef b)\nF = (Not b) & \"!\"\nEnd Function\nDim t\nt = False\nout.Write F(t), t\n",
       "True! False"},
      {"loop_test", "Dim done, n\ndone = False\nDo While Not done\nn = n + 1\ndone = n >= 3\nLoop\nout.Write n\n",
       "3"},
      {"null", "Dim n, r\nn = Null\nr = Not n\nout.Write TypeName(r)\n", "Null"},
      {"number", "Dim r\nr = Not CByte(5)\nout.Write r, TypeName(r), Not 5\n", "250 Byte -6"},
      {"refused_operands",
       "On Error Resume Next\nDim r, e\nr = \"x\"\nr = Not \"abc\"\ne = Err.Number\nErr.Clear\nr = Not \"True\"\n"
       "out.Write e, Err.Number, TypeName(r)\n",
       nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    interp_test::FastPathsOutcome on = run_both_ways(row.script, true);
    EXPECT_GT(on.fused, 0u);
    if (row.output) {
      EXPECT_EQ(on.output, row.output);
    }
  }
}

// Pure integer functions run as native code, and give it up exactly where
// they must: the outputs are the entries' own (the corpus compares both).
TEST(FastPathsOutcome, NativeFunctions) {
  const char* kFib =
      "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\n";
  struct Row {
    const char* name;
    std::string script;
    std::string output;
    bool native;
  } rows[] = {
      {"fibonacci", std::string(kFib) + "out.Write Fib(20), Fib(1)\n", "6765 1", true},
      {"text_argument", std::string(kFib) + "out.Write Fib(\"10\")\n", "55", false},
      {"double_argument", std::string(kFib) + "out.Write Fib(10.0)\n", "55", false},
      {"deeper_than_native",
       "Function D(n)\nIf n = 0 Then\nD = 0\nElse\nD = D(n - 1) + 1\nEnd If\nEnd Function\nout.Write D(150)\n",
       "150", true},
      {"writes_a_parameter", "Function P(n)\nn = n + 1\nP = n\nEnd Function\nDim v\nv = 1\nout.Write P(v), v\n",
       "2 2", false},
      {"reads_a_global", "Dim g\ng = 5\nFunction R(n)\nR = n + g\nEnd Function\nout.Write R(1)\n", "6", true},
      {"writes_a_global", "Dim t\nt = 1\nFunction W(n)\nt = t + n\nW = t\nEnd Function\nout.Write W(2), W(3), t\n",
       "3 6 6", true},
      {"global_by_reference_it_writes",
       "Dim t\nt = 1\nFunction W(n)\nt = t + 10\nW = n\nEnd Function\nout.Write W(t), t\n", "11 11", false},
      {"global_holds_text", "Dim t\nt = \"4\"\nFunction W(n)\nt = t + n\nW = t\nEnd Function\nout.Write W(1)\n", "5",
       false},
      {"fails_after_writing_a_global",
       "Dim t\nt = 1\nFunction W(n)\nt = t + 1\nW = n \\ 0\nEnd Function\nOn Error Resume Next\nx = W(5)\n"
       "out.Write t, Err.Number\n",
       "2 11", false},
      {"calls_a_builtin", "Function B(n)\nB = Abs(n)\nEnd Function\nout.Write B(-3)\n", "3", false},
      {"call_statement_in_a_loop",
       "Dim t\nFunction A(k)\nt = t + k\nA = t\nEnd Function\nt = 0\nFor i = 1 To 5\nx = A(i)\nNext\nout.Write x, t\n",
       "15 15", true},
      {"whole_again_after_a_fraction",
       "Dim t\nFunction A(k)\nt = t + k\nA = t\nEnd Function\nt = 0.5\nx = A(1)\nt = 0\nFor i = 1 To 100\n"
       "x = A(1)\nNext\nout.Write x\n",
       "100", true},
      {"method_on_members",
       "Class C\nPublic n\nSub Add(k)\nn = n + k\nEnd Sub\nEnd Class\nSet c = New C\nc.n = 0\n"
       "For i = 1 To 10\nc.Add i\nNext\nout.Write c.n\n",
       "55", true},
      {"byval_never_assigned", "Function Sq(ByVal n)\nSq = n * n\nEnd Function\nDim v\nv = 6\nout.Write Sq(v), v\n",
       "36 6", true},
      {"byval_assigned", "Function G(ByVal n)\nn = n + 1\nG = n\nEnd Function\nDim v\nv = 1\nout.Write G(v), v\n",
       "2 1", false},
      {"method_on_text_member",
       "Class C\nPublic n\nSub Add(k)\nn = n + k\nEnd Sub\nEnd Class\nSet c = New C\nc.n = \"4\"\nc.Add 1\nout.Write c.n\n",
       "5", false},
  };
  FastPathsSetting on(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptRun r(std::wstring(row.script.begin(), row.script.end()));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.output(), row.output);
    EXPECT_EQ(r.proc->m_run.m_nativeCalls > 0, row.native);
  }
}

// Functions of one computed result are computed inside the caller's
// expression without an activation, and left to the entries wherever the
// entries would do anything else: the outcome is the entries' either way.
TEST(FastPathsOutcome, FramelessFunctionCalls) {
  const std::string kTax = "Function AddTax(p, r)\nAddTax = p * (1 + r)\nEnd Function\n";
  const OutcomeRow rows[] = {
      {"doubles_in_a_loop", kTax + "Dim t, i\nFor i = 1 To 4\nt = t + AddTax(i * 2, 0.5)\nNext\nout.Write t\n", "30",
       true},
      {"narrow_and_huge_whole_numbers",
       "Function W(a, b)\nW = a * b - 1\nEnd Function\nDim x, y, z\nx = W(CInt(300), CLng(300)) + 0\n"
       "y = W(4611686018427387904, 2) + 0\nz = W(-0.5, 0) + 1\nout.Write TypeName(x), x, TypeName(y), y, z\n",
       "Long 89999 Double 9.22337203685478E+18 0", true},
      {"text_argument", kTag + "Dim s\ns = Tag(\"x\")\nout.Write s\n", "<b>x</b>", true},
      {"nested", kTag + "Dim s\ns = Tag(Tag(1) & 2)\nout.Write s\n", "<b><b>1</b>2</b>", true},
      {"whole_numbers",
       "Function Twice(n)\nTwice = n * 2\nEnd Function\nDim x\nx = Twice(3) + Twice(4)\nout.Write x\n", "14", true},
      {"result_is_the_parameter",
       "Function Id(v)\nId = v\nEnd Function\nDim a, b\na = \"t\"\nb = Id(a) & Id(1)\na = \"u\"\nout.Write b, a\n",
       "t1 u", true},
      {"reads_a_global_given_by_reference",
       "Dim g, x\ng = 2\nFunction S(n)\nS = n * g\nEnd Function\nx = S(g) + 1\nout.Write x\n", "5", true},
      {"null_and_empty", kTag + "Dim e, n, x, y\nn = Null\nx = Tag(n)\ny = Tag(e)\nout.Write x, y\n",
       "<b></b> <b></b>", true},
      {"type_mismatch_in_the_body",
       kTax + "On Error Resume Next\nDim t\nt = AddTax(\"a\", 1)\nout.Write Err.Number, TypeName(t)\n", "13 Empty",
       false},
      {"overflow_in_the_body",
       kTax + "On Error Resume Next\nDim t\nt = 5\nt = AddTax(1E+308, 1)\nout.Write Err.Number, t\n", "6 5", false},
      {"status_of_a_resumed_error_stays",
       kTag + "On Error Resume Next\nDim x, y\nx = 1 / 0\ny = Tag(\"a\")\nout.Write Err.Number, y\n", "11 <b>a</b>",
       true},
      {"object_argument",
       "Class B\nPublic Default Property Get V\nV = \"d\"\nEnd Property\nEnd Class\n" + kTag +
           "Dim o, s\nSet o = New B\ns = Tag(o)\nout.Write s\n",
       "<b>d</b>", false},
      // Null does not pass through arithmetic: the keyword given fails in
      // the body as a variable holding Null does, and the target keeps its value.
      {"null_variable_in_arithmetic",
       kTax +
           "On Error Resume Next\nDim t, n\nt = 5\nn = Null\nt = t + AddTax(n, 1)\nout.Write Err.Number, TypeName(t)\n",
       "0 Null", true},
      {"null_keyword_in_arithmetic",
       kTax + "On Error Resume Next\nDim t\nt = 5\nt = t + AddTax(Null, 1)\nout.Write Err.Number, TypeName(t)\n",
       "0 Null", true},
      {"too_few_arguments", kTax + "On Error Resume Next\nDim t\nt = AddTax(1)\nout.Write Err.Number\n", "13",
       false},
      {"body_of_two_statements",
       "Function Two(p)\nDim q\nq = p + 1\nTwo = q\nEnd Function\nDim x\nx = Two(1) * 2\nout.Write x\n", "4", false},
      {"reads_its_own_result",
       "Function R(p)\nR = R & p\nEnd Function\nDim x\nx = R(\"a\") & R(\"b\")\nout.Write x\n", "ab", false},
  };
  run_rows(rows, &RunState::m_framelessCalls);
}

// Statements of numbers and calls of one-statement Functions of numbers
// run on flat steps; any value, result or call those steps do not take as
// the computed steps would is declined whole, and the outcome is the
// entries' either way (Err, globals and their types, output, the dump).
TEST(FastPathsOutcome, NumberStatements) {
  const std::string kTax = "Function AddTax(p, r)\nAddTax = p * (1 + r)\nEnd Function\n";
  const std::string kTwice = "Function Twice(n)\nTwice = n * 2\nEnd Function\n";
  const std::string kId = "Function Id(v)\nId = v\nEnd Function\n";
  const std::string kResume = "On Error Resume Next\nDim x\nx = 7\n";
  const OutcomeRow rows[] = {
      {"doubles_in_a_loop",
       kTax + "Dim t, i\nt = 0\nFor i = 1 To 4\nt = t + AddTax(i * 0.5, 0.2)\nNext\nout.Write TypeName(t), t\n",
       "Double 6", true},
      {"empty_first_round_then_doubles",
       kTax + "Dim t, i\nFor i = 1 To 3\nt = t + AddTax(i, 0.5)\nNext\nout.Write TypeName(t), t\n", "Double 9",
       true},
      {"whole_numbers_stay_whole",
       kTwice +
           "Dim x, y\nx = Twice(3) + Twice(4)\ny = Twice(7) Mod 4 - Twice(9) \\ 5\nout.Write TypeName(x), x, y\n",
       "Integer 14 -1", true},
      {"nested_calls", kTax + "Dim x\nx = AddTax(AddTax(1, 0.5), 0.5) - 0.25\nout.Write x\n", "2", true},
      {"narrow_beside_a_double",
       kTax + "Dim a, b, x\na = CInt(10)\nb = CLng(1)\nx = AddTax(a, 0.5) + b\nout.Write TypeName(x), x\n",
       "Double 16", true},
      {"narrow_result_passed_through",
       kId + "Dim a, b, x, y\na = CInt(3)\nb = CByte(4)\nx = Id(a)\ny = Id(b) * 0.5\nout.Write TypeName(x), x, y\n",
       "Integer 3 2", true},
      {"target_held_text", kTwice + "Dim x\nx = \"abc\"\nx = Twice(2) + 1\nout.Write TypeName(x), x\n", "Integer 5",
       true},
      {"target_by_reference", kTwice + "Sub S(ByRef v)\nv = Twice(v) + 1\nEnd Sub\nDim g\ng = 2\nS g\nout.Write g\n",
       "5", true},
      {"status_of_a_resumed_error_stays",
       kTwice + kResume + "x = 1 / 0\nx = Twice(2) + 1\nout.Write Err.Number, x\n", "11 5", true},
      // Declined: the computed steps convert, promote or fail.
      {"narrow_pair",
       "Function W(a, b)\nW = a * b - 1\nEnd Function\nDim a, b, x\na = CInt(300)\nb = CLng(300)\nx = W(a, b) + 0\n"
       "out.Write TypeName(x), x\n",
       "Long 89999", false},
      {"long_beside_whole", kTwice + "Dim a, x\na = CLng(5)\nx = Twice(a) + 1\nout.Write TypeName(x), x\n",
       "Integer 11", false},
      // CCur gives a Double, which the fast path takes like any other.
      {"currency_is_a_double",
       kTwice + "Dim c, x\nc = CCur(10.00005)\nx = Twice(c) + 1\nout.Write TypeName(c), TypeName(x), x\n",
       "Double Double 21", true},
      // The layer does not take dates in arithmetic yet: the statement fails
      // alike both ways, which is all this row pins.
      {"date", kTwice + kResume + "Dim d\nd = Now\nx = d + Twice(1)\nout.Write TypeName(x), Err.Number\n", nullptr,
       false},
      {"boolean", kTax + "Dim x\nx = AddTax(True, 1) + 0\nout.Write TypeName(x), x\n", "Integer -2", false},
      {"text_of_a_number", kTax + "Dim x\nx = AddTax(\"3\", 1) + 0\nout.Write TypeName(x), x\n", "Double 6", false},
      {"null_argument", kTax + kResume + "x = AddTax(Null, 1) + 1\nout.Write Err.Number, TypeName(x)\n", "0 Null",
       false},
      {"empty_argument", kTwice + "Dim e, x\nx = Twice(e) + 1\nout.Write TypeName(x), x\n", "Integer 1", false},
      {"object_argument",
       "Class B\nPublic Default Property Get V\nV = 4\nEnd Property\nEnd Class\n" + kTwice +
           "Dim o, x\nSet o = New B\nx = Twice(o) + 1\nout.Write x\n",
       "9", false},
      {"whole_overflow_promotes", kTwice + "Dim x\nx = Twice(4611686018427387904) + 0\nout.Write TypeName(x), x\n",
       "Double 9.22337203685478E+18", false},
      {"double_overflow_resumed", kTax + kResume + "x = AddTax(1E+308, 1) + 1\nout.Write Err.Number, x\n", "6 7",
       false},
      {"division_by_zero_resumed", kTwice + kResume + "x = Twice(3) \\ 0\nout.Write Err.Number, x\n", "11 7", false},
      {"reads_a_page_variable",
       "Dim g, x\ng = 2\nFunction S(n)\nS = n * g\nEnd Function\nx = S(3) + 1\nout.Write x\n", "7", false},
      {"assigns_its_parameter",
       "Function Q(a)\na = a * 2\nEnd Function\nDim v, x\nv = 3\nx = Q(v) + 1\nout.Write x, v\n", "1 6", false},
      {"two_statements",
       "Function Two(p)\nDim q\nq = p + 1\nTwo = q * 2\nEnd Function\nDim x\nx = Two(1) + 1\nout.Write x\n", "5",
       false},
      {"too_few_arguments", kTax + kResume + "x = AddTax(1) + 1\nout.Write Err.Number, x\n", "13 7", false},
  };
  run_rows(rows, &RunState::m_numberStatements);
}

// A Function whose body is only "&" of texts and its parameters makes its
// text in one piece; any argument that is not a text, a whole number or
// Empty goes the steps' way, and the outcome is the entries' either way.
TEST(FastPathsOutcome, FramelessTextJoins) {
  const std::string kPair = "Function Pair(a, b)\nPair = (a & \"=\") & (b & \";\")\nEnd Function\n";
  const OutcomeRow rows[] = {
      {"texts_in_a_loop", kTag + "Dim s, i\nFor i = 1 To 3\ns = s & Tag(i & \"\")\nNext\nout.Write s\n",
       "<b>1</b><b>2</b><b>3</b>"},
      {"grouped_parameters", kPair + "Dim s, k\nk = \"a\"\ns = Pair(k, \"b\") & Pair(\"\", k)\nout.Write s\n",
       "a=b;=a;"},
      {"empty_parameters", kPair + "Dim s, e\ns = Pair(e, e)\nout.Write TypeName(s), Len(s)\n", "String 2"},
      {"number_argument", kTag + "Dim s\ns = Tag(2.5)\nout.Write s\n", "<b>2.5</b>"},
      {"null_everywhere",
       "Function J(a, b)\nJ = a & b\nEnd Function\nDim s, n\nn = Null\ns = J(n, n)\nout.Write TypeName(s)\n",
       "Null"},
      {"null_on_both_sides", kPair + "Dim s, n\nn = Null\ns = Pair(n, n)\nout.Write s\n", "=;"},
      {"long_text", kTag + "Dim s, t\nt = String(300, \"y\")\ns = Tag(t)\nout.Write Len(s), Mid(s, 4, 2)\n",
       "307 yy"},
      {"boolean_argument", kTag + "Dim s\ns = Tag(True)\nout.Write s\n", "<b>True</b>"},
      {"whole_numbers_of_every_width",
       kPair + "Dim s\ns = Pair(CByte(255), CInt(-32768)) & Pair(CLng(-7), 9223372036854775807)\nout.Write s\n",
       "255=-32768;-7=9223372036854775807;"},
      {"counter_argument", kTag + "Dim s, i\nFor i = -2 To 0\ns = s & Tag(i)\nNext\nout.Write s\n",
       "<b>-2</b><b>-1</b><b>0</b>"},
      {"argument_changed_between_calls",
       kTag + "Dim s, v\nv = \"p\"\ns = Tag(v)\nv = \"q\"\ns = s & Tag(v)\nout.Write s\n", "<b>p</b><b>q</b>"},
  };
  run_rows(rows, nullptr);
}

// `X = o.M()`, M a method of one computed text: called from the site's
// member hint and class, or left to the steps wherever they would do
// anything else (another class at the same site, Nothing, a value that is
// no object, a method that is not one statement, an error inside it).
TEST(FastPathsOutcome, GetterStatements) {
  const std::string kItem =
      "Class Item\nPublic Name\nPublic Function Html()\nHtml = \"<b>\" & Name & \"</b>\"\nEnd Function\nEnd Class\n";
  const std::string kLoop = "Dim o, s, i\nSet o = New Item\n";
  const OutcomeRow rows[] = {
      {"text_field_in_a_loop", kItem + kLoop + "o.Name = \"x\"\nFor i = 1 To 3\ns = o.Html()\nNext\nout.Write s\n",
       "<b>x</b>", true},
      {"empty_field", kItem + kLoop + "s = o.Html()\nout.Write TypeName(s), s\n", "String <b></b>", true},
      {"null_field", kItem + kLoop + "o.Name = Null\ns = o.Html()\nout.Write s\n", "<b></b>", true},
      {"number_field", kItem + kLoop + "o.Name = 7\ns = o.Html()\nout.Write s\n", "<b>7</b>", true},
      {"field_holding_an_object_with_a_default",
       "Class D\nPublic Default Property Get V\nV = \"d\"\nEnd Property\nEnd Class\n" + kItem + kLoop +
           "Set o.Name = New D\ns = o.Html()\nout.Write s\n",
       "<b>d</b>", false},
      {"property_get",
       "Class P\nPublic Name\nPublic Property Get Html\nHtml = Name & \"!\"\nEnd Property\nEnd Class\n"
       "Dim o, s\nSet o = New P\no.Name = \"p\"\ns = o.Html()\nout.Write s\n",
       "p!", true},
      {"nothing",
       kItem + "On Error Resume Next\nDim o, s\ns = \"k\"\nSet o = Nothing\ns = o.Html()\n"
               "out.Write Err.Number, s\n",
       "424 k", false},
      {"not_an_object",
       kItem + "On Error Resume Next\nDim o, s\ns = \"k\"\no = 5\ns = o.Html()\n"
               "out.Write Err.Number, s\n",
       "424 k", false},
      {"another_class_at_the_same_site",
       kItem + "Class Two\nPublic Html\nEnd Class\nDim a(1), s, i, r\nSet a(0) = New Item\na(0).Name = \"x\"\n"
               "Set a(1) = New Two\na(1).Html = \"y\"\nFor i = 0 To 3\nSet r = a(i Mod 2)\ns = s & \"|\"\n"
               "s = r.Html()\nout.Write s\nNext\n",
       "<b>x</b>,y,<b>x</b>,y", true},
      {"method_with_a_local",
       "Class M\nPublic Name\nPublic Function Html()\nDim t\nHtml = Name & \"!\"\nEnd Function\nEnd Class\n"
       "Dim o, s\nSet o = New M\no.Name = \"m\"\ns = o.Html()\nout.Write s\n",
       "m!", true},
      {"method_of_two_statements",
       "Class M\nPublic Name\nPublic Function Html()\nName = Name & \".\"\nHtml = Name & \"!\"\nEnd Function\n"
       "End Class\nDim o, s\nSet o = New M\no.Name = \"m\"\ns = o.Html()\ns = o.Html()\nout.Write s\n",
       "m..!", false},
      {"error_in_the_method_resumed",
       "Class E\nPublic Name\nPublic Function Html()\nHtml = \"<\" & (1 / Name) & \">\"\nEnd Function\nEnd Class\n"
       "On Error Resume Next\nDim o, s\ns = \"k\"\nSet o = New E\no.Name = 0\ns = o.Html()\n"
       "out.Write Err.Number, s\n",
       "11 k", false},
      {"private_method",
       "Class V\nPrivate Function Html()\nHtml = \"a\" & \"b\"\nEnd Function\nEnd Class\n"
       "On Error Resume Next\nDim o, s\nSet o = New V\ns = o.Html()\nout.Write Err.Number\n",
       "438", false},
      {"reads_me",
       "Class R\nPublic Name\nPublic Function Html()\nHtml = \"<\" & Me.Name & \">\"\nEnd Function\n"
       "End Class\nDim o, s\nSet o = New R\no.Name = \"r\"\ns = o.Html()\nout.Write s\n",
       "<r>", false},
      {"old_value_an_object_whose_release_speaks",
       "Class T\nSub Class_Terminate\nout.Write \"gone\"\nEnd Sub\nEnd Class\n" + kItem + kLoop +
           "Set s = New T\no.Name = \"z\"\ns = o.Html()\nout.Write s\n",
       "gone,<b>z</b>", false},
  };
  run_rows(rows, &RunState::m_getterStatements);
}

// A one-line If whose Then and Else parts are each one statement run whole
// runs the part its test chose without walking to the Else or the End If:
// no skip jumps. A part that calls an object, or fails, still goes by its
// entries from where the words would bring the run; other shapes keep the
// skip modes.
TEST(FastPathsOutcome, OneLineIfElse) {
  // The statement for n = 1 to 4 written out: a loop's end is a skip of its own.
  auto rounds = [](const std::string& statement, const std::string& after) {
    std::string script = "Dim n, c, t\n";
    for (int n = 1; n <= 4; ++n) script += "n = " + std::to_string(n) + "\n" + statement + "\n" + after;
    return script + "out.Write t\n";
  };
  const std::string kJoin = "t = t & c & \" \"\n";
  const OutcomeRow rows[] = {
      {"texts_chosen_by_a_whole_number_test", rounds("If n Mod 2 = 0 Then c = \"even\" Else c = \"odd\"", kJoin),
       "odd even odd even ", false},
      {"test_of_other_values", rounds("If CStr(n) = \"2\" Then c = n * 10 Else c = n", kJoin), "1 20 3 4 ", false},
      // Run by its entries, the Then part reaches the Else, which skips.
      {"then_part_calls_an_object", rounds("If n > 2 Then c = out.Count Else c = 0", kJoin), "0 0 3 3 ", true},
      {"else_part_calls_an_object", rounds("If n > 2 Then c = 0 Else c = out.Count", kJoin), "3 3 0 0 ", false},
      {"appends_in_both_parts", rounds("If n = 3 Then t = t & \"[\" Else t = t & \".\"", ""), "..[.", false},
      {"error_in_the_chosen_part_resumed",
       "On Error Resume Next\n" + rounds("If n > 2 Then c = 1 \\ 0 Else c = n", kJoin), "1 2 2 2 ", true},
      {"then_part_of_two_statements", rounds("If n > 2 Then c = 1 : t = t & \"a\" Else c = 2", ""), "aa", true},
      {"nested_one_line_ifs", rounds("If n > 1 Then If n Mod 2 = 0 Then c = \"e\" Else c = \"o\"", kJoin), " e o e ",
       true},
      {"block_if", rounds("If n > 2 Then\nc = 1\nElse\nc = 2\nEnd If", kJoin), "2 2 1 1 ", true},
  };
  run_rows(rows, &RunState::m_skipJumps);
}

// Errors a frameless call leaves to the entries end the run as they do:
// on the body's line, and a recursion too deep ends before its last call.
TEST(FastPathsOutcome, FramelessFunctionFailures) {
  const char* rows[] = {
      "Function Q(p)\nQ = 1 / p\nEnd Function\nDim x\nx = Q(2) + Q(0)\n",
      "Function T(p)\nT = p * 2\nEnd Function\nFunction D(n)\nIf n = 0 Then\nD = T(1)\nElse\nD = D(n - 1) + 1\nEnd "
      "If\nEnd Function\nDim x\nx = D(100000)\n",
      // A statement of numbers whose second call overflows.
      "Function T(p)\nT = p * 1E+300\nEnd Function\nDim x, y, i\nFor i = 1 To 3\ny = 10 ^ (i * 4)\nx = T(2) + T(y)\nNext\n",
  };
  for (const char* script : rows) {
    SCOPED_TRACE(script);
    interp_test::FastPathsOutcome on = run_both_ways(script, true);
    EXPECT_NE(on.hr, S_OK);
  }
}

// A computed expression leaves the Err object's last status as its operators
// and built-ins leave it: an operator or a call sets it, logic operators and
// comparisons of two variables do not, so a resumed failure's status stays.
// Each row runs once: the status is read at the end of the run.
TEST(FastPathsOutcome, ComputedExpressionStatus) {
  const std::string kFailed = "On Error Resume Next\nDim r, z, a\na = \"x\"\nr = 1 / z\n";
  struct Row {
    const char* name;
    std::string statement;
    HRESULT status;
  } rows[] = {
      {"concat_sets_it", "r = a & 2\n", S_OK},
      {"arithmetic_sets_it", "r = a & 2.5 * 2\n", S_OK},
      {"builtin_sets_it", "r = UCase(a)\n", S_OK},
      {"builtin_in_expression_sets_it", "r = True And Len(a) > 0\n", S_OK},
      {"logic_leaves_it", "r = True And False\n", DISP_E_DIVBYZERO},
      {"not_leaves_it", "r = Not True\n", DISP_E_DIVBYZERO},
      {"variables_compared_leave_it", "r = z < a\n", DISP_E_DIVBYZERO},
      {"literal_compared_sets_it", "r = a < \"y\"\n", S_OK},
      {"copy_leaves_it", "r = \"text\"\n", DISP_E_DIVBYZERO},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string script = kFailed + row.statement;
    std::wstring text(script.begin(), script.end());
    interp_test::FastPathsOutcome off = run_with_fast_paths(text, false);
    interp_test::FastPathsOutcome on = run_with_fast_paths(text, true);
    EXPECT_EQ(off.err, on.err);
    EXPECT_EQ(off.globals, on.globals);
    EXPECT_GT(on.fused, 0u);
    FastPathsSetting fast(true);
    ScriptRun r(text);
    EXPECT_EQ(r.err().m_hr, row.status);
  }
}

}  // namespace
