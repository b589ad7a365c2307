// TextTemplator with fake scripts and a fake output: how tags find their
// values, both fallbacks, comments and failures.
#include <gtest/gtest.h>

#include "components/plix/classes.h"
#include "plix/fake_scripts.h"

namespace {

using namespace plix;
using namespace plix_test;

// Each test gets a pooled templator whose stream is a TextSink; scripts added through add_script
// are also released in TearDown.
class TextTemplatorTest : public testing::Test {
protected:
  void SetUp() override {
    object = TextTemplatorObject::pool().Take();
    // The pool can hand back null, and every later step needs an object.
    ASSERT_NE(object, nullptr);
    // The same object seen through ITextTemplator; TearDown releases it through this pointer.
    t = object;
    sink = new TextSink();
    ASSERT_EQ(t->putref_Stream(sink), S_OK);
  }
  void TearDown() override {
    // The templator goes first, before the sink and scripts it may still refer to.
    t->Release();
    sink->Release();
    for (FakeScript* s : scripts) s->Release();
  }
  // The fixture keeps its own reference to each script, apart from the one the templator takes.
  FakeScript* add_script() {
    FakeScript* s = new FakeScript();
    scripts.push_back(s);
    EXPECT_EQ(t->putref_Script(s), S_OK);
    return s;
  }
  // The _bstr_t keeps the text alive for the whole call.
  HRESULT process(const wchar_t* text) {
    _bstr_t b(text);
    return t->ProcessTemplate(b.GetBSTR());
  }

  TextTemplatorObject* object = nullptr;
  ITextTemplator* t = nullptr;
  TextSink* sink = nullptr;
  std::vector<FakeScript*> scripts;
};

// "x" is answered by the second script. "only" is unknown there, so the search goes on to the
// first script and gets "old". The asked list shows the second script was asked for both names.
TEST_F(TextTemplatorTest, LastAddedScriptIsAskedFirst) {
  FakeScript* first = add_script();
  first->variable(L"x", _variant_t(L"first"));
  first->variable(L"only", _variant_t(L"old"));
  FakeScript* second = add_script();
  second->variable(L"x", _variant_t(L"second"));
  EXPECT_EQ(process(L"(#x#)/(#only#)"), S_OK);
  EXPECT_EQ(sink->text, L"second/old");
  EXPECT_EQ(second->asked, (std::vector<std::wstring>{L"x", L"only"}));
  IDispatch* last = nullptr;
  // get_Script gives the latest script with a reference added, which the test releases.
  EXPECT_EQ(t->get_Script(&last), S_OK);
  EXPECT_EQ(last, static_cast<IDispatch*>(second));
  last->Release();
}

// The procedure receives the templator itself and the parameters split at "#|#".
TEST_F(TextTemplatorTest, ProcedureIsCalledWithTemplatorAndParameters) {
  FakeScript* s = add_script();
  s->procedure(L"F", _variant_t(5));
  EXPECT_EQ(process(L"<(#F|a#|#b#)>"), S_OK);
  EXPECT_EQ(sink->text, L"<5>");
  EXPECT_EQ(s->called_with, static_cast<IDispatch*>(t));
  EXPECT_EQ(s->called_params, (std::vector<std::wstring>{L"a", L"b"}));
}

// Parameter "1" picks the second element, so indexing is zero-based.
TEST_F(TextTemplatorTest, VariableIsResolvedWithParameters) {
  FakeScript* s = add_script();
  s->variable(L"list", text_array({L"p", L"q"}));
  EXPECT_EQ(process(L"(#list|1#)"), S_OK);
  EXPECT_EQ(sink->text, L"q");
}

// The unnamed script is added last, so it is asked first and fails. The keyed script then answers
// through its default member with the tag name as key. When no script resolves a name, the last
// failure comes back.
TEST_F(TextTemplatorTest, UnknownNameFallsBackToDefaultMembers) {
  FakeScript* keyed = add_script();
  keyed->has_default = true;
  keyed->keyed[L"k"] = _variant_t(L"from default");
  add_script();  // knows nothing, asked first, fails
  EXPECT_EQ(process(L"a(#k|ignored#)b"), S_OK);
  EXPECT_EQ(sink->text, L"afrom defaultb");
  EXPECT_EQ(process(L"(#missing#)"), DISP_E_MEMBERNOTFOUND);  // the last failure
}

// The text before the tag stays written.
TEST_F(TextTemplatorTest, WithoutScriptsANameIsUnknown) {
  EXPECT_EQ(process(L"a(#x#)"), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(sink->text, L"a");
}

// A property failure other than the fallback codes stops the search and is returned as is.
TEST_F(TextTemplatorTest, OtherPropertyFailuresAreReturned) {
  FakeScript* s = add_script();
  s->variable(L"x", _variant_t(1));
  s->property_failure = E_ACCESSDENIED;
  EXPECT_EQ(process(L"(#x#)"), E_ACCESSDENIED);
}

// Tags starting with a blank, tab, newline or carriage return write nothing; only the bare
// "(#note#)" gives N.
TEST_F(TextTemplatorTest, WhitespaceTagsAreComments) {
  FakeScript* s = add_script();
  s->variable(L"note", _variant_t(L"N"));
  EXPECT_EQ(process(L"a(# note #)(#\tnote#)(#\nnote#)(#\rnote#)b(#note#)"), S_OK);
  EXPECT_EQ(sink->text, L"abN");
}

TEST_F(TextTemplatorTest, UnbalancedMarksReportInvalidMarkOrder) {
  last_reported_error() = {};
  EXPECT_EQ(process(L"abc#)"), E_FAIL);
  EXPECT_EQ(sink->text, L"abc");
  EXPECT_EQ(last_reported_error().source, L"Templator");
  EXPECT_EQ(last_reported_error().description, L"Invalid mark order.");
}

// Write needs the stream sink, and Flush needs a stream component. After the stream is cleared,
// get_Stream gives null and Write fails.
TEST_F(TextTemplatorTest, WriteAndFlushNeedTheirSinks) {
  _bstr_t text(L"w");
  EXPECT_EQ(t->Write(text.GetBSTR()), S_OK);
  EXPECT_EQ(sink->text, L"w");
  BSTR flushed = nullptr;
  EXPECT_EQ(t->Flush(&flushed), E_FAIL);  // not a stream component
  EXPECT_EQ(t->putref_Stream(nullptr), S_OK);
  IUnknown* out = nullptr;
  EXPECT_EQ(t->get_Stream(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(t->Write(text.GetBSTR()), E_FAIL);
}

TEST_F(TextTemplatorTest, ScriptIsSetByReferenceOnly) {
  FakeScript* s = new FakeScript();
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  arg.pdispVal = s;
  DISPID named = DISPID_PROPERTYPUT;
  // A property put names its value with DISPID_PROPERTYPUT.
  DISPPARAMS params = {&arg, &named, 1, 1};
  // Dispatch id 1 refuses a plain property put.
  EXPECT_EQ(t->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(t->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr, nullptr), S_OK);
  // One reference is the test's and one is the templator's.
  EXPECT_EQ(s->refs, 2);  // the templator keeps a reference
  s->Release();
}

}  // namespace
