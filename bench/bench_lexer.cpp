// Front end of the script engine: lexing and parsing a mid-size script, and
// reading and writing a JSON document of about 1 MiB.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/builtins/json.h"
#include "engine/front/parser.h"

namespace {

// About 5,000 lines of ordinary page script: declarations, procedures, a
// class, loops, conditions, strings, comments and member calls.
std::wstring make_script(int* lines) {
  // The header counts as 3 in the counter, which the benchmark later reports as lines.
  std::wstring s = L"Option Explicit\nDim total, names(10), i, j\nConst LIMIT = 100\n";
  *lines = 3;
  // The counter grows by 21 per block from 3, so the loop stops after 238 blocks, at 5,001; the
  // class then takes it to 5,010.
  for (int block = 0; *lines < 5000; ++block) {
    std::wstring n = std::to_wstring(block);
    s += L"' block " + n + L": helper and its use\n";
    s += L"Function helper" + n + L"(a, b = 2)\n";
    s += L"  Dim k\n";
    s += L"  If a > b Then\n    helper" + n + L" = a - b\n  ElseIf a = b Then\n    helper" + n + L" = 0\n";
    s += L"  Else\n    helper" + n + L" = b - a ' difference\n  End If\n";
    s += L"End Function\n";
    s += L"For i = 1 To LIMIT Step 2\n";
    // The hex literal &H10 and the real 1.5 give the lexer more than plain integers to read.
    s += L"  total = total + helper" + n + L"(i, &H10) * 1.5\n";
    s += L"  If i Mod 3 = 0 Then Response.Write \"three \" & i & \"<br>\"\n";
    s += L"Next\n";
    // The doubled quotes inside the string literal exercise the lexer's escaped-quote path.
    s +=
        L"Select Case total\n  Case 1, 2\n    j = \"small \"\"quoted\"\" text\"\n  Case Else\n    j = Len(j)\nEnd Select\n";
    // Colons put three statements on one line, so the parser must split statements without relying
    // on line ends.
    s += L"Do While j < 10 : j = j + 1 : Loop\n";
    *lines += 21;
  }
  s += L"Class Counter\n  Private count\n  Public Sub Add(n)\n    count = count + n\n  End Sub\n"
       L"  Public Property Get Value\n    Value = count\n  End Property\nEnd Class\n";
  *lines += 9;
  return s;
}

void BM_ParseScript(benchmark::State& state) {
  int lines = 0;
  const std::wstring text = make_script(&lines);
  for (auto _ : state) {
    // The parser takes the cursor's address, so each round gets a new cursor that starts at the
    // first character.
    const wchar_t* cursor = text.c_str();
    CProgram* p = parse_program(&cursor);
    if (p->failed()) state.SkipWithError("parse failed");
    // Reading the code size after the parse keeps the compiler from dropping the parse; p is
    // released either way, including after a failed parse.
    benchmark::DoNotOptimize(p->code.size());
    p->Release();
  }
  // kIsIterationInvariantRate multiplies the per-parse line count by the iterations and divides by
  // elapsed time, giving lines per second.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

// A document of records with nested arrays and objects, about 1 MiB of text.
std::wstring make_json() {
  std::wstring s = L"{\"records\": [";
  // The loop stops at the first record that takes the text to 1u << 20 = 1,048,576 characters or
  // more, so the result is slightly over that.
  for (int i = 0; s.size() < (1u << 20); ++i) {
    if (i) s += L",";
    std::wstring n = std::to_wstring(i);
    s += L"{\"id\": " + n + L", \"name\": \"record \\\"" + n + L"\\\" \\u00e9\", \"score\": " + n +
         L".25, "
         L"\"tags\": [\"a\", \"b\", true, null], \"pos\": {\"x\": -" +
         n + L", \"y\": 3}}";
  }
  s += L"], \"count\": 1}";
  return s;
}

void BM_JsonRead(benchmark::State& state) {
  const std::wstring text = make_json();
  for (auto _ : state) {
    // A new object is built and released each round, so the time covers allocation and freeing as
    // well as reading.
    JSONObject* o = new JSONObject();
    if (!json_object_from_text(o, text.c_str())) state.SkipWithError("read failed");
    o->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
  const std::wstring text = make_json();
  JSONObject* o = new JSONObject();
  // The document is read once, outside timing; the loop measures only writing it back to text.
  json_object_from_text(o, text.c_str());
  std::size_t written = 0;
  for (auto _ : state) {
    std::wstring out = json_object_to_text(o);
    written = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  o->Release();
  // The byte rate uses the last round's output length for every iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(written));
  state.counters["chars"] = static_cast<double>(written);
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

}  // namespace
