// The interpreter's run loop on loop-heavy scripts: arithmetic loops (the
// sum of i Mod 7 for i = 1 to 10,000,000, and the sum of i, the loop page's
// shape), string building by concatenation
// (10,000, 100,000 and 1,000,000 pieces; and the concatenation page's own
// line, 10,000 pieces, and with a count beside the append, of a letter and
// of the counter's digits, and of the 10,000 pieces of a Split), a page-like loop that builds a
// 1,000-row HTML table with "&", 100,000 rounds of assignments of mixed
// expressions (texts, doubles, built-ins) as list pages compute them, and
// the object page's shape (1,000 script objects whose members are put and
// whose method builds an item with built-in calls), where the words of
// member access, calls and "&" run one by one, and pages built by
// "s = s & a & F(i) & b" (1,000 and 20,000 pieces), and pages built by
// "s = s & a & o.Tag() & o & b" with o an object whose default value is
// read by the "&" (1,000 and 5,000 pieces), and the conditions pages test on
// every round (If, ElseIf, Select Case and Do While on whole numbers; If
// on an unset variable, a Boolean and a text, in a For whose limit is a
// text). Only the run is timed: parse and link are left out, as the
// yardsticks of bench/run_loop_compare.sh time only theirs.
// CORVALE_FAST_PATHS=off gives the figures without the fast paths.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/processor_run.h"

namespace {

const wchar_t kSumScript[] =
    L"Dim s, i\n"
    L"s = 0\n"
    L"For i = 1 To 10000000\n"
    L"s = s + i Mod 7\n"
    L"Next\n";

// The loop page's shape: one whole-number statement of two operands.
const wchar_t kSumScript2[] =
    L"Dim s, i\n"
    L"s = 0\n"
    L"For i = 1 To 10000000 : s = s + i : Next\n";

std::wstring concat_script(long pieces) {
  return L"Dim t, i\nt = \"\"\nFor i = 1 To " + std::to_wstring(pieces) + L"\nt = t & \"x\"\nNext\n";
}

// The concatenation page as it is written: one line of statements.
const wchar_t kConcatPageScript[] =
    L"Dim i, t, n : t = \"\" : For i = 1 To 10000 : t = t & \"x\" : Next : n = Len(t)\n";

// The same with a second statement in the body, whose rounds run one by one.
const wchar_t kConcatCountScript[] =
    L"Dim i, t, n : t = \"\" : n = 0 : For i = 1 To 10000 : t = t & \"x\" : n = n + 1 : Next\n";

const wchar_t kConcatNumbersScript[] =
    L"Dim i, t, n : t = \"\" : n = 0 : For i = 1 To 10000 : t = t & i : n = n + 1 : Next\n";

const wchar_t kConcatSplitScript[] =
    L"Dim i, t, p : p = Split(Replace(Space(9999), \" \", \"ab,\"), \",\") : t = \"\"\n"
    L"For i = 0 To UBound(p) : t = t & p(i) & \",\" : Next\n";

const wchar_t kTableScript[] =
    L"Dim h, r, c\n"
    L"h = \"<table>\"\n"
    L"For r = 1 To 1000\n"
    L"c = r * 3 Mod 17\n"
    L"h = h & \"<tr><td class=\"\"n\"\">\" & r & \"</td><td>\" & c & \"</td><td>row \" & r & \"</td></tr>\"\n"
    L"Next\n"
    L"h = h & \"</table>\"\n";

const wchar_t kItemsScript[] =
    L"Dim i, s, n, p, t\n"
    L"For i = 0 To 99999\n"
    L"n = \"Item <\" & i & \"> & co\"\n"
    L"p = i * 1.25\n"
    L"s = \"<li>\" & UCase(n) & \": \" & FormatNumber(p, 2) & \"</li>\" & vbLf\n"
    L"t = Len(s) + p / 2\n"
    L"Next\n";

const wchar_t kObjectsScript[] =
    L"Class Item\n"
    L"Public Name, Price\n"
    L"Public Function Html()\n"
    L"Html = \"<li>\" & UCase(Name) & \": \" & FormatNumber(Price, 2) & \"</li>\" & vbLf\n"
    L"End Function\n"
    L"End Class\n"
    L"Dim items(999), i, s\n"
    L"For i = 0 To 999\n"
    L"Set items(i) = New Item\n"
    L"items(i).Name = \"Item <\" & i & \"> & co\"\n"
    L"items(i).Price = i * 1.25\n"
    L"Next\n"
    L"s = \"\"\n"
    L"For i = 0 To 999\n"
    L"s = s & items(i).Html()\n"
    L"Next\n";

// "V = V & ..." where a call comes after the first operand: a script
// Function's result, and a built-in's.
std::wstring chain_script(long pieces) {
  return L"Function F(n)\nF = \"item \" & n\nEnd Function\nDim s, i\ns = \"\"\nFor i = 1 To " +
         std::to_wstring(pieces) + L"\ns = s & \"<li>\" & F(i) & \"</li>\"\nNext\n";
}
std::wstring builtin_chain_script(long pieces) {
  return L"Dim s, i, t\ns = \"\" : t = \"abcdefghijklmnop\"\nFor i = 1 To " + std::to_wstring(pieces) +
         L"\ns = s & vbLf & Mid(t, 2)\nNext\n";
}

// The same after a member call, with an object (its default value) in the chain.
std::wstring object_chain_script(long pieces) {
  return L"Class Named\nPublic Text\nPublic Default Property Get Value()\nValue = Text\nEnd Property\n"
         L"Public Function Tag()\nTag = \"td\"\nEnd Function\nEnd Class\n"
         L"Dim s, i, o\ns = \"\"\nSet o = New Named\no.Text = \"x\"\nFor i = 1 To " +
         std::to_wstring(pieces) + L"\ns = s & \"<\" & o.Tag() & \">\" & o & \"</td>\"\nNext\n";
}

// Conditions of whole numbers on every round: If and ElseIf, Select Case and
// a Do While inside the body.
const wchar_t kWholeConditionsScript[] =
    L"Dim i, n, k, j\n"
    L"n = 0 : k = 0\n"
    L"For i = 1 To 1000000\n"
    L"If i Mod 3 = 0 Then\n"
    L"n = n + 1\n"
    L"ElseIf i > 500000 Then\n"
    L"n = n + 2\n"
    L"End If\n"
    L"Select Case i Mod 4\n"
    L"Case 0\n"
    L"k = k + 3\n"
    L"Case 1, 2\n"
    L"k = k - 1\n"
    L"Case Else\n"
    L"k = k + 1\n"
    L"End Select\n"
    L"j = 2\n"
    L"Do While j > 0\n"
    L"j = j - 1\n"
    L"Loop\n"
    L"Next\n";

// The checks pages make of values that are not whole numbers: an unset
// variable against False, 0 and the empty text, a Boolean, a text against a
// text, and a For whose limit is a text.
const wchar_t kMixedConditionsScript[] =
    L"Dim i, n, found, on, name, limit\n"
    L"n = 0 : on = True : name = \"abc\" : limit = \"1000000\"\n"
    L"For i = 1 To limit\n"
    L"If found = False Then n = n + 1\n"
    L"If found = 0 Then n = n + 1\n"
    L"If found = \"\" Then n = n + 1\n"
    L"If on Then n = n + 1\n"
    L"If name = \"abc\" Then n = n + 1\n"
    L"Next\n";

// Loops inside loops, as a page writes the cells of its rows: 20,000 inner
// loops of five rounds, each started and left once per outer round.
const wchar_t kNestedLoopsScript[] =
    L"Dim i, j, s\n"
    L"s = 0\n"
    L"For i = 1 To 20000\n"
    L"For j = 1 To 5\n"
    L"s = s + j * 0.5\n"
    L"Next\n"
    L"Next\n";

void run_script(benchmark::State& state, const std::wstring& text) { bench::time_processor_run(state, text); }

void BM_SumOfModulo(benchmark::State& state) { run_script(state, kSumScript); }
void BM_SumPair(benchmark::State& state) { run_script(state, kSumScript2); }
void BM_ConcatBuild(benchmark::State& state) { run_script(state, concat_script(state.range(0))); }
void BM_ConcatPage(benchmark::State& state) { run_script(state, kConcatPageScript); }
void BM_ConcatWithCount(benchmark::State& state) { run_script(state, kConcatCountScript); }
void BM_ConcatNumbersWithCount(benchmark::State& state) { run_script(state, kConcatNumbersScript); }
void BM_ConcatSplitPieces(benchmark::State& state) { run_script(state, kConcatSplitScript); }
void BM_HtmlTable1000(benchmark::State& state) { run_script(state, kTableScript); }
void BM_ComputedItems(benchmark::State& state) { run_script(state, kItemsScript); }
void BM_ObjectsPage1000(benchmark::State& state) { run_script(state, kObjectsScript); }
void BM_ChainAfterCall(benchmark::State& state) { run_script(state, chain_script(state.range(0))); }
void BM_ChainAfterBuiltin(benchmark::State& state) { run_script(state, builtin_chain_script(state.range(0))); }
void BM_ChainWithObject(benchmark::State& state) { run_script(state, object_chain_script(state.range(0))); }
void BM_WholeNumberConditions(benchmark::State& state) { run_script(state, kWholeConditionsScript); }
void BM_MixedConditions(benchmark::State& state) { run_script(state, kMixedConditionsScript); }
void BM_NestedLoops(benchmark::State& state) { run_script(state, kNestedLoopsScript); }

BENCHMARK(BM_SumOfModulo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SumPair)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ConcatBuild)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_ConcatPage)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ConcatWithCount)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ConcatNumbersWithCount)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_ConcatSplitPieces)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(50);
BENCHMARK(BM_HtmlTable1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ComputedItems)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ObjectsPage1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ChainAfterCall)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ChainAfterBuiltin)
    ->Arg(1000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ChainWithObject)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WholeNumberConditions)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_MixedConditions)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_NestedLoops)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
