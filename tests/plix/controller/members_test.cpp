// The page controller's members outside the cycle.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "plix/controller/controller_support.h"

namespace {

using namespace plix;
using namespace plix_test;

// Write with VARIANT_TRUE HTML-encodes its text. By default it goes through the page's Server
// object, counted by html_encodes. Once SelfEncode is on, it uses the controller's own encoder.
// The body check at the end shows both encoders give the same text: the quote becomes &quot; and
// the apostrophe stays as it is.
TEST_F(PlixController, WriteEncodesWithTheServerOrItsOwnEncoder) {
  FakePage page;
  Controller c;
  _bstr_t text(L"<a href=\"x\">'&");
  ASSERT_EQ(c.p->Write(text.GetBSTR(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(page.server->html_encodes, 1);
  c.p->put_SelfEncode(VARIANT_TRUE);
  ASSERT_EQ(c.p->Write(text.GetBSTR(), VARIANT_TRUE), S_OK);
  // Still 1: the second encoded write went through the controller's own encoder, not the server.
  EXPECT_EQ(page.server->html_encodes, 1);
  ASSERT_EQ(c.p->Write(text.GetBSTR(), VARIANT_FALSE), S_OK);
  ASSERT_EQ(c.p->Write(nullptr, VARIANT_TRUE), S_OK);  // nothing to encode
  const std::wstring encoded = L"&lt;a href=&quot;x&quot;&gt;'&amp;";
  // Two encoded copies, then the raw one. The null write added nothing.
  EXPECT_EQ(page.response->body, encoded + encoded + L"<a href=\"x\">'&");
  // Without an output there is nowhere to write.
  ASSERT_EQ(c.p->putref_Output(nullptr), S_OK);
  EXPECT_EQ(c.p->Write(text.GetBSTR(), VARIANT_FALSE), E_FAIL);
  // Rendering a template also fails once the output is gone.
  EXPECT_EQ(c.render(L"a"), E_FAIL);
}

// Redirect sets the status to "302 Object moved" and adds exactly one Location header carrying the
// URL unchanged. AddLog appends "[name:value]", and a null name is logged as empty.
TEST_F(PlixController, RedirectAndLog) {
  FakePage page;
  Controller c;
  ASSERT_EQ(c.p->Redirect(_bstr_t(L"/next.asp?a=1").GetBSTR()), S_OK);
  EXPECT_EQ(page.response->status, L"302 Object moved");
  ASSERT_EQ(page.response->headers.size(), 1u);
  EXPECT_EQ(page.response->headers[0].first, L"Location");
  EXPECT_EQ(page.response->headers[0].second, L"/next.asp?a=1");
  ASSERT_EQ(c.p->AddLog(_bstr_t(L"a").GetBSTR(), _bstr_t(L"b").GetBSTR()), S_OK);
  ASSERT_EQ(c.p->AddLog(nullptr, _bstr_t(L"").GetBSTR()), S_OK);
  EXPECT_EQ(page.response->log, (std::vector<std::wstring>{L"[a:b]", L"[:]"}));
}

// The handler doubles its argument, so 21 comes back as 42. When a script has the member,
// FireEvent sets found to VARIANT_TRUE. When no script has it, FireEvent still returns S_OK and
// sets found to VARIANT_FALSE.
TEST_F(PlixController, FireEventReturnsTheHandlersValue) {
  FakePage page;
  Controller c;
  Log log;
  RecordingScript& script = c.script(L"", &log);
  RecordingScript::Member twice;
  twice.answer = [](DISPPARAMS* params) {
    _variant_t n;
    // The argument arrives by reference, so its value is read through pvarVal.
    VariantChangeType(&n, params->rgvarg[0].pvarVal, 0, VT_I4);
    return _variant_t(n.llVal * 2);
  };
  script.on(L"Double", twice);
  c.add(script);
  _variant_t argument(21LL), result;
  VARIANT_BOOL found = VARIANT_FALSE;
  ASSERT_EQ(c.p->FireEvent(_bstr_t(L"Double").GetBSTR(), &argument, &result, &found), S_OK);
  EXPECT_EQ(found, VARIANT_TRUE);
  EXPECT_EQ(result.llVal, 42);
  ASSERT_EQ(c.p->FireEvent(_bstr_t(L"Nobody").GetBSTR(), nullptr, &result, &found), S_OK);
  EXPECT_EQ(found, VARIANT_FALSE);
}

// Looks up the fake command library under the REGISTRY directory and asks whether any command it
// made is still alive. RTLD_NOLOAD only finds a library that is already loaded, so E_FAIL also
// results when this process never loaded it or it lacks DllCanUnloadNow. dlclose drops only the
// handle that dlopen just took.
HRESULT fake_commands_gone() {
  std::string file = std::string(getenv("REGISTRY")) + kCommandFile;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return E_FAIL;
  auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllCanUnloadNow"));
  HRESULT hr = can_unload ? can_unload() : E_FAIL;
  dlclose(library);
  return hr;
}

// The fake's log shows NewADOCommand sets the connection first, then the type, then the text. A
// null connection argument reaches the command as an empty VARIANT, which is type 0.
TEST_F(PlixController, NewADOCommandSetsTheCommandInOrder) {
  FakePage page;
  Controller c;
  IDispatch* command = nullptr;
  ASSERT_EQ(c.p->NewADOCommand(nullptr, _bstr_t(L"select 1").GetBSTR(), -1, &command), S_OK);
  ASSERT_NE(command, nullptr);
  _variant_t log;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Any DISPID would do here; the fake answers every one with its log.
  ASSERT_EQ(command->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &log, nullptr, nullptr), S_OK);
  EXPECT_STREQ(log.bstrVal, L"ActiveConnection(0) CommandType(-1) CommandText(select 1)");
  command->Release();
  // A refused connection frees the half-made command; the caller gets nothing.
  _variant_t refused(L"refuse");
  // A non-null placeholder, so the test can see that the failing call clears the out pointer.
  command = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(c.p->NewADOCommand(&refused, _bstr_t(L"x").GetBSTR(), 1, &command), E_INVALIDARG);
  EXPECT_EQ(command, nullptr);
  // A null out pointer is rejected with E_INVALIDARG.
  EXPECT_EQ(c.p->NewADOCommand(nullptr, _bstr_t(L"x").GetBSTR(), 1, nullptr), E_INVALIDARG);
  // Every command made above, the refused one included, has been released, so the fake library
  // reports no live objects.
  EXPECT_EQ(fake_commands_gone(), S_OK);
}

// A new controller starts from the defaults, whatever an earlier one set. Command and Template are
// empty, CommandName is "c", the charset is UTF-8, Backable and CacheTemplate are on, and the
// other flags are off. There is no script and no message.
TEST_F(PlixController, ControllersTakenOneAfterAnotherShareNothing) {
  FakePage page;
  Log log;
  RecordingScript script(L"", &log);
  {
    Controller c;
    c.add(script);
    _variant_t message(L"m");
    c.p->AddMessage(&message, nullptr);
    c.p->put_Command(_bstr_t(L"x").GetBSTR());
    c.p->put_CommandName(_bstr_t(L"cmd").GetBSTR());
    c.p->put_TemplateCharset(_bstr_t(L"latin1").GetBSTR());
    c.p->put_Backable(VARIANT_FALSE);
    c.p->put_SelfEncode(VARIANT_TRUE);
    c.p->put_NullIsEmpty(VARIANT_TRUE);
  }
  Controller c;
  EXPECT_EQ(c.text(&IPlix::get_Command), L"");
  EXPECT_EQ(c.text(&IPlix::get_Template), L"");
  EXPECT_EQ(c.text(&IPlix::get_CommandName), L"c");
  EXPECT_EQ(c.text(&IPlix::get_TemplateCharset), L"UTF-8");
  EXPECT_TRUE(c.flag(&IPlix::get_Backable));
  EXPECT_TRUE(c.flag(&IPlix::get_CacheTemplate));
  EXPECT_FALSE(c.flag(&IPlix::get_SelfEncode));
  EXPECT_FALSE(c.flag(&IPlix::get_NullIsEmpty));
  EXPECT_FALSE(c.flag(&IPlix::get_SubmitDecodeOnPutInto));
  IDispatch* last = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(c.p->get_Script(&last), S_OK);
  EXPECT_EQ(last, nullptr);
  // VT_ERROR marks an omitted argument. MessageExists then asks whether any message exists at all.
  _variant_t omitted;
  omitted.vt = VT_ERROR;
  VARIANT_BOOL any = VARIANT_TRUE;
  EXPECT_EQ(c.p->MessageExists(&omitted, &any), S_OK);
  EXPECT_EQ(any, VARIANT_FALSE);
  // The script's count is back to 1, so the first controller released its reference when it went
  // away.
  EXPECT_EQ(script.refs, 1);  // the first controller let go of it
  // Only True stores true.
  c.p->put_Backable(1);
  EXPECT_FALSE(c.flag(&IPlix::get_Backable));
  IUnknown* output = nullptr;
  ASSERT_EQ(c.p->get_Output(&output), S_OK);
  // Output defaults to the page's Response and comes back with a reference that the caller
  // releases.
  EXPECT_EQ(output, static_cast<IUnknown*>(page.response));
  output->Release();
  IDispatch* view = reinterpret_cast<IDispatch*>(1);
  // Here View fails and clears its out pointer, while Include succeeds and gives null.
  EXPECT_EQ(c.p->get_View(&view), E_FAIL);
  EXPECT_EQ(view, nullptr);
  IDispatch* include = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(c.p->get_Include(&include), S_OK);
  EXPECT_EQ(include, nullptr);
}

// Reads a dictionary item as the controller's scripts would see it.
std::wstring item_text(IDispatch* dictionary, const wchar_t* key) {
  // An array item is drawn as "array", its lower bound, a colon, then each element followed by
  // ";". For example, a zero-based array of a and c gives "array0:a;c;". An empty item gives
  // "<empty>".
  IDictionaryObject* d = nullptr;
  EXPECT_EQ(dictionary->QueryInterface(IID_IDictionaryObject, reinterpret_cast<void**>(&d)), S_OK);
  _variant_t k(key), v;
  EXPECT_EQ(d->ReadItem(&k, &v), S_OK);
  d->Release();
  if (v.vt == (VT_ARRAY | VT_VARIANT)) {
    long lower = -1, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    std::wstring out = L"array" + std::to_wstring(lower) + L":";
    for (long i = lower; i <= upper; ++i) {
      _variant_t e;
      SafeArrayGetElement(v.parray, &i, &e);
      out += text_of(e) + L";";
    }
    return out;
  }
  return v.vt == VT_EMPTY ? L"<empty>" : text_of(v);
}

// PutIntoView with an empty name copies every request item except the command parameter c. It
// joins several values with ", ", or with VARIANT_TRUE makes a zero-based array. "a%2Bb" stays as
// it is, so no URL decoding happens. SubmitDecodeOnPutInto decodes entities, turning "&#66;ob"
// into "Bob". PutIntoProp sets the script variable name, and fails with DISP_E_UNKNOWNNAME for
// tags, which the script lacks.
TEST_F(PlixController, PutIntoCopiesRequestValues) {
  FakePage page;
  page.query(L"c", {L"save"});
  page.query(L"tags", {L"a%2Bb", L"c"});
  page.query(L"name", {L"&#66;ob"});
  Controller c;
  Log log;
  RecordingScript& script = c.script(L"", &log);
  RecordingScript::Member variable;
  variable.procedure = false;
  script.on(L"name", variable);
  std::wstring view_all, view_array, bag_decoded;
  RecordingScript::Member start;
  start.action = [&](DISPPARAMS* params) {
    IPlix* p = controller_of(params);
    EXPECT_EQ(p->PutIntoView(_bstr_t(L"").GetBSTR(), VARIANT_FALSE), S_OK);
    IDispatch* view = nullptr;
    p->get_View(&view);
    view_all = item_text(view, L"c") + L"|" + item_text(view, L"tags") + L"|" + item_text(view, L"name");
    EXPECT_EQ(p->PutIntoView(_bstr_t(L"tags").GetBSTR(), VARIANT_TRUE), S_OK);
    view_array = item_text(view, L"tags");
    view->Release();
    p->put_SubmitDecodeOnPutInto(VARIANT_TRUE);
    EXPECT_EQ(p->PutIntoBag(_bstr_t(L"name").GetBSTR(), VARIANT_FALSE), S_OK);
    IDispatch* bag = nullptr;
    p->get_Bag(&bag);
    bag_decoded = item_text(bag, L"name");
    bag->Release();
    EXPECT_EQ(p->PutIntoProp(_bstr_t(L"name").GetBSTR(), VARIANT_FALSE), S_OK);
    EXPECT_EQ(p->PutIntoProp(_bstr_t(L"tags").GetBSTR(), VARIANT_FALSE), DISP_E_UNKNOWNNAME);
  };
  // The request's command c=save needs a script member OnCommand_save, registered here with
  // default settings.
  script.on(L"On_StartDraw", start).on(L"OnCommand_save");
  c.add(script);
  c.p->put_Name(_bstr_t(L"u").GetBSTR());
  ASSERT_EQ(c.p->Process(), S_OK);
  std::wstring error = last_error();
  EXPECT_EQ(error, L"");
  EXPECT_EQ(view_all, L"<empty>|a%2Bb, c|&#66;ob");  // every item but the command
  EXPECT_EQ(view_array, L"array0:a%2Bb;c;");
  EXPECT_EQ(bag_decoded, L"Bob");
  // The script variable got the decoded value too, because SubmitDecodeOnPutInto was still on.
  EXPECT_EQ(log.back(), L"name=Bob");
}

// ToArray copies a value list into a zero-based SAFEARRAY that the caller destroys. The request's
// variables collection gives E_NOINTERFACE.
TEST_F(PlixController, ToArrayCopiesAValueList) {
  FakePage page;
  Controller c;
  auto* list = new FakeStringList({L"x", L"y"});
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(c.p->ToArray(list, &array), S_OK);
  long lower = -1, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1);
  long index = 1;
  _variant_t second;
  SafeArrayGetElement(array, &index, &second);
  EXPECT_STREQ(second.bstrVal, L"y");
  SafeArrayDestroy(array);
  list->Release();
  EXPECT_EQ(c.p->ToArray(page.request->variables, &array), E_NOINTERFACE);
}

}  // namespace
