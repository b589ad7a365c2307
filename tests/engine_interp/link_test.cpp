// What linking binds: named items and their members, built-in functions and
// constants, and what it leaves for the run-time lookup.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

// The word each entry is bound to after linking, separated by "|" (the
// leading ":" and the closing entry left out).
std::string bound_words(const CProgram& p) {
  std::string out;
  for (std::size_t i = 1; i + 1 < p.code.size(); ++i) {
    if (!out.empty()) out += "|";
    const wchar_t* word = word_of_handler(p.code[i].handler);
    out += word ? narrow(word) : "?";
  }
  return out;
}

struct LinkCase {
  const char* name;
  const wchar_t* script;
  const char* words;
};

class Link : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Link, BindsNames) {
  ScriptRun run(GetParam().script, false);
  EXPECT_EQ(bound_words(*run.program), GetParam().words);
}

const LinkCase kLinks[] = {
    {"NamedItemMember", L"out.Write", "@ext|@noop|@extdisp"},
    {"NamedItemAnyCase", L"OUT.write", "@ext|@noop|@extdisp"},
    {"UnknownMemberStaysForRunTime", L"out.Nope", "@ext|.|@"},
    {"BuiltinFunctionByDispid", L"x = Len", "@|=|@env"},
    {"BuiltinConstantFolded", L"x = vbTextCompare", "@|=|@literal"},
    {"UnknownNameStays", L"x = somethingElse", "@|=|@"},
    {"MemberAfterNullSafeDotStays", L"x = y?.Len", "@|=|@|?.|@"},
    {"DeclaredVariableResolvedEarlier", L"Dim v\nv = 1", "@dim|=|@literal"},
};
INSTANTIATE_TEST_SUITE_P(Names, Link, ::testing::ValuesIn(kLinks), case_name);

TEST(Link, FoldedConstantHasItsValue) {
  ScriptRun run(L"x = vbObjectError", false);
  const CodeEntry& e = run.program->code[3];
  EXPECT_EQ(e.value.vt, VT_I8);
  EXPECT_EQ(e.value.llVal, 2147745792LL);
}

}  // namespace
