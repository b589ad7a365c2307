// Built-ins given values of every kind: each parameter converts its argument
// one step (text as CStr writes it, whole numbers rounding halves to even,
// numbers, dates as CDate reads them); Null stays refused where a number or a
// date is needed, and a value that does not convert is still error 5.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

struct Row {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

// `Obj(x)` is an object whose default value is x (as a request value or a
// recordset field is); the host's `out` object has no default value. `Show`
// writes a value in brackets, or E and the error number the statement before
// it raised.
constexpr const wchar_t* kPrelude =
    L"On Error Resume Next\n"
    L"Class Val\nPublic v\nPublic Default Property Get Value\nValue = v\nEnd Property\nEnd Class\n"
    L"Function Obj(x)\nDim o\nSet o = New Val\no.v = x\nSet Obj = o\nEnd Function\n"
    L"Sub Show(x)\nIf Err.Number <> 0 Then\nout.Write \"E\" & Err.Number & \";\"\nErr.Clear\n"
    L"Else\nout.Write \"[\" & x & \"];\"\nEnd If\nEnd Sub\n";

class BuiltinArguments : public testing::TestWithParam<Row> {};

TEST_P(BuiltinArguments, ConvertOneStep) {
  const Row& r = GetParam();
  Engine engine;
  EXPECT_EQ(engine.run((std::wstring(kPrelude) + r.script).c_str()), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error " << e.wCode << " line " << e.line << ": "
                  << std::string(e.description.begin(), e.description.end());
  EXPECT_EQ(engine.output(), r.output);
}

const Row kRows[] = {
    // Text parameters: Empty and Null read as "", other values as CStr writes them.
    {"UCaseOfEachKind",
     L"x = 0 : x = UCase(Empty) : Show x\nx = 0 : x = UCase(Null) : Show x\nx = 0 : x = UCase(True) : Show x\n"
     L"x = 0 : x = UCase(2.5) : Show x\nx = 0 : x = UCase(\"12\") : Show x\nx = 0 : x = UCase(\"ab\") : Show x\n"
     L"x = 0 : x = UCase(Obj(\"cd\")) : Show x\nx = 0 : x = UCase(Obj(Null)) : Show x\n"
     L"x = 0 : x = UCase(5) : Show x\nx = 0 : x = UCase(CDate(\"2024-03-15\")) : Show x\n",
     L"[];[];[-1];[2.5];[12];[AB];[CD];[];[5];[2024/03/15];"},
    {"TextParametersRefuseArraysAndPlainObjects",
     L"x = 0 : x = UCase(Array(1)) : Show x\nx = 0 : x = Trim(out) : Show x\nx = 0 : x = Trim() : Show x\n",
     L"E5;E5;E5;"},
    {"TrimLCaseAsc",
     L"Show Trim(Obj(Empty)) & \"|\" & LTrim(7) & \"|\" & LCase(False) & \"|\" & Asc(5) & \"|\" & AscW(Empty)\n"
     L"Show StrReverse(123) & \"|\" & StrComp(1, \"1\") & \"|\" & StrComp(Null, \"\")\n",
     L"[|7|0|53|0];[321|0|0];"},
    {"ReplaceTakesAnyText",
     L"Show Replace(\"Total: #\", \"#\", 42)\nShow Replace(Empty, \"'\", \"''\")\nShow Replace(Null, \"a\", \"b\")\n"
     L"Show Replace(Obj(\"it's\"), \"'\", \"''\")\nShow Replace(\"aXbX\", \"X\", \"-\", \"2\")\n"
     L"Show Replace(\"a.b.c\", \".\", \"\", 1, 1.5)\nx = 0 : x = Replace(\"abc\", \"b\", \"\", Null) : Show x\n"
     L"x = 0 : x = Replace(\"abc\", \"b\", \"\", \"one\") : Show x\n",
     L"[Total: 42];[];[];[it''s];[-b-];[abc];E5;E5;"},
    // Whole-number parameters: Empty is 0, halves round to even, Null is refused.
    {"HexOfEachKind",
     L"x = 0 : x = Hex(Empty) : Show x\nx = 0 : x = Hex(Null) : Show x\nx = 0 : x = Hex(True) : Show x\n"
     L"x = 0 : x = Hex(2.5) : Show x\nx = 0 : x = Hex(3.5) : Show x\nx = 0 : x = Hex(\"255\") : Show x\n"
     L"x = 0 : x = Hex(\"12.5\") : Show x\nx = 0 : x = Hex(\"ab\") : Show x\nx = 0 : x = Hex(Obj(\"16\")) : Show x\n"
     L"x = 0 : x = Hex(Obj(Null)) : Show x\nx = 0 : x = Hex(CLng(31)) : Show x\n",
     L"[0];E5;[FFFFFFFFFFFFFFFF];[2];[4];[FF];[C];E5;[10];E5;[1F];"},
    {"CountsAndCodes",
     L"Show String(Obj(\"3\"), \"*\") & \"|\" & String(2.5, 65) & \"|\" & String(\"2\", \"xy\") & \"|\" & Space(\"2\")\n"
     L"Show Chr(\"65\") & Chr(66.4) & ChrW(Obj(67)) & \"|\" & Len(Space(Empty))\n"
     L"x = 0 : x = Space(\"two\") : Show x\nx = 0 : x = Chr(Null) : Show x\nx = 0 : x = String(Null, \"*\") : Show x\n"
     L"x = 0 : x = Chr(\"300\") : Show x\n",
     L"[***|AA|xx|  ];[ABC|0];E5;E5;E5;E5;"},
    // Number parameters.
    {"RoundOfEachKind",
     L"x = 0 : x = Round(Empty) : Show x\nx = 0 : x = Round(Null) : Show x\nx = 0 : x = Round(True) : Show x\n"
     L"x = 0 : x = Round(2.345, 2) : Show x\nx = 0 : x = Round(\"2.345\", \"2\") : Show x\n"
     L"x = 0 : x = Round(\"x\") : Show x\nx = 0 : x = Round(Obj(\"7.5\")) : Show x\nx = 0 : x = Round(1.25, Null) : Show x\n",
     L"[0];E5;[-1];[2.35];[2.35];E5;[8];E5;"},
    {"IntFixAbsSgnSqr",
     L"Show Int(\"-3.5\") & \"|\" & Fix(\"-3.5\") & \"|\" & Abs(Obj(\"-3\")) & \"|\" & Int(Empty) & \"|\" & Fix(True)\n"
     L"Show Sgn(\"-2\") & \"|\" & Sgn(Null) & \"|\" & Sqr(Obj(\"9\")) & \"|\" & TypeName(Int(True))\n"
     L"x = 0 : x = Int(Null) : Show x\nx = 0 : x = Abs(\"abs\") : Show x\n",
     L"[-4|-3|3|0|-1];[-1|0|3|Boolean];E5;E5;"},
    {"RandomAndFormat",
     L"Randomize \"5\" : a = Rnd() : Randomize 5 : b = Rnd() : Show (a = b)\n"
     L"Show FormatNumber(\"1234.5\", \"1\") & \"|\" & FormatNumber(1, 2, True)\n"
     L"x = 0 : x = FormatNumber(1, Null) : Show x\n",
     L"[True];[1234.5|1.00];E5;"},
    // Date parameters: what CDate reads; Null refused.
    {"DateAddOfEachKind",
     L"x = 0 : x = DateAdd(\"d\", 1, Empty) : Show x\nx = 0 : x = DateAdd(\"d\", 1, Null) : Show x\n"
     L"x = 0 : x = DateAdd(\"d\", 1, True) : Show x\nx = 0 : x = DateAdd(\"d\", 1, 45000.5) : Show x\n"
     L"x = 0 : x = DateAdd(\"d\", 1, \"2024-03-15\") : Show x\nx = 0 : x = DateAdd(\"d\", 1, \"someday\") : Show x\n"
     L"x = 0 : x = DateAdd(Obj(\"m\"), Obj(\"2\"), Obj(\"2024-03-15\")) : Show x\n"
     L"x = 0 : x = DateAdd(\"d\", \"1.5\", \"2024-03-15\") : Show x\nx = 0 : x = DateAdd(\"d\", Null, Now) : Show x\n",
     L"[1899/12/31];E5;E5;[2023/03/16 12:00:00];[2024/03/16];E5;[2024/05/15];[2024/03/17];E5;"},
    // Arrays: Split of the empty text has no elements, Filter reads elements as text.
    {"SplitJoinFilter",
     L"Show UBound(Split(\"\")) & \"|\" & UBound(Split(\"\", \",\")) & \"|\" & UBound(Split(Empty, \",\")) & \"|\" & "
     L"UBound(Split(Null)) & \"|\" & UBound(Split(Obj(Empty), \",\"))\n"
     L"a = Split(Obj(\"1,2\"), \",\") : Show UBound(a) & \"|\" & Join(a, 0) & \"|\" & Join(Split(12321, 2), \"-\")\n"
     L"Show Join(Filter(Array(1, 12, \"x1\", 2.5, True), 1), \" \")\n"
     L"Show UBound(Filter(Array(Empty, Null, \"a\"), \"\")) & \"|\" & Join(Filter(Array(\"a\", 5), 5, False), \"\")\n"
     L"x = 0 : x = Filter(Array(\"a\", Array(1)), \"a\") : Show x\nx = 0 : x = Split(\"a b\", \" \", Null) : Show x\n",
     L"[-1|-1|-1|-1|-1];[1|102|1-3-1];[1 12 x1 -1];[2|a];E5;E5;"},
    // The type tests look at an object's default value.
    {"TypeTestsReadDefaultValues",
     L"Show IsNull(Obj(Null)) & \"|\" & IsNull(Obj(\"x\")) & \"|\" & IsNull(out) & \"|\" & IsNull(Null)\n"
     L"Show IsNumeric(Obj(\"12\")) & \"|\" & IsNumeric(Obj(\"ab\")) & \"|\" & IsNumeric(Empty) & \"|\" & "
     L"IsNumeric(Null) & \"|\" & IsNumeric(out) & \"|\" & IsNumeric(Array(1))\n"
     L"Show IsDate(Obj(\"2024-03-15\")) & \"|\" & IsDate(Empty) & \"|\" & IsDate(Null) & \"|\" & IsDate(\"x\") & \"|\" & "
     L"IsDate(out) & \"|\" & IsDate(Now)\n"
     L"Show IsObject(Obj(Null)) & \"|\" & IsEmpty(Obj(Empty)) & \"|\" & TypeName(Obj(1))\n",
     L"[True|False|False|True];[True|False|True|False|False|False];[True|False|False|False|False|True];"
     L"[True|True|Object];"},
    // The converting family is unchanged: what does not convert is empty or 0.
    {"ConvertingFamilyUnchanged",
     L"Show Len(Null) & \"|\" & Left(12345, \"2\") & \"|\" & Mid(\"abc\", Empty) & \"|\" & InStr(\"abc\", Null)\n",
     L"[0|12||1];"},
};
INSTANTIATE_TEST_SUITE_P(Values, BuiltinArguments, testing::ValuesIn(kRows),
                         row_name);

}  // namespace
