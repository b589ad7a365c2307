// PlixedTemplator: its tags over script, View, Bag, Session, Application and
// Request doubles, its Write with encoding, and its life beside the page
// controller that made it.
#include <gtest/gtest.h>

#include <thread>

#include "components/plix/plixed_templator.h"
#include "plix/fake_sinks.h"
#include "plix/page_doubles.h"
#include "row_name.h"

// Gives the test the module's class factory directly, so the controller is made the same way a
// script host would create it.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace {

using namespace plix;
using namespace page_doubles;

// One page: its intrinsic objects published in the thread's object context,
// a page controller, and what its templators draw from.
struct Page {
  FakeServer server;
  FakeApplication application;
  FakeRequest request;
  FakeResponse response;
  FakeSession session;
  FakeDictionary view, bag;
  // request_item is what every Request(name) returns; its default member yields "<r>".
  FakeScript script, request_item;
  IContextProperties* context = nullptr;
  IPlix* main = nullptr;

  // All COM setup happens on the thread that builds the Page, which is why each test builds it on
  // a fresh thread.
  explicit Page(bool with_session) {
    CoInitializeEx(nullptr, 0);
    CoGetObjectContext(&IID_IContextProperties, reinterpret_cast<void**>(&context));
    // The intrinsic objects are published before the controller is created, so the controller can
    // take its own Server reference during creation.
    publish(context, L"Server", &server);
    publish(context, L"Application", &application);
    publish(context, L"Request", &request);
    publish(context, L"Response", &response);
    // Without a session, session tags have no source and must fail.
    if (with_session) publish(context, L"Session", &session);
    IClassFactory* factory = nullptr;
    DllGetClassObject(&CLSID_Plix, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    factory->CreateInstance(nullptr, IID_IPlix, reinterpret_cast<void**>(&main));
    factory->Release();
    // Every stored value holds angle brackets, so the output shows whether a tag wrote it raw or
    // encoded.
    application.values[L"a"] = L"<a>";
    session.values[L"s"] = L"<s>";
    view.items[L"v"] = _variant_t(L"<v>");
    bag.items[L"g"] = _variant_t(L"<g>");
    request_item.properties[L""] = _variant_t(L"<r>");
    request.item = &request_item;
    script.properties[L"title"] = _variant_t(L"a<b");
    script.properties[L"empty"] = _variant_t(L"");
    script.functions[L"F"] = [](IDispatch*, const std::vector<std::wstring>& p) {
      return _variant_t((L"f:" + (p.empty() ? std::wstring() : p[0])).c_str());
    };
    // Reached through the templator's "List" prefix by the tag (#%Row...#); it writes "row:" plus
    // each parameter and a comma, unencoded, through the templator, and the value it returns never
    // appears in the output.
    script.functions[L"ListRow"] = [](IDispatch* component, const std::vector<std::wstring>& p) {
      IPlixedTemplator* t = nullptr;
      component->QueryInterface(IID_IPlixedTemplator, reinterpret_cast<void**>(&t));
      std::wstring row = L"row:";
      for (const auto& s : p) row += s + L",";
      _bstr_t text(row.c_str());
      t->Write(text.GetBSTR(), VARIANT_FALSE);
      t->Release();
      return _variant_t(L"ignored");
    };
  }
  // All five names are removed, Session included, even when it was never published.
  ~Page() {
    if (main) main->Release();
    for (const wchar_t* name : {L"Server", L"Application", L"Request", L"Response", L"Session"})
      context->RemoveProperty(const_cast<wchar_t*>(name));
    context->Release();
    CoUninitialize();
  }
  // Returns null when the templator cannot be made; otherwise it gives up the IDispatch reference
  // and keeps only the IPlixedTemplator one.
  IPlixedTemplator* templator(IDictionaryObject* v, IDictionaryObject* b) {
    IDispatch* made = nullptr;
    _bstr_t prefix(L"List");
    if (FAILED(NewPlixedTemplator(main, prefix.GetBSTR(), v, b, &made))) return nullptr;
    IPlixedTemplator* t = nullptr;
    made->QueryInterface(IID_IPlixedTemplator, reinterpret_cast<void**>(&t));
    made->Release();
    return t;
  }
};

struct TagCase {
  const char* name;
  const wchar_t* text;
  HRESULT hr;
  // What the sink holds after the call, including text written before a failing tag.
  const wchar_t* output;
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& os, const TagCase& c) { return os << c.name; }

// The character after "(#" picks the source; in each pair of rows the first tag goes through
// Server's HTMLEncode and the second writes as it is, as in "(#*v#)(#/v#)" giving
// "{server:<v>}<v>".
const TagCase kTags[] = {
    {"PercentCallsPrefixedFunction", L"<(#%Row|x#|#y#)>", S_OK, L"<row:x,y,>"},
    {"PercentWithoutParameters", L"(#%Row#)", S_OK, L"row:"},
    {"PercentUnknownFails", L"a(#%Nope#)b", E_FAIL, L"a"},
    {"SemicolonEncodes", L"(#;title#)", S_OK, L"{server:a<b}"},
    {"ColonWritesAsItIs", L"(#:title#)", S_OK, L"a<b"},
    {"EmptyTextIsNotEncoded", L"[(#;empty#)]", S_OK, L"[]"},
    {"FunctionWhenNoProperty", L"(#:F|p#|#q#)", S_OK, L"f:p"},
    {"UnknownValue", L"(#;zzz#)", DISP_E_UNKNOWNNAME, L""},
    {"ViewRows", L"(#*v#)(#/v#)", S_OK, L"{server:<v>}<v>"},
    {"BagRows", L"(#&g#)(#|g#)", S_OK, L"{server:<g>}<g>"},
    {"SessionRows", L"(#=s#)(#~s#)", S_OK, L"{server:<s>}<s>"},
    {"ApplicationRows", L"(#+a#)(#-a#)", S_OK, L"{server:<a>}<a>"},
    {"RequestRows", L"(#$r#)(#\\r#)", S_OK, L"{server:<r>}<r>"},
    {"NoCommandDrawsNothing", L"x(#n#)y(#!n#)z", S_OK, L"xyz"},
};

class Tags : public testing::TestWithParam<TagCase> {};

TEST_P(Tags, DrawFromTheirSources) {
  const TagCase& c = GetParam();
  // Each case runs on its own thread so COM and the object context begin empty.
  std::thread([&] {
    Page page(true);
    IPlixedTemplator* t = page.templator(&page.view, &page.bag);
    ASSERT_NE(t, nullptr);
    auto* sink = new plix_test::TextSink;
    EXPECT_EQ(t->putref_Stream(sink), S_OK);
    // The test drops its reference at once; the templator's reference keeps the sink alive for the
    // checks below.
    sink->Release();
    ASSERT_EQ(t->putref_Script(&page.script), S_OK);
    // Cleared so the error checks see only this case's report.
    last_reported_error() = {};
    _bstr_t text(c.text);
    EXPECT_EQ(t->ProcessTemplate(text.GetBSTR()), c.hr);
    EXPECT_EQ(sink->text, c.output);
    if (c.hr == E_FAIL) {
      EXPECT_EQ(last_reported_error().source, L"PlixedTemplator");
      EXPECT_EQ(last_reported_error().description, L"Event 'ListNope' not found.");
    }
    t->Release();
    // Releasing the templator must give back every reference it took on the script and on both
    // dictionaries.
    EXPECT_EQ(page.script.refs, 1);
    EXPECT_EQ(page.view.refs, 1);
    EXPECT_EQ(page.bag.refs, 1);
  }).join();
}

INSTANTIATE_TEST_SUITE_P(Plix, Tags, testing::ValuesIn(kTags), row_name);

TEST(PlixedTemplator, MissingSourcesFailTheirTags) {
  std::thread([] {
    // With the view and bag also null, every session, view and bag tag lacks its source.
    Page page(false);  // no session state
    IPlixedTemplator* t = page.templator(nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    auto* sink = new plix_test::TextSink;
    t->putref_Stream(sink);
    sink->Release();  // the templator holds it
    for (const wchar_t* text : {L"(#=s#)", L"(#~s#)", L"(#*v#)", L"(#/v#)", L"(#&g#)", L"(#|g#)"}) {
      SCOPED_TRACE(std::string(text, text + wcslen(text)));
      _bstr_t template_text(text);
      EXPECT_EQ(t->ProcessTemplate(template_text.GetBSTR()), E_FAIL);
    }
    // A percent or value tag with no script at all.
    _bstr_t call(L"(#%Row#)"), value(L"(#:title#)");
    EXPECT_EQ(t->ProcessTemplate(call.GetBSTR()), E_FAIL);
    // A value tag with no script fails with DISP_E_UNKNOWNNAME, unlike the percent tag's E_FAIL.
    EXPECT_EQ(t->ProcessTemplate(value.GetBSTR()), DISP_E_UNKNOWNNAME);
    // No failing tag wrote anything.
    EXPECT_EQ(sink->text, L"");
    t->Release();
  }).join();
}

TEST(PlixedTemplator, MembersAndLifeBesideItsController) {
  std::thread([] {
    Page page(true);
    const int64_t server_refs = page.server.refs;  // with the controller's
    IPlixedTemplator* t = page.templator(&page.view, nullptr);
    ASSERT_NE(t, nullptr);
    // Preset to a non-null value so the check proves get_Script writes nullptr when no script is
    // set.
    IDispatch* script = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(t->get_Script(&script), S_OK);
    EXPECT_EQ(script, nullptr);
    t->putref_Script(&page.request_item);
    t->putref_Script(&page.script);
    EXPECT_EQ(t->get_Script(&script), S_OK);
    EXPECT_EQ(script, &page.script);  // the last added
    // get_Script handed back a reference the test must release.
    script->Release();

    // No stream component here: no output until a script sets one.
    _bstr_t text(L"a<b");
    // With no sink set, an encoded write fails instead of being dropped.
    EXPECT_EQ(t->Write(text.GetBSTR(), VARIANT_TRUE), E_FAIL);
    BSTR flushed = nullptr;
    auto* sink = new plix_test::TextSink;
    t->putref_Stream(sink);
    sink->Release();                        // the templator holds it
    EXPECT_EQ(t->Flush(&flushed), E_FAIL);  // only a stream component can be flushed
    EXPECT_EQ(t->Write(text.GetBSTR(), VARIANT_FALSE), S_OK);
    EXPECT_EQ(t->Write(text.GetBSTR(), VARIANT_TRUE), S_OK);
    // The plain write gives "a<b" and the encoded one goes through Server's HTMLEncode.
    EXPECT_EQ(sink->text, L"a<b{server:a<b}");
    // The controller's SelfEncode, read at each write, picks its own encoder.
    ASSERT_EQ(page.main->put_SelfEncode(VARIANT_TRUE), S_OK);
    sink->text.clear();
    EXPECT_EQ(t->Write(text.GetBSTR(), VARIANT_TRUE), S_OK);
    // With SelfEncode on, "<" becomes "&lt;" and Server's HTMLEncode is bypassed.
    EXPECT_EQ(sink->text, L"a&lt;b");
    page.main->put_SelfEncode(VARIANT_FALSE);

    // The templator holds its controller: a script that keeps it after
    // `Set p = Nothing` still reaches Main and the controller's settings.
    page.main->Release();
    page.main = nullptr;
    IDispatch* main = nullptr;
    ASSERT_EQ(t->get_Main(&main), S_OK);
    ASSERT_NE(main, nullptr);
    main->Release();
    EXPECT_EQ(t->Write(text.GetBSTR(), VARIANT_TRUE), S_OK);
    t->Release();
    EXPECT_EQ(page.view.refs, 1);
    EXPECT_EQ(page.server.refs, server_refs - 1);  // the controller's is gone, the templator's too
  }).join();
}

TEST(PlixedTemplator, NeedsThePagesObjectContext) {
  std::thread([] {
    IDispatch* made = reinterpret_cast<IDispatch*>(1);
    _bstr_t prefix(L"x");
    // A fresh thread without a Page, with no controller and no published objects, yields E_FAIL,
    // and the out pointer is set to null.
    EXPECT_EQ(NewPlixedTemplator(nullptr, prefix.GetBSTR(), nullptr, nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
  }).join();
}

}  // namespace
