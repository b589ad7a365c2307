// Pages' scripts driving a page controller through the real script engine:
// handlers are functions of a script class instance given to AddScript.
#include <gtest/gtest.h>

#include "plix/controller/controller_support.h"
#include "row_name.h"

namespace {

using namespace plix_test;
using engine_host::Engine;

// Registers the controller's library and its clsid file from the build output, so that
// CreateObject("Plix.Plix") in the scripts finds it.
void register_plix() {
  ASSERT_TRUE(engine_host::register_component_files(
      HALV_OUT, {"{717FA104-3BC5-4B9E-8112-106B75FD22C4}.dylib", "PLIX.PLIX.clsid"}));
}

struct ScriptCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* out;       // what the script wrote to its own output
  const wchar_t* response;  // what reached the page's Response
};

std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

class ScriptedController : public PlixController, public testing::WithParamInterface<ScriptCase> {
protected:
  // Registration runs once per suite, after the base suite's setup.
  static void SetUpTestSuite() {
    PlixController::SetUpTestSuite();
    register_plix();
  }
};

// The query carries c=save, which selects OnCommand_save, and who=<Ann>, which the template reads.
// Each error the engine reports fails the test, naming its line.
TEST_P(ScriptedController, RunsTheCycle) {
  FakePage page;
  page.query(L"c", {L"save"});
  page.query(L"who", {L"<Ann>"});
  Engine engine;
  EXPECT_EQ(engine.run(GetParam().script), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "line " << e.line << ": " << std::string(e.description.begin(), e.description.end());
  EXPECT_EQ(engine.output(), GetParam().out);
  EXPECT_EQ(page.response->body, GetParam().response);
}

// The Page class records each event it sees in Log. On_StartProcess returns Answer when Answer is
// set. The template draws Title encoded, the request's who encoded, and a raw command link to
// edit. Twice doubles its argument for FireEvent. The closing lines create h and the controller p,
// and give h to p.
#define HANDLERS                                                                     \
  L"Class Page\n"                                                                    \
  L"  Public Log, Answer\n"                                                          \
  L"  Public Function On_StartProcess(p, a)\n"                                       \
  L"    Log = Log & \"start;\"\n"                                                    \
  L"    If Not IsEmpty(Answer) Then On_StartProcess = Answer\n"                      \
  L"  End Function\n"                                                                \
  L"  Public Function OnCommand_save(p, a) : Log = Log & \"save;\" : End Function\n" \
  L"  Public Function On_StartDraw(p, a)\n"                                          \
  L"    Log = Log & \"draw;\"\n"                                                     \
  L"    p.ProcessTemplate \"[(#;Title#)|(#$who#)|(#?edit#)]\"\n"                     \
  L"  End Function\n"                                                                \
  L"  Public Property Get Title : Title = \"<T>\" : End Property\n"                  \
  L"  Public Function Twice(p, a) : Twice = a * 2 : End Function\n"                  \
  L"  Public Function On_EndProcess(p, a) : Log = Log & \"end\" : End Function\n"    \
  L"End Class\n"                                                                     \
  L"Set h = New Page\n"                                                              \
  L"Set p = CreateObject(\"Plix.Plix\")\n"                                           \
  L"p.AddScript h\n"

// False from On_StartProcess skips the command and drawing but still runs On_EndProcess, while 0
// goes on. An unknown command fails Process with error 51 after start and before end. FireEvent
// returns found and fills r by reference. Writes before a Redirect stay in the body. ToCommand
// encodes the space in "a b" as "+".
const ScriptCase kScripts[] = {
    {"FullCycle", HANDLERS L"p.Process\nout.Write h.Log\n", L"start;save;draw;end",
     L"[&lt;T&gt;|&lt;Ann&gt;|?c=edit&]"},
    {"StartProcessFalseSkipsToTheEnd", HANDLERS L"h.Answer = False\np.Process\nout.Write h.Log\n", L"start;end",
     L""},
    {"AnswerZeroGoesOn", HANDLERS L"h.Answer = 0\np.Process\nout.Write h.Log\n", L"start;save;draw;end",
     L"[&lt;T&gt;|&lt;Ann&gt;|?c=edit&]"},
    {"UnknownCommandFails",
     HANDLERS L"p.Command = \"nope\"\nOn Error Resume Next\np.Process\nout.Write h.Log & \"|\" & Err.Number\n",
     L"start;|51", L""},
    {"FireEventReturnsTheValue",
     HANDLERS L"Dim r\nfound = p.FireEvent(\"Twice\", 21, r)\nout.Write found & \" \" & r & \" \" & p.FireEvent(\"None\", 1, r)\n",
     L"True 42 False", L""},
    {"WriteAndRedirect",
     HANDLERS L"p.Write \"<a>\", True\np.SelfEncode = True\np.Write \"<b>\", True\np.Write \"<c>\", False\np.Redirect \"/x\"\n",
     L"", L"&lt;a&gt;&lt;b&gt;<c>"},
    {"RequestIgnoresItsArgument",
     HANDLERS L"Set q = p.Request\nout.Write q(\"who\") & \"|\" & p.ToCommand(\"a b\")\n", L"<Ann>|?c=a+b&", L""},
};

INSTANTIATE_TEST_SUITE_P(Plix, ScriptedController, testing::ValuesIn(kScripts), row_name);

}  // namespace
