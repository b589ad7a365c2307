// The page controller's template tags and built-in events, drawn during
// Process over stand-ins for the page's objects.
#include <gtest/gtest.h>

#include "plix/controller/controller_support.h"
#include "row_name.h"

namespace {

using namespace plix;
using namespace plix_test;

// Builds a zero-based VT_ARRAY | VT_VARIANT of BSTRs. The returned _variant_t owns the array and
// its strings.
_variant_t text_array(std::initializer_list<const wchar_t*> texts) {
  SAFEARRAYBOUND bound{static_cast<uint32_t>(texts.size()), 0};
  _variant_t v;
  v.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
  v.vt = VT_ARRAY | VT_VARIANT;
  VARIANT* items = nullptr;
  SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&items));
  size_t i = 0;
  for (const wchar_t* t : texts) {
    items[i].vt = VT_BSTR;
    items[i++].bstrVal = SysAllocString(t);
  }
  SafeArrayUnaccessData(v.parray);
  return v;
}

// Reads the procedure's array argument by reference and joins its strings with "+", so items a and
// b give "a+b". It indexes from 0 and reads every item as a BSTR.
std::wstring joined_parameters(DISPPARAMS* params) {
  VARIANT* array = params->rgvarg[0].pvarVal;
  VARIANT* items = nullptr;
  long upper = -1;
  SafeArrayGetUBound(array->parray, 1, &upper);
  SafeArrayAccessData(array->parray, reinterpret_cast<void**>(&items));
  std::wstring out;
  for (long i = 0; i <= upper; ++i) out += (i ? L"+" : L"") + std::wstring(items[i].bstrVal);
  SafeArrayUnaccessData(array->parray);
  return out;
}

// A page with a value in every place a tag can read from.
struct TagPage {
  // Shared with FakePage, so values set here are seen as the page's session.
  std::shared_ptr<ValueStore> session = std::make_shared<ValueStore>();
  // Declared after session, so session is built first and can be handed to the page.
  FakePage page{session};
  Log log;
  RecordingScript script{L"", &log};

  TagPage() {
    session->values[L"s"] = _variant_t(L"<i>");
    page.application->store.values[L"a"] = _variant_t(L"x&y");
    page.query(L"q", {L"<1>"});
    page.query(L"tags", {L"t1", L"t2"});
    page.query(L"both", {L"query"});
    page.request->form->add(L"both", {L"form"});
    page.request->cookies->add(L"ck", {L"cookie"});
    // v is a script variable. f is a procedure that returns its parameters joined. OnDraw_greet
    // writes "Hello " and its parameters, encoded.
    RecordingScript::Member variable;
    variable.value = _variant_t(L"<v>");
    variable.procedure = false;
    script.on(L"v", variable);
    RecordingScript::Member procedure;
    procedure.answer = [](DISPPARAMS* params) { return _variant_t(joined_parameters(params).c_str()); };
    script.on(L"f", procedure);
    RecordingScript::Member greet;
    greet.action = [](DISPPARAMS* params) {
      controller_of(params)->Write(_bstr_t((L"Hello " + joined_parameters(params)).c_str()).GetBSTR(), VARIANT_TRUE);
    };
    script.on(L"OnDraw_greet", greet);
  }

  // Runs Process; On_StartDraw fills View, Include and the Bag, then renders.
  HRESULT rendered = E_UNEXPECTED;
  // The start handler captures text by value and writes rendered through this, so the TagPage must
  // outlive Process. rendered keeps E_UNEXPECTED if On_StartDraw never ran. Name is set to "u"
  // before Process.
  HRESULT draw(Controller& c, const std::wstring& text) {
    RecordingScript::Member start;
    start.action = [this, text](DISPPARAMS* params) {
      IPlix* p = controller_of(params);
      store_in(p, &IPlix::get_View, L"lt", _variant_t(L"<b>"));
      store_in(p, &IPlix::get_View, L"price", _variant_t(5LL));
      store_in(p, &IPlix::get_View, L"list", text_array({L"a", L"b"}));
      store_in(p, &IPlix::get_Include, L"inc", _variant_t(5LL));
      store_in(p, &IPlix::get_Bag, L"b", _variant_t(L"<u>"));
      rendered = p->ProcessTemplate(_bstr_t(text.c_str()).GetBSTR());
    };
    script.on(L"On_StartDraw", start);
    c.p->put_Name(_bstr_t(L"u").GetBSTR());
    c.add(script);
    EXPECT_EQ(c.p->Process(), S_OK);
    return rendered;
  }
};

// The expected result and last error default to success and empty text. null_is_empty sets
// NullIsEmpty before drawing.
struct TagCase {
  const char* name;
  const wchar_t* text;
  const wchar_t* output;
  HRESULT hr = S_OK;
  const wchar_t* error = L"";
  bool null_is_empty = false;
};

std::ostream& operator<<(std::ostream& os, const TagCase& c) { return os << c.name; }

class Tags : public PlixController, public testing::WithParamInterface<TagCase> {};

// The body holds what was drawn before any failing tag, and last_error names the template that
// failed.
TEST_P(Tags, DrawTheirSource) {
  TagPage page;
  Controller c;
  c.p->put_NullIsEmpty(GetParam().null_is_empty ? VARIANT_TRUE : VARIANT_FALSE);
  EXPECT_EQ(page.draw(c, GetParam().text), GetParam().hr);
  EXPECT_EQ(page.page.response->body, GetParam().output);
  EXPECT_EQ(last_error(), GetParam().error);
}

const TagCase kTags[] = {
    {"ViewEncoded", L"(#*lt#)", L"&lt;b&gt;"},
    {"ViewRaw", L"(#/lt#)", L"<b>"},
    {"ViewNumber", L"(#/price#)", L"5"},
    {"ViewArrayElement", L"(#/list|1#)", L"b"},
    {"ViewArrayIsNoText", L"[(#/list#)]", L"[", E_INVALIDARG, L"[(#/list#)]"},
    {"ViewArrayNullIsEmpty", L"[(#/list#)]", L"[]", S_OK, L"", true},
    {"SessionEncoded", L"(#=s#)", L"&lt;i&gt;"},
    {"SessionRaw", L"(#~s#)", L"<i>"},
    {"ApplicationEncoded", L"(#+a#)", L"x&amp;y"},
    {"ApplicationRaw", L"(#-a#)", L"x&y"},
    {"BagEncoded", L"(#&b#)", L"&lt;u&gt;"},
    {"BagRaw", L"(#|b#)", L"<u>"},
    {"RequestEncoded", L"(#$q#)", L"&lt;1&gt;"},
    {"RequestRaw", L"(#\\q#)", L"<1>"},
    {"RequestSecondValue", L"(#$tags|2#)", L"t2"},
    {"RequestQueryBeforeForm", L"(#$both#)", L"query"},
    {"RequestCookie", L"(#$ck#)", L"cookie"},
    {"RequestServerVariableNeverAccepted", L"[(#$REQUEST_METHOD#)]", L"[]"},
    {"ScriptVariableEncoded", L"(#;v#)", L"&lt;v&gt;"},
    {"ScriptVariableRaw", L"(#:v#)", L"<v>"},
    {"ScriptProcedureGetsParameters", L"(#:f|a#|#b#)", L"a+b"},
    {"UnknownScriptNameIsReported", L"[(#;total#)]", L"[", DISP_E_UNKNOWNNAME, L"[(#;total#)]"},
    {"CommandLinkEncoded", L"(#!save#)", L"?c=save&amp;"},
    {"CommandLinkRaw", L"(#?save#)", L"?c=save&"},
    {"CommandParameterName", L"(#!#)", L"c"},
    {"IncludeOfNoTextDrawsNothing", L"[(#@inc#)(#@missing#)]", L"[]"},
    {"OtherCharactersDrawNothing", L"[(#xname#)(##)]", L"[]"},
    {"EventHandler", L"(#%greet|<Ann>#)", L"Hello &lt;Ann&gt;"},
    {"UnknownEvent", L"(#%nope#)", L"", E_FAIL, L"Event 'OnDraw_nope' not found."},
};

INSTANTIATE_TEST_SUITE_P(Plix, Tags, testing::ValuesIn(kTags), row_name);

// ---- Built-in events ------------------------------------------------------------

struct EventCase {
  const char* name;
  const wchar_t* text;
  const wchar_t* error;
};

std::ostream& operator<<(std::ostream& os, const EventCase& c) { return os << c.name; }

class BuiltInEventParameters : public PlixController, public testing::WithParamInterface<EventCase> {};

// Message k holds 9, so a _Message_Text nested in a _Message can reach a message value. Each row
// passes a wrong number of parameters, so the draw fails with E_FAIL.
TEST_P(BuiltInEventParameters, AreCounted) {
  TagPage page;
  Controller c;
  _variant_t nine(9LL);
  c.p->AddMessage(&nine, _bstr_t(L"k").GetBSTR());
  EXPECT_EQ(page.draw(c, GetParam().text), E_FAIL);
  EXPECT_EQ(last_error(), GetParam().error);
}

// _Message_Text with one text cannot serve message value 9, which gives the length error. Used
// outside any _Message, it fails with no error text.
const EventCase kEvents[] = {
    {"InputDefault", L"(#%_InputDefault|a#|#b#|#c#)", L"Invalid OnDraw__InputDefault param length."},
    {"InputDefaultV", L"(#%_InputDefaultV|a#|#b#|#c#|#d#|#e#)", L"Invalid OnDraw__InputDefaultV param length."},
    {"InputDefaultP", L"(#%_InputDefaultP#)", L"Invalid OnDraw__InputDefaultP param length."},
    {"Input", L"(#%_Input|a#)", L"Invalid OnDraw__Input param length."},
    {"InputV", L"(#%_InputV|a#|#b#|#c#|#d#)", L"Invalid OnDraw__InputV param length."},
    {"InputP", L"(#%_InputP#)", L"Invalid OnDraw__InputP param length."},
    {"InputSelected", L"(#%_Input_Default|a#)", L"Invalid OnDraw__Input_Default param length."},
    {"InputVSelected", L"(#%_InputV_Default|a#|#b#|#c#)", L"Invalid OnDraw__InputV_Default param length."},
    {"InputPSelected", L"(#%_InputP_Default#)", L"Invalid OnDraw__InputP_Default param length."},
    {"Message", L"(#%_Message#)", L"Invalid OnDraw__Message param length."},
    {"MessageTooMany", L"(#%_Message|a#|#b#|#c#|#d#)", L"Invalid OnDraw__Message param length."},
    {"MessageTextNumberOutOfRange", L"(#%_Message|k#|#(#%_Message_Text|one#)#)",
     L"Invalid OnDraw__Message_Text param length."},
    {"MessageTextOutsideMessage", L"(#%_Message_Text|one#)", L""},
};

INSTANTIATE_TEST_SUITE_P(Plix, BuiltInEventParameters, testing::ValuesIn(kEvents), row_name);

// _Input draws its third parameter with _Input_Name and _Input_Value set. The value counts 1, 2
// for each name and keeps counting on a second Process of the same controller.
TEST_F(PlixController, InputCountersDrawAsTextAcrossRendersAndRuns) {
  TagPage page;
  Controller c;
  const std::wstring input = L"(#%_Input|color#|##|#[(#/_Input_Name#)=(#/_Input_Value#)]#)";
  EXPECT_EQ(page.draw(c, input + input), S_OK);
  EXPECT_EQ(page.page.response->body, L"[color=1][color=2]");
  // Another family counts on its own; the next run of the same object goes on.
  EXPECT_EQ(c.p->Process(), S_OK);
  EXPECT_EQ(page.page.response->body, L"[color=1][color=2][color=3][color=4]");
}

// _InputDefault compares the Bag value with the given text and draws yes or no. The V form reads
// View, where list holds b, and the P form reads the script variable. A nested _InputV_Default
// draws its second parameter, on, when the value matches, whether the value is given (5 against
// price 5) or omitted.
TEST_F(PlixController, InputEventsCompareWithTheirSource) {
  struct Row {
    const char* name;
    const wchar_t* text;
    const wchar_t* output;
  } rows[] = {
      {"BagEqual", L"(#%_InputDefault|b#|#<u>#|#yes#|#no#)", L"yes"},
      {"BagOther", L"(#%_InputDefault|b#|#x#|#yes#|#no#)", L"no"},
      {"ViewArrayElement", L"(#%_InputDefaultV|list#|#b#|#yes#|#no#)", L"yes"},
      {"ScriptVariable", L"(#%_InputDefaultP|v#|#<v>#|#yes#|#no#)", L"yes"},
      {"GivenValueSelects", L"(#%_InputV|price#|#5#|#(#%_InputV_Default|off#|#on#)#)", L"on"},
      {"SourceValueSelects", L"(#%_InputV|lt#|#(#%_InputV_Default|off#|#on#)#)", L"on"},
      {"BagValueSelects", L"(#%_Input|b#|#<u>#|#(#%_Input_Default|off#|#on#)#)", L"on"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TagPage page;
    Controller c;
    EXPECT_EQ(page.draw(c, row.text), S_OK);
    std::wstring error = last_error();
    EXPECT_EQ(error, L"");
    EXPECT_EQ(page.page.response->body, row.output);
  }
}

// Messages under one key draw in the order added, each through the inner template. _Message_Text
// picks a text by a number value, so 2 gives "two", while a text message such as "<first>" is
// drawn raw. The message added while drawing does not appear. A key with no messages draws the
// fourth parameter. MessageExists takes a text key, or an omitted one meaning any, and rejects a
// number.
TEST_F(PlixController, MessagesDrawInOrderFromACopyOfTheList) {
  TagPage page;
  Controller c;
  _variant_t first(L"<first>"), two(2LL);
  c.p->AddMessage(&first, _bstr_t(L"errors").GetBSTR());
  c.p->AddMessage(&two, _bstr_t(L"errors").GetBSTR());
  // A handler that adds a message to the list being drawn.
  RecordingScript::Member add;
  add.action = [](DISPPARAMS* params) {
    _variant_t more(L"later");
    controller_of(params)->AddMessage(&more, _bstr_t(L"errors").GetBSTR());
  };
  page.script.on(L"OnDraw_add", add);
  EXPECT_EQ(page.draw(c,
                      L"(#%_Message|errors#|#[(#%add#)(#%_Message_Text|one#|#two#)]#|#none#)"
                      L"(#%_Message|other#|#x#|#none#)"),
            S_OK);
  EXPECT_EQ(page.page.response->body, L"[<first>][two]none");
  VARIANT_BOOL exists = VARIANT_FALSE;
  _variant_t errors(L"errors"), other(L"other"), omitted, number(1LL);
  omitted.vt = VT_ERROR;
  EXPECT_EQ(c.p->MessageExists(&errors, &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  EXPECT_EQ(c.p->MessageExists(&other, &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(c.p->MessageExists(&omitted, &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_TRUE);
  EXPECT_EQ(c.p->MessageExists(&number, &exists), E_INVALIDARG);
}

// A script member named OnDraw__Input runs instead of the built-in event, even with one parameter,
// a count the built-in would reject.
TEST_F(PlixController, ScriptHandlerReplacesTheBuiltInEvent) {
  TagPage page;
  Controller c;
  RecordingScript::Member own;
  own.action = [](DISPPARAMS* params) { controller_of(params)->Write(_bstr_t(L"own").GetBSTR(), VARIANT_FALSE); };
  page.script.on(L"OnDraw__Input", own);
  EXPECT_EQ(page.draw(c, L"(#%_Input|x#)"), S_OK);
  EXPECT_EQ(page.page.response->body, L"own");
}

// Before Process, View, Include, _InputV and Bag tags fail with E_FAIL, and text ahead of the
// failing tag is still written. Bag asks for a Name.
TEST_F(PlixController, ViewTagsOutsideProcessFailCleanly) {
  FakePage page;
  Controller c;
  EXPECT_EQ(c.render(L"a(#/x#)"), E_FAIL);
  EXPECT_EQ(c.render(L"(#@x#)"), E_FAIL);
  EXPECT_EQ(c.render(L"(#%_InputV|k#|#t#)"), E_FAIL);
  EXPECT_EQ(c.render(L"(#&x#)"), E_FAIL);
  EXPECT_EQ(last_error(), L"Could not get Bag. Please specify property 'Name'.");
  EXPECT_EQ(page.response->body, L"a");
}

}  // namespace
