// The "_PROG_" listing.
#include <gtest/gtest.h>

#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// mask_addresses replaces the pointer values in the listing. This lets the expected texts show <p>
// where an address was printed and keeps them the same from run to run.
std::string dump_of(const CProgram& p) {
  std::string out;
  p.dump_to(out);
  return mask_addresses(out);
}

TEST(ProgramDump, EmptyText) {
  ProgramPtr p = parse(L"");
  EXPECT_EQ(dump_of(*p),
            "***void CProgram::dump() name: <p>\n"
            "***void CProgram::dump() cnst:empty[0x0000]\n"
            "***void CProgram::dump() cnst:false[0x000b]\n"
            "***void CProgram::dump() cnst:nothing[0x0009]\n"
            "***void CProgram::dump() cnst:null[0x0001]\n"
            "***void CProgram::dump() cnst:true[0x000b]\n"
            "***void CProgram::dump() code[000000]:':'               p:':'               v:[0x0, 0x0, 0x0] l:0\n"
            "***void CProgram::dump() code[000001]:''                p:''                v:[0x0, 0x0, 0x0] l:0\n"
            "***void CProgram::dump() //\n");
}

TEST(ProgramDump, ProceduresFollowTheirRowAndLongTokensGetOneSpace) {
  ProgramPtr p = parse(
      L"Dim a\nFunction f(x, y = 2)\n  f = x\nEnd Function\na = f(1) ' call\nabcdefghijklmnop = &H10\n"
      L"Property Let v(n)\nEnd Property\nwend");
  const std::string head = "***void CProgram::dump() ";
  const std::string constants = head + "cnst:empty[0x0000]\n" + head + "cnst:false[0x000b]\n" + head +
                                "cnst:nothing[0x0009]\n" + head + "cnst:null[0x0001]\n" + head +
                                "cnst:true[0x000b]\n";
  // Each token column is padded so the quoted token and its blanks fill 18 characters. 'f' with
  // its quotes is 3 characters followed by 15 blanks, while the 16-letter name quoted is already
  // 18 and keeps only one separating blank. The last v field holds a literal's value: 1 for '1'
  // and 0x10 for &H10. After the main code each procedure follows with its name, parameters,
  // constants, names, code and closing '//'. f's result takes slot 0 and x, y take slots 1 and 2,
  // as its dnms lines and the third v field of its @dim entries show.
  EXPECT_EQ(dump_of(*p), head + "name: <p>\n" + constants + head + "dnms:a[0,0]\n" + head + "ddfs:0x0\n" + head +
                             "code[000000]:':'               p:':'               v:[0x0, 0x0, 0x0] l:0\n" + head +
                             "code[000001]:'a'               p:'@dim'            v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000002]:'='               p:'='               v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000003]:'f'               p:'@'               v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000004]:'('               p:'('               v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000005]:'1'               p:'@literal'        v:[0x14, 0x0, 0x1] l:4\n" + head +
                             "code[000006]:')'               p:')'               v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000007]:'\\n'              p:'\\n'              v:[0x0, 0x0, 0x0] l:4\n" + head +
                             "code[000008]:'abcdefghijklmnop' p:'@'               v:[0x0, 0x0, 0x0] l:5\n" + head +
                             "code[000009]:'='               p:'='               v:[0x0, 0x0, 0x0] l:5\n" + head +
                             "code[000010]:'&H10'            p:'@literal'        v:[0x14, 0x0, 0x10] l:5\n" + head +
                             "code[000011]:'\\n'              p:'\\n'              v:[0x0, 0x0, 0x0] l:5\n" + head +
                             "code[000012]:'wend'            p:'wend'            v:[0x0, 0x0, 0x0] l:8\n" + head +
                             "code[000013]:''                p:''                v:[0x0, 0x0, 0x0] l:8\n" + head +
                             "funcs:f(0x<p>)\n" + head + "name:f <p>\n" + head + "params:x\n" + head + "params:y\n" +
                             constants + head + "dnms:f[0,0]\n" + head + "dnms:x[0,1]\n" + head + "dnms:y[0,2]\n" +
                             head + "ddfs:0x0\n" + head + "ddfs:0xa\n" + head + "ddfs:0x14\n" + head +
                             "code[000000]:':'               p:':'               v:[0x0, 0x0, 0x0] l:1\n" + head +
                             "code[000001]:'f'               p:'@dim'            v:[0x0, 0x0, 0x0] l:2\n" + head +
                             "code[000002]:'='               p:'='               v:[0x0, 0x0, 0x0] l:2\n" + head +
                             "code[000003]:'x'               p:'@dim'            v:[0x0, 0x0, 0x1] l:2\n" + head +
                             "code[000004]:'\\n'              p:'\\n'              v:[0x0, 0x0, 0x0] l:2\n" + head +
                             "code[000005]:''                p:''                v:[0x0, 0x0, 0x0] l:3\n" + head +
                             "//\n" + head + "plets:v(0x<p>)\n" + head + "name:v <p>\n" + head + "params:n\n" +
                             constants + head + "dnms:n[0,1]\n" + head + "dnms:v[0,0]\n" + head + "ddfs:0x0\n" +
                             head + "ddfs:0xa\n" + head +
                             "code[000000]:':'               p:':'               v:[0x0, 0x0, 0x0] l:6\n" + head +
                             "code[000001]:''                p:''                v:[0x0, 0x0, 0x0] l:7\n" + head +
                             "//\n" + head + "//\n");
}

TEST(ProgramDump, IntegerDivisionIsAnOperatorWord) {
  // With or without blanks around it, "\\" is its own word between two names.
  ProgramPtr p = parse(L"pages = total\\size \\ 2");
  const std::string head = "***void CProgram::dump() ";
  const std::string d = dump_of(*p);
  // After ':' at index 0, pages and = take indexes 1 and 2, so total is index 3. Each backslash
  // sits between two names whether or not blanks surround it.
  EXPECT_NE(d.find(head + "code[000003]:'total'           p:'@'               v:[0x0, 0x0, 0x0] l:0\n" + head +
                   "code[000004]:'\\'               p:'\\'               v:[0x0, 0x0, 0x0] l:0\n" + head +
                   "code[000005]:'size'            p:'@'               v:[0x0, 0x0, 0x0] l:0\n" + head +
                   "code[000006]:'\\'               p:'\\'               v:[0x0, 0x0, 0x0] l:0\n" + head +
                   "code[000007]:'2'               p:'@literal'        v:[0x14, 0x0, 0x2] l:0\n"),
            std::string::npos)
      << d;
}

TEST(ProgramDump, UnknownWordShowsQuestionMarksAndTextIsUtf8) {
  ProgramPtr p = parse(L"na\u00efve = 1");
  p->code[2].word = static_cast<Word>(kWordRows + 3);
  const std::string d = dump_of(*p);
  // The non-ASCII letter is written as its UTF-8 bytes, yet the column still gets 11 blanks, like
  // the five-letter 'total'. The padding counts characters, not the eight bytes.
  EXPECT_NE(d.find("code[000001]:'na\xc3\xafve'           p:'@'"), std::string::npos) << d;
  EXPECT_NE(d.find("code[000002]:'='               p:'?"
                   "?"
                   "?'             v:"),
            std::string::npos)
      << d;
}

TEST(ProgramDump, StandardOutputGetsTheSameText) {
  ProgramPtr p = parse(L"x = 1");
  std::string expected;
  p->dump_to(expected);
  ::testing::internal::CaptureStdout();
  // The printf comes first, so the capture also shows that the listing appears after
  // already-written narrow output on the same stream, in order.
  std::printf("narrow output first\n");
  p->dump();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "narrow output first\n" + expected);
}

TEST(ProgramObject, AnswersNoInterfaceAndCountsReferences) {
  ProgramPtr p = parse(L"");
  // The sentinel shows that QueryInterface leaves the out pointer untouched when it answers
  // E_NOTIMPL.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(p->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(p->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  // ProgramPtr holds the one existing reference, so AddRef returns 2 and the matching Release
  // brings the count back to 1.
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
}

}  // namespace

namespace {

TEST(ProgramDump, ListingWordPrintsTheRunningProgram) {
  ProgramPtr p = parse(L"Sub s\nEnd Sub\n_PROG_");
  CProcessor* proc = new CProcessor(16);
  // Taken before the raw pointer is stored, so the program's count covers both ProgramPtr and the
  // processor's run state.
  p->AddRef();
  proc->m_run.m_pp = p.get();  // the processor's reference
  std::string expected;
  p->dump_to(expected);
  CodeEntry* word = nullptr;
  // Scanning finds the listing word wherever it lands once Sub s is taken out of the main code.
  for (CodeEntry& e : p->code)
    if (e.word == Word::Prog) word = &e;
  ASSERT_NE(word, nullptr);
  ::testing::internal::CaptureStdout();
  // handler_of gives the member function that runs a word. Calling it on the processor with the
  // _PROG_ entry must succeed and print exactly what dump_to produced.
  EXPECT_TRUE(((*proc).*handler_of(word->word))(*word));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  proc->Release();
}

}  // namespace
