// Scripts that create the dictionary as classic pages do, by its scripting
// name and by class identifier: its members, its errors, which keys are one
// key, the order its walks see, and what filling it past the run's budget
// leaves behind.
#include <gtest/gtest.h>

#include <string>

#include "engine_host/engine_host.h"
#include "row_name.h"
#include "thread_with_stack.h"

namespace {

using engine_host::Engine;

struct Script {
  const char* name;
  const wchar_t* text;  // runs after `Set d = CreateObject("Scripting.Dictionary")`
  const wchar_t* output;
};

void register_library() {
  ASSERT_TRUE(engine_host::register_component_files(
      HALV_OUT_DIR, {"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}.dylib", "{61A133A0-72B9-4769-ACF4-78FA65F255C8}.dylib",
                     "SCRIPTING.DICTIONARY.clsid"}));
}

class DictionaryScripts : public testing::TestWithParam<Script> {
protected:
  void SetUp() override { register_library(); }
};

TEST_P(DictionaryScripts, WriteExpectedText) {
  Engine engine;
  EXPECT_EQ(engine.run(std::wstring(L"Set d = CreateObject(\"Scripting.Dictionary\")\n") + GetParam().text), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error " << e.scode << " line " << e.line << ": "
                  << std::string(e.description.begin(), e.description.end());
  EXPECT_EQ(engine.output(), GetParam().output);
}

// `E` writes the error trapped so far as "[number]" and clears it.
#define E L"out.Write \"[\" & Err.Number & \"]\" : Err.Clear\n"

const Script kScripts[] = {
    // Members.
    {"AddItemCountExists", L"d.Add \"a\", 1 : d(\"b\") = 2\nout.Write d.Count & d.Exists(\"a\") & d.Item(\"b\")",
     L"2True2"},
    {"MissingKeyReadIsAddedEmpty",
     L"x = d(\"q\")\nout.Write d.Count & d.Exists(\"q\") & IsEmpty(x) & d.Exists(\"r\") & d.Count",
     L"1TrueTrueFalse1"},
    {"CountingWords",
     L"For Each w In Split(\"to be or not to be\") : d(w) = d(w) + 1 : Next\n"
     L"For Each k In d : out.Write k & d(k) & \" \" : Next",
     L"to2 be2 or1 not1 "},
    // d(k) = <expression reading d>: the value the expression computes is
    // put, under the key the subscript held; an error after the read
    // leaves the entry as it was; the put goes to the object the variable
    // holds once the expression has run.
    {"PutOfAComputedValue",
     L"Dim k, n\nn = 2\nFor Each k In Array(\"a\", \"b\", \"a\")\n d(k) = d(k) & k & Len(d(k)) * n\nNext\n"
     L"out.Write d(\"a\") & \"|\" & d(\"b\") & \"|\" & d.Count",
     L"a0a4|b0|2"},
    {"PutAbandonedAfterTheRead",
     L"On Error Resume Next\nDim k\nk = \"n\"\nd(k) = 1\nd(k) = d(k) + \"x\"\nout.Write Err.Number & \":\" & d(k)\n"
     L"Err.Clear\nd(k) = d(k) * 3\nout.Write \":\" & Err.Number & \":\" & d(k)",
     L"13:1:0:3"},
    {"PutGoesWhereTheVariablePointsAfterTheExpression",
     L"Dim k, first\nSet first = d\nk = \"a\"\nFunction Other(v)\n Set d = CreateObject(\"Scripting.Dictionary\")\n"
     L" Other = v\nEnd Function\nd(k) = Other(d(k) + 1)\n"
     L"out.Write first.Count & IsEmpty(first(k)) & d.Count & d(k)",
     L"1True11"},
    {"KeyRenamesInPlace",
     L"d(\"a\") = 1 : d(\"b\") = 2 : d.Key(\"a\") = \"z\"\n"
     L"out.Write Join(d.Keys, \",\") & \"|\" & d(\"z\") & d.Exists(\"a\")",
     L"z,b|1False"},
    {"SetItemKeepsTheObject",
     L"Set inner = CreateObject(\"Scripting.Dictionary\")\nSet d(\"o\") = inner\n"
     L"d(\"o\").Add \"k\", 5\nout.Write inner(\"k\") & (d(\"o\") Is inner) & (d.Items()(0) Is inner)",
     L"5TrueTrue"},
    // Me stored by its own method is the object: it outlives the call and the
    // page's last reference, and ends when the dictionary lets it go.
    {"MeStoredByAMethodOutlivesTheCaller",
     L"Class C\nPublic Name\nSub Store(k)\nSet d(k) = Me\nd.Add k & \"2\", Me\nEnd Sub\n"
     L"Sub Class_Terminate()\nout.Write \"[end \" & Name & \"]\"\nEnd Sub\nEnd Class\n"
     L"Sub Make()\nDim o\nSet o = New C\no.Name = \"m\"\no.Store \"k\"\nEnd Sub\n"
     L"Make\nout.Write d(\"k\").Name & (d(\"k\") Is d(\"k2\")) & \"|\"\nd(\"k\").Name = \"n\"\n"
     L"d.Remove \"k\"\nout.Write d(\"k2\").Name & \"|\"\nd.RemoveAll\nout.Write \"|after\"",
     L"mTrue|n|[end n]|after"},
    {"ItemsAreCopies", L"a = Array(1, 2) : d(\"a\") = a : a(0) = 9\nout.Write d(\"a\")(0) & a(0)", L"19"},
    {"RemoveAllEmpties", L"d(\"a\") = 1 : d.RemoveAll : d(\"b\") = 2\nout.Write d.Count & Join(d.Keys, \",\")",
     L"1b"},
    {"ClassIdDictionaryIsTheSame",
     L"Set c = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
     L"c.CompareMode = 1 : c(\"A\") = 1 : c(\"b\") = 2\nFor Each k In c : out.Write k : Next\n"
     L"out.Write c.Exists(\"a\")",
     L"AbTrue"},
    // Errors, each trapped with its number and the dictionary unchanged.
    {"DuplicateAddIs457",
     L"On Error Resume Next\nd.Add \"a\", 1 : d.Add \"a\", 3\nout.Write Err.Number & \"|\" & Err.Description & "
     L"\"|\" & d(\"a\")",
     L"457|This key is already associated with an element of this collection|1"},
    {"RemoveOfMissingKeyIs32811",
     L"On Error Resume Next\nd(\"a\") = 1 : d.Remove \"q\"\nout.Write Err.Number & \"|\" & Err.Description & "
     L"\"|\" & d.Count",
     L"32811|Element not found|1"},
    {"KeyRenameErrors",
     L"On Error Resume Next\nd(\"a\") = 1 : d(\"b\") = 2\nd.Key(\"q\") = \"x\"\n" E L"d.Key(\"a\") = \"b\"\n" E L"out.Write Join(d.Keys, \",\")",
     L"[32811][457]a,b"},
    {"NullAndArraysAreNoKeys",
     L"On Error Resume Next\nd(Null) = 1\n" E L"d.Add Array(1), 1\n" E L"x = d.Exists(Null)\n" E L"out.Write d.Count",
     L"[5][5][5]0"},
    {"CompareModeOnlyWhileEmpty",
     L"On Error Resume Next\nd(\"x\") = 1 : d.CompareMode = 1\n" E L"d(\"X\") = 2 : out.Write d.CompareMode & d.Count",
     L"[5]02"},
    // Which keys are one key.
    {"TextKeysBinaryByDefault", L"d(\"A\") = 1\nout.Write d.Exists(\"a\") & d.Exists(\"A\") & d.CompareMode",
     L"FalseTrue0"},
    {"TextCompareIgnoresCase",
     L"d.CompareMode = 1 : d(\"A\") = 1 : d(\"a\") = 2\n"
     L"out.Write d.Exists(\"a\") & d.Count & d.Keys()(0) & d(\"A\") & d.CompareMode",
     L"True1A21"},
    {"TextCompareFoldsAsciiOnly",
     L"d.CompareMode = 1 : d(ChrW(201)) = 1\nout.Write d.Exists(ChrW(233)) & d.Exists(ChrW(201))", L"FalseTrue"},
    {"NumberIsNotItsText", L"d(1) = \"n\" : d(\"1\") = \"t\"\nout.Write d.Exists(\"1\") & d.Count & d(1)",
     L"True2n"},
    {"NumbersOfAnyTypeAreOneKey",
     L"d(1) = \"n\" : d(CLng(1)) = \"m\" : d(1.0) = \"o\" : d(CByte(1)) = \"q\"\n"
     L"d(1.5) = \"h\" : d(3 / 2) = \"i\"\n"
     L"out.Write d.Count & d(CInt(1)) & d(1.5) & TypeName(d.Keys()(0))",
     L"2qiInteger"},
    {"BooleansDatesAndEmptyAreOwnKinds",
     L"d(True) = 1 : d(-1) = 2 : d(Empty) = 3 : d(\"\") = 4 : d(0) = 5\n"
     L"d(#2024-01-02#) = 6 : d(CDbl(#2024-01-02#)) = 7 : d(False) = 8\n"
     L"out.Write d.Count & d(True) & d(Empty) & d(#2024-01-02#)",
     L"8136"},
    {"ObjectKeysByIdentity",
     L"Set a = CreateObject(\"Scripting.Dictionary\") : Set b = CreateObject(\"Scripting.Dictionary\")\n"
     L"d.Add a, 1 : d.Add b, 2 : Set c = a\nout.Write d.Count & d(c) & d(b) & d.Exists(a)",
     L"212True"},
    // Order of the walks.
    {"ForEachKeysItemsInInsertionOrder",
     L"d(\"a\") = 1 : d(\"b\") = 2\nFor Each k In d : s = s & k : Next\n"
     L"out.Write s & \"|\" & d.Keys()(1) & \"|\" & Join(d.Items, \",\")",
     L"ab|b|1,2"},
    {"OrderAfterRemove",
     L"d(\"a\") = 1 : d(\"b\") = 2 : d(\"c\") = 3 : d.Remove \"b\" : d(\"b\") = 4\n"
     L"For Each k In d : s = s & k : Next\nout.Write s & \"|\" & Join(d.Items, \",\")",
     L"acb|1,3,4"},
    {"ForEachWalksASnapshot",
     L"d(\"a\") = 1 : d(\"b\") = 2\nFor Each k In d : d.Remove k : d(k & k) = 0 : s = s & k : Next\n"
     L"out.Write s & \"|\" & Join(d.Keys, \",\")",
     L"ab|aa,bb"},
    {"ManyKeysRemovedKeepOrder",
     L"For i = 1 To 3000 : d.Add i, i : Next\nFor i = 1 To 3000 Step 2 : d.Remove i : Next\n"
     L"d.Key(2) = \"two\" : k = d.Keys\n"
     L"out.Write d.Count & \"|\" & k(0) & \"|\" & k(1) & \"|\" & k(1499) & \"|\" & d.Exists(1) & d(3000) & d(\"two\")",
     L"1500|two|4|3000|False30002"},
};

INSTANTIATE_TEST_SUITE_P(Members, DictionaryScripts, testing::ValuesIn(kScripts), row_name);

// Filled past the run's budget, the dictionary fails with error 7 the page
// may trap, keeps what it held, and everything comes back at the run's end.
TEST(DictionaryBudgetScript, GrowthStopsWithError7AndTheMemoryComesBack) {
  register_library();
  std::wstring output;
  size_t errors = 1;
  uint64_t held_after = 1;
  ASSERT_TRUE(run_with_stack(engine_host::kWorkerStack, [&] {
    kel::RunMemoryScope account(4 << 20);
    {
      Engine engine;
      engine.run(
          L"Set d = CreateObject(\"Scripting.Dictionary\")\n"
          L"On Error Resume Next\n"
          L"For i = 1 To 10000000 : d(\"key\" & i) = i : If Err.Number <> 0 Then Exit For\nNext\n"
          L"n = Err.Number : Err.Clear\n"
          L"out.Write n & \"|\" & (d.Count > 1000) & \"|\" & (d.Count = i - 1) & \"|\" & d(\"key1\")\n");
      output = engine.output();
      errors = engine.site->errors.size();
    }
    held_after = RunMemoryLive();
  }));
  EXPECT_EQ(output, L"7|True|True|1");
  EXPECT_EQ(errors, 0u);
  // The dictionary's megabytes came back; the engine keeps a few bytes of
  // its own past a refusal.
  EXPECT_LT(held_after, 4096u);
}

}  // namespace
