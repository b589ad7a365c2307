// Declarations land in the program's maps; syntax errors end the parse.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// Each case pairs a text that must stop the parse with the value of the parser's line counter at
// that moment. The counter starts at 0, so a text whose second line is bad expects 1.
struct ErrorCase {
  const wchar_t* text;
  uint64_t line;  // 0-based line counter when the parse stopped
};

// One test instance runs per element of kErrors. Each parses its text with the default Script
// entry, then checks failed(), the syntax error flag and the line where the parse stopped.
class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, FailsAtItsLine) {
  // parse returns an owning pointer that releases the program when the test ends, so even a failed
  // parse must hand back an object that can be released.
  ProgramPtr p = parse(GetParam().text);
  EXPECT_TRUE(p->failed()) << narrow(GetParam().text);
  EXPECT_TRUE(p->syntaxError);
  // For "x = 1\n\nend property" the counter has passed two newlines when the stray End is met, so
  // the expected line is 2.
  EXPECT_EQ(p->line, GetParam().line) << narrow(GetParam().text);
  // The program is still complete enough to be dumped and released.
  EXPECT_EQ(p->code.back().word, Word::EndOfCode);
}

// The cases cover stray End keywords and numbers that overflow a double or end in a bare exponent.
// They also cover constants named after reserved words or repeated in another case, tokens left
// after a constant's value and unclosed JSON literals. The rest are errors inside class and
// closure bodies, an unclosed bound, and class array members whose bounds are too large.
const ErrorCase kErrors[] = {
    {L"end sub", 0},
    {L"x = 1\nEnd Function", 1},
    {L"x = 1\n\nend property", 2},
    {L"end class", 0},
    {L"Const a = 1e999", 0},
    {L"x = 1\ny = 1E999", 1},
    {L"x = 1E", 0},
    {L"x = 2\n\nx = 1E+ 2", 2},
    {L"x = 1.5e-", 0},
    {L"Sub f(a = 1e400)\nEnd Sub", 0},
    {L"Const true = 1", 0},
    {L"Const Nothing = 2", 0},
    {L"Const a = 1\nConst A = 2", 1},
    {L"Const a = 1 2", 0},
    {L"x = [1, 2", 0},
    {L"x = {\"a\":\n 1", 1},
    {L"Sub f\nend sub\nend class", 2},
    {L"Class C\n Sub f\n  Const k = 1 + 2\n End Sub\nEnd Class", 2},
    {L"Function f(a)\n  y = Function(b)\n    Const q = 1 1\n  End Function\nEnd Function", 2},
    {L"Dim a(3\nx = 1", 0},
    // A class member beyond the array limit (elsewhere the run refuses it).
    {L"Class C\n Private a(99999999999)\nEnd Class", 1},
    {L"Class C\n Public a(20000, 20000)\nEnd Class", 1},
};
// ValuesIn makes one test per element of kErrors, in array order.
INSTANTIATE_TEST_SUITE_P(Errors, ParseErrorTest, ::testing::ValuesIn(kErrors));

// These texts leave bodies or blocks open, or use End and colons in ways the parser accepts, so
// failed() must stay false for each of them.
TEST(ParseErrors, OpenBodiesAndBlocksAreNoParseErrors) {
  // Unclosed blocks fail, if at all, when they run.
  for (const wchar_t* text : {L"Sub f\nx = 1", L"If x Then", L"Class C\nPublic v", L"Do\n", L"end",
                              L"Const a = 1 : b = 2", L"Const s = \"x\" ' note\ny = 1"}) {
    ProgramPtr p = parse(text);
    EXPECT_FALSE(p->failed()) << narrow(text);
  }
}

// Renders a program's variables map as name:slot pairs joined by commas, with p added when the
// flags field is non-zero. The pairs follow the map's iteration order, which the expected strings
// show as name order rather than slot order.
std::string dim_text(const CProgram& p) {
  std::string out;
  for (const auto& [n, d] : p.variables) {
    if (!out.empty()) out += ",";
    out += narrow(n) + ":" + std::to_string(d.slot) + (d.flags ? "p" : "");
  }
  return out;
}

TEST(Dim, NamesGetOneSlotEach) {
  // "Dim A" repeats a in another case and takes no new slot. "Private b" re-declares b, which
  // keeps slot 1 and its original flags, while the new d gets the private flag. Four distinct
  // names therefore take slots 0 to 3.
  ProgramPtr p = parse(L"Dim a, b\nDim A\nPublic c : Private b, d\nx = 1");
  EXPECT_EQ(dim_text(*p), "a:0,b:1,c:2,d:3p");
  // There is one initial value per slot.
  EXPECT_EQ(p->initialValues.size(), 4u);
  // d is declared on the third line, so its recorded line is 2.
  EXPECT_EQ(p->variables.at(L"d").line, 2u);
  // The Dim, Public and Private lines leave no code entries; only the assignment on the last line
  // does.
  EXPECT_EQ(entries(*p), "x=>@|=|1=>@literal");
}

TEST(Dim, InitialiserBecomesAnAssignmentToTheLastName) {
  // The initialiser in "Dim a, b = 5" belongs to b, the last name, and its entry is marked @dim.
  // The ":=" form is kept as its own token.
  ProgramPtr p = parse(L"Dim a, b = 5\nDim c := 2");
  EXPECT_EQ(entries(*p), "b=>@dim|=|5=>@literal|\\n|c=>@dim|:=|2=>@literal");
  // Without a name there is nothing to assign to; an earlier Dim's name is not reused.
  ProgramPtr q = parse(L"Dim a\nDim = 5");
  EXPECT_EQ(entries(*q), "=|5=>@literal");
}

// Returns the element count of each dimension, or an empty vector when the value is not a
// VT_ARRAY|VT_VARIANT with an array descriptor. The counts come from cElements, so a declared
// bound of 2 shows as 3.
std::vector<uint32_t> shape(const _variant_t& v) {
  std::vector<uint32_t> out;
  if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
  for (unsigned d = 0; d < v.parray->cDims; ++d) out.push_back(v.parray->rgsabound[d].cElements);
  return out;
}

TEST(Dim, BoundsMakeArraysOfTheDeclaredName) {
  // The text covers two bounds, empty parentheses, a name used as a bound, a bare re-declaration
  // followed by a bounded one for s, and Private and Public arrays.
  ProgramPtr p = parse(L"Dim m(2, 3), e(), n(x)\nDim s : Dim t : Dim s(4)\nPrivate q(1)\nPublic r(0)");
  // Looks up a name's slot and returns that slot's initial value by reference, so the reference
  // stays valid only while p lives.
  auto slot = [&](const wchar_t* n) -> const _variant_t& { return p->initialValues[p->variables.at(n).slot]; };
  EXPECT_EQ(shape(slot(L"m")).size(), 2u);
  std::vector<uint32_t> counts;
  // The element counts are read straight from rgsabound: m(2, 3) yields 3 and 4.
  for (unsigned d = 0; d < 2; ++d) counts.push_back(slot(L"m").parray->rgsabound[d].cElements);
  // Both dimensions are there, whatever order the layer keeps them in.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<uint32_t>{3, 4}));
  // e() makes an array with one dimension of zero elements.
  EXPECT_EQ(shape(slot(L"e")), (std::vector<uint32_t>{0}));
  EXPECT_EQ(shape(slot(L"n")), (std::vector<uint32_t>{1}));  // a name is no bound
  // A re-declared name keeps its slot, and the array goes to it.
  EXPECT_EQ(shape(slot(L"s")), (std::vector<uint32_t>{5}));
  // t was declared only without bounds, so its initial value stays empty.
  EXPECT_EQ(slot(L"t").vt, VT_EMPTY);
  EXPECT_EQ(shape(slot(L"q")), (std::vector<uint32_t>{2}));
  // Private sets the variable's flags to 1.
  EXPECT_EQ(p->variables.at(L"q").flags, 1u);
  // r(0) holds one element, because each count is the bound plus one.
  EXPECT_EQ(shape(slot(L"r")), (std::vector<uint32_t>{1}));
  // The opening parenthesis after an array name is never entered as a variable of its own.
  EXPECT_EQ(p->variables.count(L"("), 0u);
}

// Fields not used by a case's type are left 0 or null.
struct ConstCase {
  const wchar_t* text;
  VARTYPE vt;
  double number;          // VT_I8, VT_R8, VT_BOOL
  const wchar_t* string;  // VT_BSTR
};

class ConstTest : public ::testing::TestWithParam<ConstCase> {};

// Parses a single Const named c and compares the stored constant according to its variant type.
// For VT_EMPTY only the type is checked.
TEST_P(ConstTest, ValueOfC) {
  const ConstCase& c = GetParam();
  ProgramPtr p = parse(c.text);
  ASSERT_FALSE(p->failed()) << narrow(c.text);
  const _variant_t& v = p->constants.at(L"c");
  ASSERT_EQ(v.vt, c.vt) << narrow(c.text);
  if (v.vt == VT_I8) {
    EXPECT_EQ(v.llVal, static_cast<long long>(c.number));
  } else if (v.vt == VT_R8) {
    EXPECT_DOUBLE_EQ(v.dblVal, c.number);
  } else if (v.vt == VT_BSTR) {
    EXPECT_EQ(std::wstring(v.bstrVal), c.string);
  } else if (v.vt == VT_DATE) {
    double expected = 0;
    // The expected date comes from the same VarDateFromStr conversion with locale 0 and no flags,
    // so the test follows that function's reading of the date text.
    ASSERT_EQ(VarDateFromStr(c.string, 0, 0, &expected), S_OK);
    EXPECT_DOUBLE_EQ(v.date, expected);
  }
  EXPECT_EQ(entries(*p), "");  // a Const leaves no code
}

// As the cases show, &HFFFF and &o177777 come out as -1, while &H0000FFFF, written with eight
// digits, stays 65535. A doubled quote inside a string stands for one quote, and a bare name such
// as other gives an empty constant.
const ConstCase kConsts[] = {
    {L"Const c = 10", VT_I8, 10, nullptr},
    {L"Const c = -1.5", VT_R8, -1.5, nullptr},
    {L"Const c := +2.", VT_R8, 2.0, nullptr},
    {L"Const c = -.25", VT_R8, -0.25, nullptr},
    {L"Const c = -&HFF", VT_I8, -255, nullptr},
    {L"Const c = &HFFFF", VT_I8, -1, nullptr},
    {L"Const c = &HEDB88320", VT_I8, -306674912, nullptr},
    {L"Const c = &H0000FFFF", VT_I8, 65535, nullptr},
    {L"Const c = &o177777", VT_I8, -1, nullptr},
    {L"Const c = &b1010", VT_I8, 10, nullptr},
    {L"Const c = \"a\"\"b\"", VT_BSTR, 0, L"a\"b"},
    {L"Const c = other", VT_EMPTY, 0, nullptr},
    {L"Const c = #2024-03-04 10:20:30#", VT_DATE, 0, L"2024-03-04 10:20:30"},
};
INSTANTIATE_TEST_SUITE_P(Values, ConstTest, ::testing::ValuesIn(kConsts));

TEST(Const, PublicAndPrivateConstAreConstants) {
  // Public and Private Const both define constants rather than variables. Inside the class, f's
  // use of b is replaced by the constant's value.
  ProgramPtr p = parse(
      L"Public Const a = 1\nClass C\n  Private Const b = \"x\"\n  Function f\n    f = b\n  End Function\nEnd Class");
  ASSERT_FALSE(p->failed());
  EXPECT_EQ(p->constants.at(L"a").llVal, 1);
  EXPECT_TRUE(p->variables.empty());
  CProgram* c = p->classes.at(L"c");
  EXPECT_TRUE(c->variables.empty());
  // code[0] is the leading entry, followed by f, = and then b, so code[3] is the use of b on the
  // right-hand side.
  const CodeEntry& use = c->procedures.at(L"f").program->code[3];
  EXPECT_EQ(word_key(use.word), std::wstring(L"@literal"));
  EXPECT_EQ(std::wstring(use.value.bstrVal), L"x");
}

TEST(Procedures, HeaderDeclaresResultAndParameters) {
  // The defaults cover an integer, a negative real, null, an unknown name and a date literal.
  ProgramPtr p = parse(L"Function f(a, b = 5, c = -2.5, d = null, e = k, t = #2024-01-02#)\nEnd Function");
  ASSERT_FALSE(p->failed());
  CProgram* f = p->procedures.at(L"f").program;
  EXPECT_EQ(narrow(f->name), "f");
  ASSERT_EQ(f->parameters.size(), 6u);
  EXPECT_EQ(narrow(f->parameters[1]), "b");
  // Slot 0 holds the function's own name, its result variable. The parameters follow from slot 1
  // in their written order.
  EXPECT_EQ(dim_text(*f), "a:1,b:2,c:3,d:4,e:5,f:0,t:6");
  ASSERT_EQ(f->initialValues.size(), 7u);
  EXPECT_EQ(f->initialValues[0].vt, VT_EMPTY);
  // A parameter without a default starts as VT_ERROR with scode 0.
  EXPECT_EQ(f->initialValues[1].vt, VT_ERROR);
  EXPECT_EQ(f->initialValues[1].scode, 0);
  EXPECT_EQ(f->initialValues[2].vt, VT_I8);
  EXPECT_EQ(f->initialValues[2].llVal, 5);
  EXPECT_EQ(f->initialValues[3].vt, VT_R8);
  EXPECT_DOUBLE_EQ(f->initialValues[3].dblVal, -2.5);
  EXPECT_EQ(f->initialValues[4].vt, VT_NULL);   // a constant the unit knows
  EXPECT_EQ(f->initialValues[5].vt, VT_ERROR);  // an unknown name: no default
  EXPECT_EQ(f->initialValues[6].vt, VT_DATE);
  // Only a lower bound on the date serial is checked, not an exact value.
  EXPECT_GT(f->initialValues[6].date, 45000.0);
  // For a procedure declared at top level, both parent and root point to the top program.
  EXPECT_EQ(f->parent, p.get());
  EXPECT_EQ(f->root, p.get());
}

TEST(Procedures, WithoutParenthesesAndWordsBeforeNames) {
  // s has no parentheses, and g mixes ByVal, an unmarked parameter and a lowercase byref.
  ProgramPtr p = parse(L"Sub s\n x = 1\nEnd Sub\nFunction g(ByVal v, w, byref u)\nEnd Function");
  CProgram* s = p->procedures.at(L"s").program;
  EXPECT_TRUE(s->parameters.empty());
  EXPECT_EQ(entries(*s), "x=>@|=|1=>@literal|\\n");
  EXPECT_EQ(s->code[1].line, 1u);
  // ByVal and ByRef are words before a parameter name, not names.
  const CProgram& g = *p->procedures.at(L"g").program;
  ASSERT_EQ(g.parameters.size(), 3u);
  EXPECT_EQ(g.parameters[0], L"v");
  EXPECT_EQ(g.parameters[2], L"u");
  // Only the ByVal parameter is by value; the unmarked one is treated like the ByRef one.
  EXPECT_TRUE(g.by_value(0));
  EXPECT_FALSE(g.by_value(1));
  EXPECT_FALSE(g.by_value(2));
  // The text has five lines, so the counter ends at 4.
  EXPECT_EQ(p->line, 4u);
}

TEST(Procedures, FirstDefinitionStaysAndLetGetCoexist) {
  // A second Function named F in a different case does not replace f. Property Get and Property
  // Let of one name land in separate maps.
  ProgramPtr p = parse(
      L"Function f(a)\nEnd Function\nFunction F(a, b)\nEnd Function\n"
      L"Property Get v\nEnd Property\nProperty Let v(x)\nEnd Property\nProperty Set w(o)\nEnd Property");
  EXPECT_EQ(p->procedures.at(L"f").program->parameters.size(), 1u);
  EXPECT_EQ(p->procedures.count(L"v"), 1u);
  EXPECT_EQ(p->propertyLets.count(L"v"), 1u);
  EXPECT_EQ(p->propertyLets.count(L"w"), 1u);  // Property Set is a put procedure
  EXPECT_EQ(p->procedures.count(L"w"), 0u);
  EXPECT_EQ(entries(*p), "");  // no markers left behind
}

TEST(Classes, MembersFlagsAndDefault) {
  // Map keys are lowercase ("person", "age2") while name keeps the written case. Private members
  // get flag 1 and Public members 0.
  ProgramPtr p = parse(
      L"Class Person\n"
      L"  Private secret, age\n"
      L"  Public name\n"
      L"  Private Sub hidden()\n  End Sub\n"
      L"  Public Sub shown()\n  End Sub\n"
      L"  Private Function pf\n  End Function\n"
      L"  Public Default Function value()\n  End Function\n"
      L"  Public Property Get Age2\n  End Property\n"
      L"End Class\n"
      L"x = 1");
  ASSERT_FALSE(p->failed());
  CProgram* c = p->classes.at(L"person");
  EXPECT_EQ(narrow(c->name), "Person");
  // Slots follow declaration order: secret 0, age 1, name 2.
  EXPECT_EQ(dim_text(*c), "age:1p,name:2,secret:0p");
  EXPECT_EQ(c->procedures.at(L"hidden").flags, 1u);
  EXPECT_EQ(c->procedures.at(L"shown").flags, 0u);
  EXPECT_EQ(c->procedures.at(L"pf").flags, 1u);
  EXPECT_EQ(c->procedures.at(L"age2").flags, 0u);
  ASSERT_NE(c->defaultMember, nullptr);
  // The Default keyword makes value's program the class's default member.
  EXPECT_EQ(c->defaultMember, c->procedures.at(L"value").program);
  // A class body keeps no statements of its own.
  ASSERT_EQ(c->code.size(), 1u);
  EXPECT_EQ(c->code[0].word, Word::EndOfCode);
  EXPECT_EQ(entries(*p), "x=>@|=|1=>@literal");
  EXPECT_EQ(p->code[1].line, 14u);
}

TEST(Closures, ParsedAsEntriesNotProcedures) {
  // The text holds one multi-line Function closure and one single-line Sub closure, both assigned
  // to variables.
  ProgramPtr p = parse(L"f = Function(a, b)\n  f = a\nEnd Function\ng = Sub() x = 1 End Sub");
  ASSERT_FALSE(p->failed());
  EXPECT_TRUE(p->procedures.empty());
  ASSERT_EQ(p->closures.size(), 2u);
  CProgram* c = p->closures[0];
  EXPECT_TRUE(c->name.empty());
  // An anonymous closure's result slot at 0 has an empty name, and its parameters follow from slot
  // 1.
  EXPECT_EQ(dim_text(*c), ":0,a:1,b:2");
  const CodeEntry* entry = nullptr;
  // Finds the first AtClosure entry, which belongs to the first closure.
  for (const CodeEntry& e : p->code)
    if (e.word == Word::AtClosure) {
      entry = &e;
      break;
    }
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(narrow(entry->token), "closure");
  EXPECT_EQ(entry->value.vt, VT_EMPTY);
  // The closure entry holds an empty variant whose wReserved1 marks it as a closure, with byref
  // pointing at the closure's program.
  EXPECT_EQ(entry->value.wReserved1, VTX_CLOSURE);
  EXPECT_EQ(entry->value.byref, c);
  EXPECT_EQ(entries(*p), "f=>@|=|closure=>@closure|\\n|g=>@|=|closure=>@closure");
  EXPECT_EQ(p->line, 3u);
}

TEST(Options, ExplicitAndJsonLeaveNoEntries) {
  // The Option lines leave no entries. Only code after Option JSON gets JSON words: [1] before it
  // stays untyped, while [2] after it becomes @json_ary.
  ProgramPtr p = parse(L"x = [1]\nOption Explicit\nOption JSON\ny = [2]\nSub s\n z = {}\nEnd Sub");
  EXPECT_TRUE(p->optionExplicit);
  EXPECT_TRUE(p->optionJson);
  EXPECT_EQ(entries(*p), "x=>@|=|[1]=>@|\\n|y=>@|=|2=>@json_ary|\\n");
  // A unit started after the option inherits it.
  EXPECT_EQ(entries(*p->procedures.at(L"s").program), "z=>@|=|=>@json_obj|\\n");
}

TEST(EntryStates, EvalUnitsGetAnEmptyResultNameWithoutExplicit) {
  ProgramPtr top = parse(L"Option Explicit\nDim g");
  // Each evaluation entry kind parses a sub-unit under top, as a caller running Eval or Execute
  // would.
  for (auto entry : {ParseEntry::Eval, ParseEntry::Execute, ParseEntry::ExecuteGlobal}) {
    // The unit takes its start line from top's current line, which is checked through startLine.
    top->line = 7;
    ProgramPtr p = parse(L"(g + 1)", entry, top.get());
    // The unit does not inherit Option Explicit, and its result slot has an empty name.
    EXPECT_FALSE(p->optionExplicit);
    EXPECT_TRUE(p->name.empty());
    EXPECT_EQ(dim_text(*p), ":0");
    EXPECT_EQ(p->startLine, 7u);
    EXPECT_EQ(p->root, top.get());
    EXPECT_EQ(entries(*p), "(|g=>@|+|1=>@literal|)");  // resolved by its caller
    // resolve binds g to top's Dim, which shows as @cdim.
    p->resolve();
    EXPECT_EQ(entries(*p), "(|g=>@cdim|+|1=>@literal|)");
  }
}

}  // namespace
