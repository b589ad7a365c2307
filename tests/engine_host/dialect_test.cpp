// Everyday page lines that must give the page its right text: integers of
// every width, closing parentheses, Case, integer division. Each row runs as
// it stands and, where it succeeds, again under On Error Resume Next with the
// error number written after it (nothing may fail silently there either).
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

struct DialectLine {
  const char* name;
  const wchar_t* script;
  // The text written; "{year}" and "{next}" stand for this year and the next.
  const wchar_t* output;
  // The description the site receives when the run fails; null when it succeeds.
  const wchar_t* error = nullptr;
  // True for errors that end the run even under On Error Resume Next.
  bool ends_run = false;
};

std::ostream& operator<<(std::ostream& os, const DialectLine& c) { return os << c.name; }

std::wstring this_year_plus(int years) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_wstring(local.tm_year + 1900 + years);
}

std::wstring expected_text(const wchar_t* pattern) {
  std::wstring text = pattern;
  for (auto [token, years] : {std::pair{L"{year}", 0}, std::pair{L"{next}", 1}}) {
    std::wstring name = token;
    for (std::size_t at; (at = text.find(name)) != std::wstring::npos;) text.replace(at, name.size(), this_year_plus(years));
  }
  return text;
}

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

const DialectLine kLines[] = {
    // A closing parenthesis closes the list its own "(" began.
    {"YearOfDateThenText", L"out.Write Year(Date) & \" Acme\"\n", L"{year} Acme"},
    {"LenOfFunctionThenText", L"Function G : G = \"bob\" : End Function\nout.Write Len(G) & \"!\"\n", L"3!"},
    {"YearOfNowPlusOne", L"x = Year(Now) + 1\nout.Write x\n", L"{next}"},
    {"NestedBareNamesInArguments", L"Function G : G = \"bob\" : End Function\nout.Write UCase(Left(G, 2)) & Len(G)\n",
     L"BO3"},
    {"BareFunctionBeforeComma",
     L"Sub S(a, b) : out.Write a & b : End Sub\nFunction G : G = \"bob\" : End Function\nS G, 2\n", L"bob2"},
    {"BareNamesWithSigns",
     L"Function G : G = \"bob\" : End Function\nx = Abs(-5) + Len(G) - 1\ny = Year(Date) - Year(Now)\nout.Write x & y\n",
     L"70"},
    {"ParenthesesOfAnAssignedProperty", L"Dim a(2) : a(Len(\"ab\")) = \"z\"\nout.Value(1) = a(2)\nout.Write out.Value\n", L"z"},
    // Integers of every width add, multiply, negate and compare by value.
    {"SumOfTwoClng", L"x = CLng(\"5\") + CLng(\"6\")\nout.Write x\n", L"11"},
    {"ClngTimesLiteral", L"q = \"21\"\nout.Write CLng(q) * 2\n", L"42"},
    {"NegatedClng", L"x = \"3\"\ny = -CLng(x)\nout.Write y\n", L"-3"},
    {"ClngEqualsNumberVariable", L"id = \"7\" : want = 7\nout.Write (CLng(id) = want)\n", L"-1"},
    {"ClngClampedByCondition", L"page = CLng(\"50\") : If page > 10 Then page = 10\nout.Write page\n", L"10"},
    {"CintCbyteAndLiteralMix", L"out.Write CInt(\"300\") * CByte(\"2\") - 1\n", L"599"},
    {"DatesCompareByValue",
     L"d = #2024/01/10# : e = #2024/01/01#\nIf d > e Then\nout.Write \"later\"\nElse\nout.Write \"not\"\nEnd If\n",
     L"later"},
    // Case compares as "=" does in a condition; a range is refused.
    {"CaseNumberMatchesText",
     L"p = \"2\"\nSelect Case p\nCase 1\nout.Write \"one\"\nCase 2\nout.Write \"two\"\nCase Else\nout.Write \"else\"\n"
     L"End Select\n",
     L"two"},
    {"CaseTextMatchesNumber", L"p = 2\nSelect Case p\nCase \"2\"\nout.Write \"two\"\nCase Else\nout.Write \"else\"\nEnd Select\n",
     L"two"},
    {"CaseOfWordAgainstNumberIsNoMatch",
     L"p = \"list\"\nSelect Case p\nCase 1\nout.Write \"one\"\nCase Else\nout.Write \"else\"\nEnd Select\n", L"else"},
    {"CaseRangeIsAParseError", L"v = 4\nSelect Case v\nCase 1 To 5\nout.Write \"in\"\nEnd Select\n", L"",
     L"parse error", true},
    // Subscripts and integer arguments of built-ins are converted, not misread.
    {"SubscriptFromCint", L"Dim a(3) : a(CInt(\"2\")) = \"v\"\nout.Write a(2) & \"|\" & a(0)\n", L"v|"},
    {"SubscriptFromDoubleReadAndWritten", L"Dim a(3) : a(1.0) = \"w\"\nout.Write a(1.0)\n", L"w"},
    {"UnconvertibleSubscriptWrite", L"Dim a(3)\na(\"x\") = \"v\"\n", L"", L"Invalid array index", true},
    {"UnconvertibleSubscriptRead", L"Dim a(3)\nout.Write a(\"x\")\n", L"", L"Invalid array index", true},
    {"HexOfClng", L"x = \"255\"\nout.Write Hex(CLng(x))\n", L"FF"},
    {"StringOfClng", L"n = \"3\"\nout.Write String(CLng(n), \"-\")\n", L"---"},
    {"DateAddOfClng", L"n = \"1\" : d = #2024/01/31#\nout.Write DateAdd(\"d\", CLng(n), d)\n", L"2024/02/01"},
    {"LeftOfCint", L"out.Write Left(\"abc\", CInt(2))\n", L"ab"},
    {"RandomizeTimer", L"Randomize Timer\nx = Rnd()\nIf x >= 0 And x < 1 Then out.Write \"ok\"\n", L"ok"},
    {"ClngRoundsHalfToEven", L"out.Write CLng(2.6) & \",\" & CLng(\"12.7\") & \",\" & CLng(2.5) & \",\" & CInt(3.5)\n",
     L"3,13,2,4"},
    // A parenthesised first argument followed by an operator stays one argument.
    {"ParenthesisedTextThenConcat", L"nm = \"Ann\"\nout.Write (\"Hello \") & nm\n", L"Hello Ann"},
    {"ParenthesisedComparisonThenConcat", L"x = \"5\"\nout.Write (x = \"5\") & \"|\"\n", L"True|"},
    {"ParenthesisedSumTimesNumber", L"out.Write (1 + 2) * 3\n", L"9"},
    {"ParenthesisedNumberMinusOne", L"out.Write (3) - 1\n", L"2"},
    {"ParenthesisedArgumentAlone", L"out.Write (\"a\" & \"b\")\nout.Write(\"c\")\n", L"abc"},
    // Integer division.
    {"IntegerDivisionWritten", L"out.Write 17 \\ 5\n", L"3"},
    {"IntegerDivisionAssigned", L"pages = 17 \\ 5\nout.Write pages\n", L"3"},
    {"IntegerDivisionOfVariablesWithoutBlanks", L"a = 9 : b = 2\nout.Write a\\b\n", L"4"},
    {"IntegerDivisionRoundsOperandsHalfToEven", L"out.Write 7.5 \\ 2 & \",\" & 6.5 \\ 2 & \",\" & -7 \\ 2\n",
     L"4,3,-3"},
    {"IntegerDivisionBindsBelowMultiplication", L"out.Write 2 * 9 \\ 4\n", L"4"},
    {"IntegerDivisionBindsAboveMod", L"out.Write 20 \\ 3 Mod 4 & \",\" & 10 Mod 4 \\ 2\n", L"2,0"},
    {"IntegerDivisionBindsAboveAddition", L"out.Write 1 + 7 \\ 2\n", L"4"},
    {"IntegerDivisionOfTextAndClng", L"out.Write \"17\" \\ CLng(\"4\")\n", L"4"},
    {"IntegerDivisionByZero", L"x = 1 \\ 0\n", L"", L"Div by 0"},
};

class DialectLines : public testing::TestWithParam<DialectLine> {};

TEST_P(DialectLines, GiveTheirText) {
  const DialectLine& c = GetParam();
  Engine engine;
  HRESULT hr = engine.run(c.script);
  EXPECT_EQ(engine.output(), expected_text(c.output));
  if (!c.error) {
    EXPECT_EQ(hr, S_OK);
    for (const auto& e : engine.site->errors)
      ADD_FAILURE() << "error " << e.wCode << " line " << e.line << ": " << narrow(e.description);
    return;
  }
  EXPECT_NE(hr, S_OK);
  ASSERT_EQ(engine.site->errors.size(), 1u);
  EXPECT_EQ(engine.site->errors[0].description, c.error);
}

// The same lines under On Error Resume Next: what succeeds writes its text and
// leaves Err empty; a run-time error is caught with its description, unless
// it is one that ends the run.
TEST_P(DialectLines, UnderResumeNext) {
  const DialectLine& c = GetParam();
  Engine engine;
  std::wstring script = std::wstring(L"On Error Resume Next\n") + c.script + L"out.Write \"|\" & Err.Description\n";
  HRESULT hr = engine.run(script);
  if (c.ends_run) {
    EXPECT_NE(hr, S_OK);
    ASSERT_EQ(engine.site->errors.size(), 1u);
    EXPECT_EQ(engine.site->errors[0].description, c.error);
    return;
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(engine.site->errors.empty());
  EXPECT_EQ(engine.output(), expected_text(c.output) + L"|" + (c.error ? c.error : L""));
}

INSTANTIATE_TEST_SUITE_P(Pages, DialectLines, testing::ValuesIn(kLines),
                         row_name);

}  // namespace
