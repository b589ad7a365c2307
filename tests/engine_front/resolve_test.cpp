// Post-parse resolution: which names the program tree binds, and to what.
#include <gtest/gtest.h>

#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// The first entry of `p` whose token is `name`, after `from`.
const CodeEntry& find(const CProgram& p, const wchar_t* name, std::size_t from = 0) {
  // The search starts at from, so a later use of the same name can be reached, as with the
  // recursive F after index 3.
  for (std::size_t i = from; i < p.code.size(); ++i)
    if (iview(p.code[i].token.data(), p.code[i].token.size()) == iwstring_view(name)) return p.code[i];
  // On no match the test fails but still gets a reference to a static empty entry, so the caller's
  // checks run on that entry instead of crashing.
  static CodeEntry none{};
  ADD_FAILURE() << "no entry " << narrow(name);
  return none;
}

std::string kind(const CodeEntry& e) {
  const wchar_t* w = word_key(e.word);
  return w ? narrow(w) : "???";
}

TEST(Resolve, ConstantsFoldIntoEveryUnit) {
  ProgramPtr p = parse(
      L"Const k = 5\nFunction f\n  f = k\nEnd Function\nClass C\n  Sub m\n    x = k\n  End Sub\nEnd Class\n"
      L"y = k + true");
  // Procedure and class maps are keyed by lowercase name: f here, and c for Class C.
  const CodeEntry& inF = find(*p->procedures.at(L"f").program, L"k");
  EXPECT_EQ(kind(inF), "@literal");
  EXPECT_EQ(inF.value.vt, VT_I8);
  EXPECT_EQ(inF.value.llVal, 5);
  EXPECT_EQ(kind(find(*p->classes.at(L"c")->procedures.at(L"m").program, L"k")), "@literal");
  const CodeEntry& t = find(*p, L"true");
  EXPECT_EQ(kind(t), "@literal");
  // Constants fold to typed literals. k becomes the 64-bit integer 5, and true becomes a VT_BOOL
  // whose 64 bits are all set, read as llVal -1.
  EXPECT_EQ(t.value.vt, VT_BOOL);
  EXPECT_EQ(t.value.llVal, -1);
}

TEST(Resolve, SlotsOfOwnParentAndRootFrames) {
  ProgramPtr p = parse(
      L"Dim g0, g1\n"
      L"Function F(a)\n  F = a + g1\n  x = F(1)\nEnd Function\n"
      L"Class C\n  Dim member\n  Sub m\n    member = g0\n  End Sub\nEnd Class\n"
      L"g1 = unknown");
  CProgram* f = p->procedures.at(L"f").program;
  // Entry 0 is the leading ':', so entry 1 is the assignment target F, the function's result in
  // slot 0. Its parameter a takes slot 1.
  const CodeEntry& result = f->code[1];
  EXPECT_EQ(narrow(result.token), "F");
  EXPECT_EQ(kind(result), "@dim");
  EXPECT_EQ(result.value.ullVal, 0u);
  EXPECT_EQ(kind(find(*f, L"a")), "@dim");
  EXPECT_EQ(find(*f, L"a").value.ullVal, 1u);
  EXPECT_EQ(kind(find(*f, L"g1")), "@pdim");  // the parent is the root here
  // g1 is the root's second Dim, so its slot is 1, with g0 at 0.
  EXPECT_EQ(find(*f, L"g1").value.ullVal, 1u);
  // F followed by "(" is the procedure calling itself: left to run time.
  EXPECT_EQ(kind(find(*f, L"F", 3)), "@");
  EXPECT_EQ(kind(find(*f, L"x")), "@");

  CProgram* m = p->classes.at(L"c")->procedures.at(L"m").program;
  // Inside a class method the class is the parent, so member is a parent slot and g0, one level
  // further out, is a root slot.
  EXPECT_EQ(kind(find(*m, L"member")), "@pdim");
  EXPECT_EQ(kind(find(*m, L"g0")), "@gdim");
  EXPECT_EQ(find(*m, L"g0").value.ullVal, 0u);
  EXPECT_EQ(kind(find(*p, L"g1")), "@dim");
  // Names declared nowhere, such as x in F or unknown here, keep the bare @ word for run time.
  EXPECT_EQ(kind(find(*p, L"unknown")), "@");
}

TEST(Resolve, InnermostScopeWinsOverOuterConstants) {
  ProgramPtr p = parse(
      L"Const k = 1\nFunction f\n  Dim k\n  k = 2\nEnd Function\nSub s\n  Const k = 3\n  x = k\nEnd Sub");
  // f's own Dim k hides the root Const, and in s the local Const 3 is used instead of the root's
  // 1.
  EXPECT_EQ(kind(find(*p->procedures.at(L"f").program, L"k")), "@dim");
  const CodeEntry& own = find(*p->procedures.at(L"s").program, L"k");
  EXPECT_EQ(kind(own), "@literal");
  EXPECT_EQ(own.value.llVal, 3);
}

TEST(Resolve, ClosuresCaptureTheirParentsVariables) {
  ProgramPtr p = parse(
      L"Function outer(a)\n"
      L"  Dim b\n"
      L"  h = Function()\n"
      L"    h2 = Function() b + a + b End Function\n"
      L"    x = a\n"
      L"  End Function\n"
      L"End Function");
  ASSERT_FALSE(p->failed());
  CProgram* outer = p->procedures.at(L"outer").program;
  ASSERT_EQ(outer->closures.size(), 1u);
  CProgram* c1 = outer->closures[0];
  ASSERT_EQ(c1->closures.size(), 1u);
  CProgram* c2 = c1->closures[0];
  // c1 captures a (slot 1 of outer) when its own code uses it; c2 captures
  // b and a from outer through c1's captures.
  EXPECT_EQ(kind(find(*c1, L"a")), "@cdim");
  EXPECT_EQ(kind(find(*c2, L"b")), "@cdim");
  // Capture numbers follow first use in c2's code: b appears first, so it is 0 and a is 1. b's
  // second use shares the same capture, which gives two values.
  EXPECT_EQ(find(*c2, L"b").value.ullVal, 0u);
  EXPECT_EQ(find(*c2, L"a").value.ullVal, 1u);
  EXPECT_EQ(c2->captureValues.size(), 2u);
  // c1 uses a itself; b reaches c2 through a capture that c1 gains for it.
  ASSERT_EQ(c1->captures.count(L"a"), 1u);
  ASSERT_EQ(c1->captures.count(L"b"), 1u);
  // In c1 the sources are outer's slots: a is 1 as the parameter, and b is 2 after it.
  EXPECT_EQ(c1->captureSources[c1->captures.at(L"a")], 1u);
  EXPECT_EQ(c1->captureSources[c1->captures.at(L"b")], 2u);
  ASSERT_EQ(c2->captures.count(L"a"), 1u);
  // c2's sources are c1's capture numbers marked with kCaptureOfCapture, since the values come
  // from c1's captures rather than from a frame.
  EXPECT_EQ(c2->captureSources[c2->captures.at(L"a")], c1->captures.at(L"a") | CProgram::kCaptureOfCapture);
  EXPECT_EQ(c2->captureSources[c2->captures.at(L"b")], c1->captures.at(L"b") | CProgram::kCaptureOfCapture);
}

TEST(Resolve, NestedClosuresAtTopLevelSeeGlobalsDirectly) {
  ProgramPtr p = parse(L"Dim g\nh = Function()\n  h2 = Function() g End Function\nEnd Function");
  CProgram* c2 = p->closures[0]->closures[0];
  EXPECT_EQ(kind(find(*c2, L"g")), "@gdim");
  // At top level g is a global, so neither closure captures it and c1's capture set stays empty.
  EXPECT_TRUE(p->closures[0]->captures.empty());
}

TEST(Resolve, LabelsBecomeCodePositions) {
  ProgramPtr p = parse(L"@top\nx = 1\ngoto @top\ngoto @nowhere");
  const CodeEntry& target = find(*p, L"@top");
  EXPECT_EQ(kind(target), "@literal");
  EXPECT_EQ(target.value.vt, VT_UI8);
  // A known label becomes an unsigned literal holding its position in the code; an unknown one
  // stays a plain name.
  EXPECT_EQ(target.value.ullVal, p->labels.at(L"@top"));
  EXPECT_EQ(kind(find(*p, L"@nowhere")), "@");
}

TEST(Resolve, OptionExplicitReachesEveryNestedUnit) {
  // Option Explicit stands after all the units yet still reaches the Sub, the closure inside it
  // and the class.
  ProgramPtr p = parse(L"Sub s\n  f = Function() 1 End Function\nEnd Sub\nClass C\nEnd Class\nOption Explicit");
  CProgram* s = p->procedures.at(L"s").program;
  EXPECT_TRUE(s->optionExplicit);
  EXPECT_TRUE(s->closures[0]->optionExplicit);
  EXPECT_TRUE(p->classes.at(L"c")->optionExplicit);
}

}  // namespace
