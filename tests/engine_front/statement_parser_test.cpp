// Script text to code entries: tokens, keywords, literals, separators,
// single-line If, Set and the line counter.
#include <gtest/gtest.h>


#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// entries is the expected fixture listing. Each code entry's token is followed by => and its
// word's key where the two differ, as in 1=>@literal against a bare =, and the entries are joined
// by |, without the leading : or the end entry. lines gives each listed entry's 0-based line,
// separated by commas.
struct EntryCase {
  const wchar_t* text;
  const char* entries;
  const char* lines;  // null: not checked
};

class EntriesTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntriesTest, CodeEntries) {
  const EntryCase& c = GetParam();
  ProgramPtr p = parse(c.text);
  ASSERT_FALSE(p->failed()) << narrow(c.text);
  // Even empty text yields two entries, the leading ':' and the empty end entry, and the expected
  // listings leave both out.
  ASSERT_GE(p->code.size(), 2u);
  EXPECT_EQ(narrow(p->code.front().token), ":");
  EXPECT_EQ(narrow(p->code.back().token), "");
  EXPECT_EQ(p->code.back().word, Word::EndOfCode);
  EXPECT_EQ(entries(*p), c.entries) << narrow(c.text);
  if (c.lines) {
    EXPECT_EQ(lines(*p), c.lines) << narrow(c.text);
  }
}

const EntryCase kTokens[] = {
    {L"", "", ""},
    {L"x = 10", "x=>@|=|10=>@literal", "0,0,0"},
    {L"x = 1.5", "x=>@|=|1.5=>@literal", nullptr},
    {L"x = &HFF + &b101", "x=>@|=|&HFF=>@literal|+|&b101=>@literal", nullptr},
    {L"x = &O17 + &o8", "x=>@|=|&O17=>@literal|+|&o=>@literal|8=>@literal", nullptr},
    {L"y = &Hxyz", "y=>@|=|&H=>@literal|xyz=>@", nullptr},
    // A call statement's one argument in parentheses gets a group of its own
    // (passed by value); with Call, more arguments, an operator after the
    // list or an assignment, the list stays as written.
    {L"AddOne (v)", "AddOne=>@|(|(|v=>@|)|)", nullptr},
    {L"o.M(a(1, 2)) : .N (b)", "o=>@|.|M=>@|(|(|a=>@|(|1=>@literal|,|2=>@literal|)|)|)|:|.|N=>@|(|(|b=>@|)|)",
     nullptr},
    {L"Call AddOne(v)", "AddOne=>@|(|v=>@|)", nullptr},
    {L"If c Then AddOne (v) Else AddOne (w)",
     "If|c=>@|Then|AddOne=>@|(|(|v=>@|)|)|:|Else|:|AddOne=>@|(|(|w=>@|)|)|:|end if", nullptr},
    {L"AddOne (v), w", "AddOne=>@|(|v=>@|)|,|w=>@", nullptr},
    {L"AddOne (v) & w", "AddOne=>@|(|v=>@|)|&|w=>@", nullptr},
    {L"AddOne (v + 1)", "AddOne=>@|(|v=>@|+|1=>@literal|)", nullptr},
    {L"a(i) = v", "a=>@|(|i=>@|)|=|v=>@", nullptr},
    // After an operand "&" is the operator and what follows is a new token.
    {L"x = \"n=\"&hits", "x=>@|=|n==>@literal|&|hits=>@", nullptr},
    {L"x = a&b1&hab", "x=>@|=|a=>@|&|b1=>@|&|hab=>@", nullptr},
    {L"x = f(1)&h2", "x=>@|=|f=>@|(|1=>@literal|)|&|h2=>@", nullptr},
    {L"x = 1&h2 & #2024-01-01#&b1", "x=>@|=|1=>@literal|&|h2=>@|&|2024-01-01=>@literal|&|b1=>@", nullptr},
    {L"x = [a]&hab", "x=>@|=|[a]=>@|&|hab=>@", nullptr},
    {L"x = \"a\" _\n&hab", "x=>@|=|a=>@literal|&|hab=>@", nullptr},
    {L"x = a &&H41", "x=>@|=|a=>@|&|&H41=>@literal", nullptr},
    {L"If &H1 Then x = Not &b1 And &H2 Mod &H3",
     "If|&H1=>@literal|Then|x=>@|=|Not|&b1=>@literal|And|&H2=>@literal|Mod|&H3=>@literal|:|end if", nullptr},
    {L"a!==b", "a!=>@|==|b=>@", nullptr},
    {L"a !== b", "a=>@|!==|b=>@", nullptr},
    {L"a===b<>c<=d=<e>=f=>g", "a=>@|===|b=>@|<>|c=>@|<=|d=>@|=<|e=>@|>=|f=>@|=>|g=>@", nullptr},
    {L"x := y ?? z?.w", "x=>@|:=|y=>@|??|z=>@|?.|w=>@", nullptr},
    {L"i++ : j--", "i=>@|++|:|j=>@|--", nullptr},
    {L"x = .5 * 2 ^ 3 / 4", "x=>@|=|.5=>@literal|*|2=>@literal|^|3=>@literal|/|4=>@literal", nullptr},
    {L"x = 1e3", "x=>@|=|1e3=>@literal", nullptr},
    {L"x = 2.5E-3 + 1E+20", "x=>@|=|2.5E-3=>@literal|+|1E+20=>@literal", nullptr},
    {L"x = .5e1-1", "x=>@|=|.5e1=>@literal|-|1=>@literal", nullptr},
    {L"s = \"a\"\"b\"", "s=>@|=|a\"b=>@literal", nullptr},
    {L"s = \"unterminated", "s=>@|=|\"unterminated=>@", nullptr},
    {L"set x = y", "x=>@|=|y=>@", nullptr},
    {L"call f(1)", "f=>@|(|1=>@literal|)", nullptr},
    {L"remark = 1", "remark=>@|=|1=>@literal", nullptr},
    {L"rem note\nx", "x=>@", "1"},
    {L"REM: x\ny", "y=>@", "1"},
    {L"x = 1 ' note", "x=>@|=|1=>@literal", nullptr},
    {L"' only a comment", "", ""},
    {L"10 x = 1", "x=>@|=|1=>@literal", nullptr},
    {L"@start\nx", "x=>@", "1"},
    {L"obj.end = obj.if", "obj=>@|.|end=>@|=|obj=>@|.|if", nullptr},
    {L"[1,2]", "[1,2]=>@", nullptr},
    {L"option json\nx = [1, [2, 3]]", "x=>@|=|1, [2, 3]=>@json_ary", "1,1,1"},
    {L"option json\nx = {\"a\": \"}\"}", "x=>@|=|\"a\": \"=>@json_obj|\"}=>@", nullptr},
    {L"a\n\n:\nb", "a=>@|\\n|b=>@", "0,0,3"},
};
INSTANTIATE_TEST_SUITE_P(Tokens, EntriesTest, ::testing::ValuesIn(kTokens));

// Multi-word keywords become one entry whose token keeps single spacing, so end  WITH reads end
// WITH. Words that start no keyword, as in exit x, on x or option strict, stay names, and option
// explicit leaves no entry. Exit Property keeps its own text but takes the exit function word.
// Resume without Next before a line end gives a name token On Error Resume.
const EntryCase kKeywords[] = {
    {L"End if", "End if", nullptr},
    {L"end  WITH", "end WITH", nullptr},
    {L"do while x", "do while|x=>@", nullptr},
    {L"Do Until x", "Do Until|x=>@", nullptr},
    {L"do\n", "do|\\n", nullptr},
    {L"loop until x\nwend", "loop until|x=>@|\\n|wend", nullptr},
    {L"for each v in c", "for each|v=>@|in|c=>@", nullptr},
    {L"for i = 1 to 3 step 2", "for|i=>@|=|1=>@literal|to|3=>@literal|step|2=>@literal", nullptr},
    {L"select case x\ncase 1\ncase else\nend select",
     "select case|x=>@|\\n|case|1=>@literal|\\n|case else|\\n|end select", nullptr},
    {L"exit function : exit sub : exit do : exit for", "exit function|:|exit sub|:|exit do|:|exit for", nullptr},
    {L"Exit Property", "Exit Property=>exit function", nullptr},
    {L"exit x", "exit=>@|x=>@", nullptr},
    {L"redim preserve a(2)", "redim preserve|a=>@|(|2=>@literal|)", nullptr},
    {L"ReDim a(2)", "ReDim|a=>@|(|2=>@literal|)", nullptr},
    {L"On Error Resume Next", "On Error Resume Next", nullptr},
    {L"on error goto catch", "on error goto catch", nullptr},
    {L"On Error Catch", "On Error Catch", nullptr},
    {L"on error goto 0", "on error goto 0", nullptr},
    {L"On Error Resume\nx", "On Error Resume=>@|\\n|x=>@", nullptr},
    {L"on x", "on=>@|x=>@", nullptr},
    {L"option strict", "option=>@|strict=>@", nullptr},
    {L"option explicit\nx", "x=>@", nullptr},
    {L"end", "end=>@", nullptr},
    {L"with o\n.a = 1\nend with", "with|o=>@|\\n|.|a=>@|=|1=>@literal|\\n|end with", nullptr},
    {L"x = new C", "x=>@|=|new|C=>@", nullptr},
    {L"goto @here", "goto|@here=>@", nullptr},
    {L"_PROG_", "_PROG_", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Keywords, EntriesTest, ::testing::ValuesIn(kKeywords));

// A single-line If is closed at its line end as if "end if" stood there.
const EntryCase kIfForms[] = {
    {L"If c Then\nx = 1\nEnd If", "If|c=>@|Then|x=>@|=|1=>@literal|\\n|End If", "0,0,0,1,1,1,1,2"},
    {L"If c Then x = 1\ny", "If|c=>@|Then|x=>@|=|1=>@literal|:|end if|\\n|y=>@", "0,0,0,0,0,0,0,0,0,1"},
    {L"If c Then x = 1", "If|c=>@|Then|x=>@|=|1=>@literal|:|end if", nullptr},
    {L"If c Then a Else b\n", "If|c=>@|Then|a=>@|:|Else|:|b=>@|:|end if|\\n", nullptr},
    {L"If c Then a : b\n", "If|c=>@|Then|a=>@|:|b=>@|:|end if|\\n", nullptr},
    {L"If a Then If b Then c\n", "If|a=>@|Then|If|b=>@|Then|c=>@|:|end if|:|end if|\\n", nullptr},
    {L"If c Then ' note\nx\nend if", "If|c=>@|Then|x=>@|\\n|end if", nullptr},
    {L"If c Then\nx\nElseIf d Then y\nEnd If", "If|c=>@|Then|x=>@|\\n|ElseIf|d=>@|Then|y=>@|\\n|End If", nullptr},
    {L"If c Then Dim v\nx", "If|c=>@|Then|end if|\\n|x=>@", nullptr},
};
INSTANTIATE_TEST_SUITE_P(IfForms, EntriesTest, ::testing::ValuesIn(kIfForms));

// Line continuations and where lines are counted.
const EntryCase kLines[] = {
    {L"a = 1 + _\n2\nb", "a=>@|=|1=>@literal|+|2=>@literal|\\n|b=>@", "0,0,0,0,1,1,2"},
    {L"f a,\nb\nc", "f=>@|a=>@|,|b=>@|\\n|c=>@", "0,0,0,1,1,2"},
    {L"s = \"a\nb\"\nx", "s=>@|=|a\\nb=>@literal|\\n|x=>@", "0,0,0,0,1"},
    {L"option json\nx = [1,\n2]\ny", "x=>@|=|1,\\n2=>@json_ary|\\n|y=>@", "1,1,2,2,3"},
    {L"a _\r\n+ 1", "a=>@|+|1=>@literal", "0,1,1"},
    {L"f a,\r\nb", "f=>@|a=>@|,|b=>@", "0,0,0,1"},
    {L"x = 1\r\ny = 2\r\n", "x=>@|=|1=>@literal|\\n|y=>@|=|2=>@literal|\\n", "0,0,0,0,1,1,1,1"},
};
INSTANTIATE_TEST_SUITE_P(Lines, EntriesTest, ::testing::ValuesIn(kLines));

// A text saved with CR LF parses exactly like the same text with LF.
TEST(LineEndings, CrLfTextParsesLikeLfText) {
  const wchar_t* texts[] = {
      L"Dim a, b(2)\nConst k = 5\nIf a Then\n  b(1) = k _\n    + 1\nElse\n  a = \"x\"\nEnd If\n",
      L"Function f(p, q)\n  f = p + q\nEnd Function\nClass C\n  Public v\nEnd Class\nx = f(1,\n 2)\n",
      L"If a Then b = 1 Else b = 2\nrem note\nSelect Case a\nCase 1\nEnd Select\n",
  };
  for (const wchar_t* lf : texts) {
    std::wstring crlf;
    // Inserts a CR before each LF and changes nothing else, so a\nb becomes a\r\nb.
    for (const wchar_t* p = lf; *p; ++p) {
      if (*p == L'\n') crlf += L'\r';
      crlf += *p;
    }
    ProgramPtr a = parse(lf), b = parse(crlf);
    ASSERT_FALSE(a->failed());
    ASSERT_FALSE(b->failed());
    std::string da, db;
    a->dump_to(da);
    b->dump_to(db);
    // Addresses differ between the two programs; everything else must not.
    EXPECT_EQ(mask_addresses(da), mask_addresses(db)) << narrow(lf);
  }
}

TEST(SetStatement, FirstAssignmentOfSetPutsByReference) {
  ProgramPtr p = parse(L"Set a = b\na = b\nSet o.x := c = d");
  std::vector<bool> marks;
  for (const CodeEntry& e : p->code)
    if (e.word == Word::Assign || e.word == Word::ColonAssign) marks.push_back(is_set_assignment(e));
  // Only the first assignment after Set is by reference. In Set o.x := c = d the := is marked and
  // the later = is not, and the plain a = b on the second line is not marked either.
  EXPECT_EQ(marks, (std::vector<bool>{true, false, true, false}));
}

TEST(Labels, RecordTheBoundaryBeforeThem) {
  ProgramPtr p = parse(L"x = 1\n@again\n20 y = 2");
  ASSERT_EQ(p->labels.size(), 2u);
  // "@again" follows the line feed at index 4; "20" the one at index 5.
  EXPECT_EQ(narrow(p->code[p->labels.at(L"@again")].token), "\\n");
  // Both labels map to 4. The line feeds after x = 1 and after @again collapse into the single \n
  // entry at index 4, so @again and 20 precede the same boundary and y follows at 5.
  EXPECT_EQ(p->labels.at(L"@again"), 4u);
  EXPECT_EQ(p->labels.at(L"20"), 4u);
  EXPECT_EQ(entries(*p), "x=>@|=|1=>@literal|\\n|y=>@|=|2=>@literal");
}

TEST(Literals, ValuesAndTypes) {
  ProgramPtr p = parse(
      L"a = 10 : b = 1.5 : c = &HFFFF : d = &B101 : e = \"q\"\"q\" : f = .25 : g = &H : h = &H10000 : i = "
      L"&H80000000 : j = &HFFFFFFFFFF : k = &O177777 : l = &O200000");
  std::vector<const CodeEntry*> lits;
  for (const CodeEntry& e : p->code)
    if (e.word == Word::AtLiteral) lits.push_back(&e);
  // Twelve literals: the doubled quote in "q""q" gives one literal holding q"q, not two.
  ASSERT_EQ(lits.size(), 12u);
  EXPECT_EQ(lits[0]->value.vt, VT_I8);
  EXPECT_EQ(lits[0]->value.llVal, 10);
  EXPECT_EQ(lits[1]->value.vt, VT_R8);
  EXPECT_DOUBLE_EQ(lits[1]->value.dblVal, 1.5);
  // Up to 4 hexadecimal digits are a 16-bit value, up to 8 a 32-bit one.
  EXPECT_EQ(lits[2]->value.llVal, -1);
  EXPECT_EQ(lits[3]->value.llVal, 5);
  ASSERT_EQ(lits[4]->value.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(lits[4]->value.bstrVal), L"q\"q");
  EXPECT_DOUBLE_EQ(lits[5]->value.dblVal, 0.25);
  // A bare &H has no digits and reads as 0.
  EXPECT_EQ(lits[6]->value.vt, VT_I8);
  EXPECT_EQ(lits[6]->value.llVal, 0);
  // Five hex digits exceed the 16-bit form and stay a positive 65536. The eight digits 80000000
  // are read as a 32-bit value and become -2147483648, while ten digits keep their full value.
  EXPECT_EQ(lits[7]->value.llVal, 65536);
  EXPECT_EQ(lits[8]->value.llVal, -2147483648LL);
  EXPECT_EQ(lits[9]->value.llVal, 1099511627775LL);
  // Both octal literals have six digits, yet 177777 (65535) reads as -1 and 200000 (65536) stays
  // 65536.
  EXPECT_EQ(lits[10]->value.llVal, -1);
  EXPECT_EQ(lits[11]->value.llVal, 65536);
}

TEST(Literals, DigitsOutsideTheTokenAreNotRead) {
  // The radix digits are exactly the token's: no sign, blank or 0x prefix
  // after it is taken along. A decimal literal is read whole, with its
  // fraction and exponent.
  ProgramPtr p = parse(L"a = &H 12 : b = &H0x1F : c = 1.5e3");
  std::vector<long long> ints;
  std::vector<double> reals;
  for (const CodeEntry& e : p->code) {
    if (e.word != Word::AtLiteral) continue;
    if (e.value.vt == VT_I8) ints.push_back(e.value.llVal);
    if (e.value.vt == VT_R8) reals.push_back(e.value.dblVal);
  }
  // &H 12 gives a digitless &H (0) and then 12. In &H0x1F the digits stop at x, giving 0, and x1F
  // is left as a name.
  EXPECT_EQ(ints, (std::vector<long long>{0, 12, 0}));
  EXPECT_EQ(reals, (std::vector<double>{1500}));
}

TEST(Literals, DecimalNumbersReadWhole) {
  // Exponents of either case and sign; a whole number beyond 64 bits is a
  // double; the largest whole number that fits stays one.
  ProgramPtr p = parse(
      L"a = 1E+20 : b = 2.5e3 : c = 1e-3 : d = 1.5E-7 : e = 12345678901234567890 : f = 9223372036854775807 : "
      L"g = 9223372036854775808 : h = 1e-999");
  std::vector<VARIANT> values;
  for (const CodeEntry& e : p->code)
    if (e.word == Word::AtLiteral) values.push_back(e.value);
  ASSERT_FALSE(p->failed());
  ASSERT_EQ(values.size(), 8u);
  // 12345678901234567890 exceeds INT64_MAX, so it is read as a double, as is INT64_MAX + 1 further
  // down. 1e-999 is below the smallest double and reads as 0.
  const double reals[] = {1e20, 2500, 0.001, 1.5e-7, 12345678901234567890.0};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(values[i].vt, VT_R8) << i;
    EXPECT_EQ(values[i].dblVal, reals[i]) << i;
  }
  EXPECT_EQ(values[5].vt, VT_I8);
  EXPECT_EQ(values[5].llVal, INT64_MAX);
  EXPECT_EQ(values[6].vt, VT_R8);
  EXPECT_EQ(values[6].dblVal, 9223372036854775808.0);
  EXPECT_EQ(values[7].vt, VT_R8);
  EXPECT_EQ(values[7].dblVal, 0.0);
}

TEST(Literals, DatesBetweenHashes) {
  ProgramPtr p = parse(L"a = #2024-01-02# : b = #2024/03/15T10:30#");
  ASSERT_FALSE(p->failed());
  std::vector<const CodeEntry*> dates;
  for (const CodeEntry& e : p->code)
    if (e.word == Word::AtLiteral) dates.push_back(&e);
  ASSERT_EQ(dates.size(), 2u);
  // The token keeps the text between the hashes without them.
  EXPECT_EQ(narrow(dates[0]->token), "2024-01-02");
  EXPECT_EQ(dates[0]->value.vt, VT_DATE);
  double expected = 0;
  // The reference value comes from VarDateFromStr on the same date, so the test relies on no
  // particular date serial. The second reference writes a blank where the literal has T between
  // date and time.
  ASSERT_EQ(VarDateFromStr(L"2024-01-02", 0, 0, &expected), S_OK);
  EXPECT_DOUBLE_EQ(dates[0]->value.date, expected);
  EXPECT_GT(dates[0]->value.date, 45000.0);
  ASSERT_EQ(VarDateFromStr(L"2024/03/15 10:30", 0, 0, &expected), S_OK);
  EXPECT_EQ(dates[1]->value.vt, VT_DATE);
  EXPECT_DOUBLE_EQ(dates[1]->value.date, expected);
}

// A literal that is no date stops the parse at its line and is named in the
// error, wherever it stands: in an expression, a Const, a parameter default
// or a procedure's body.
TEST(Literals, DateThatDoesNotReadFailsTheParse) {
  struct Case {
    const wchar_t* text;
    uint64_t line;  // 0-based, as the program counts
    const char* detail;
  } cases[] = {
      {L"a = 1\nb = Year(#3/32/2024#)", 1, "invalid date literal #3/32/2024#"},
      {L"x = #13/2/2003#", 0, "invalid date literal #13/2/2003#"},
      {L"x = #3/15/224#", 0, "invalid date literal #3/15/224#"},
      {L"x = #3/15/2024 13:05 PM#", 0, "invalid date literal #3/15/2024 13:05 PM#"},
      {L"x = #3/15/2024 2:5#", 0, "invalid date literal #3/15/2024 2:5#"},
      {L"x = #3/15/2024 2:05 PMx#", 0, "invalid date literal #3/15/2024 2:05 PMx#"},
      {L"x = #3-15-2024#", 0, "invalid date literal #3-15-2024#"},
      {L"x = #2024-02-30#", 0, "invalid date literal #2024-02-30#"},
      {L"x = #not a date#", 0, "invalid date literal #not a date#"},
      {L"\n\nConst D = #2/30/2024#", 2, "invalid date literal #2/30/2024#"},
      {L"Sub S(d = #2024-13-01#)\nEnd Sub", 0, "invalid date literal #2024-13-01#"},
      {L"Sub S()\n  x = 1\n  y = #2024-03-10abc#\nEnd Sub", 2, "invalid date literal #2024-03-10abc#"},
  };
  for (const Case& c : cases) {
    ProgramPtr p = parse(c.text);
    EXPECT_TRUE(p->failed()) << narrow(c.text);
    EXPECT_EQ(p->line, c.line) << narrow(c.text);
    EXPECT_EQ(narrow(p->syntaxErrorDetail), c.detail) << narrow(c.text);
  }
}

}  // namespace
