/*
 * Tests for RequestDispatch, the Request object that pages reach through IDispatch.
 * RequestFixture::make builds a fresh object from a RequestSpec. Members are then read by DISPID
 * through test::call with kRead, and each test checks the HRESULT, the value, and the objects
 * handed back (value lists, cookie objects, whole collections). The fixture's shared token is
 * passed to every object it builds: resetting it, or calling from another thread, makes members
 * answer E_UNEXPECTED. The body string lives in the fixture because the object reads it in place.
 */
#include "objects/request_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "dispatch_test_support.h"
#include "kel/asp_interfaces.h"
#include "objects/asp_adapters.h"
#include "objects/request_collections.h"
#include "objects/request_parsers.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Outcome;

// A request as the host describes it.
struct RequestSpec {
  // These defaults describe a plain GET of a page with no query, cookies or body; each test
  // overrides only the fields it exercises.
  const char* method = "GET";
  const char* path = "/app/page.asp";
  const char* executed_path = nullptr;
  const char* query = "";
  const char* cookies = "";
  const char* content_type = "";
  const char* remote_addr = "192.0.2.1";
  // A std::string rather than a pointer, so a body can carry NUL bytes (the NUL-body case builds
  // one with an explicit length of 7).
  std::string body;
  // Route parameters, filled with parse_urlencoded by the tests that need them; make passes them
  // to the constructor by address.
  QueryCollectionData routes;
};

// Holds at most one live request at a time; every test body runs against `request` after calling
// make.
struct RequestFixture : ::testing::Test {
  // Given to each object built here; MembersFailOutsideTheirRun resets it and expects E_UNEXPECTED
  // afterwards.
  std::shared_ptr<int> token = std::make_shared<int>(0);
  // Owned through its reference count: make and the destructor each call Release on it.
  RequestDispatch* request = nullptr;
  std::string kept_body;  // the Request object reads it where it lies, as it does the host's

  // The old object is released before kept_body is overwritten, so no live object is left pointing
  // at the replaced bytes. set_body runs after the copy, so the pointer it receives is the
  // fixture's storage and not the spec's.
  void make(const RequestSpec& spec) {
    if (request) request->Release();
    // The 0 sits in the slot where rebind passes 1 and then reports HTTPS as "on".
    request = new RequestDispatch(spec.method, spec.path, spec.executed_path, &spec.routes, spec.query, spec.cookies,
                                  spec.content_type, spec.remote_addr, "host.test", "agent", 0, token);
    kept_body = spec.body;
    request->set_body(kept_body.data(), kept_body.size());
  }
  // Tests that build other RequestDispatch objects themselves release those on their own.
  ~RequestFixture() override {
    if (request) request->Release();
  }

  // Every member read passes kRead; the overload below wraps a single name as a BSTR argument.
  Outcome read(DISPID id, Args& args) { return call(request, id, kRead, args); }
  Outcome read(DISPID id, const wchar_t* name) {
    Args args{_variant_t(name)};
    return read(id, args);
  }
  // The default text of the object a member returned.
  static std::string object_text(const Outcome& got) {
    // EXPECT rather than ASSERT: a wrong type records a failure but returns "", so the row loops
    // go on to the next row.
    EXPECT_EQ(got.value.vt, VT_DISPATCH);
    return got.value.vt == VT_DISPATCH ? test::default_text(got.value.pdispVal) : "";
  }
  // Returns -1 when the value is no object, a number no real count can take, so a type failure
  // also fails the count check.
  static int64_t object_count(const Outcome& got, DISPID count_id = kCollectionCount) {
    EXPECT_EQ(got.value.vt, VT_DISPATCH);
    return got.value.vt == VT_DISPATCH ? call(got.value.pdispVal, count_id).value.llVal : -1;
  }
};

// Item searches the query string, then the form, then cookies, then server variables. Tracing "x":
// the query holds 1 and 2 and the form holds 3, and the answer is "1, 2" with count 2, so the
// form's value never shows.
TEST_F(RequestFixture, ItemSearchesQueryFormCookiesThenServerVariables) {
  RequestSpec spec;
  spec.method = "POST";
  spec.query = "x=1&x=2&shared=query";
  spec.content_type = "application/x-www-form-urlencoded";
  spec.body = "x=3&shared=form&f=4";
  // The remote_addr cookie collides with a server variable. "c%20d" is an encoded name that the
  // padded lookup " c+d " still finds.
  spec.cookies = "Only=cookie; remote_addr=from-cookie; Shared=cookie; c%20d=5";
  make(spec);

  struct Row {
    const wchar_t* name;
    const char* text;  // default text of the returned object
    int64_t count;     // value-list count, or -1 for a cookie object
  } rows[] = {
      {L"x", "1, 2", 2},                    // the query string hides the form
      {L"shared", "query", 1},              // and a cookie of the same name
      {L"f", "4", 1},                       // the form
      {L"X", "1, 2", 2},                    // names in any case: the query answers
      {L"ONLY", "cookie", -1},              // and a cookie in any case
      {L" c+d ", "5", -1},                  // cookie names trimmed and decoded
      {L"remote_addr", "from-cookie", -1},  // a cookie hides a server variable
      {L"REQUEST_METHOD", "POST", 1},
      {L"request_method ", "POST", 1},
      {L"HTTP_COOKIE", "Only=cookie; remote_addr=from-cookie; Shared=cookie; c%20d=5", 1},
      {L"CONTENT_LENGTH", "19", 1},
      {L"SERVER_NAME", "host.test", 1},
      {L"NO_SUCH_VARIABLE", "", 0},  // outside the set: nothing found
      {L"nowhere", "", 0},
  };
  // Rows with a count of -1 are cookie objects; their count is read through member 3 instead of
  // kCollectionCount.
  for (const Row& row : rows) {
    SCOPED_TRACE(wide_to_utf8(row.name));
    Outcome got = read(kRequestItem, row.name);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(object_text(got), row.text);
    if (row.count >= 0) {
      EXPECT_EQ(object_count(got), row.count);
    } else {
      EXPECT_EQ(object_count(got, 3), 1);  // a cookie object counts 1
    }
  }
  // A name found nowhere still yields an object, and its default member reads as Empty, not as an
  // empty string.
  Outcome nowhere = read(kRequestItem, L"nowhere");
  EXPECT_EQ(call(nowhere.value.pdispVal, 0).value.vt, VT_EMPTY);
}

// Item needs exactly one usable argument. A by-reference variant with a null target is reported as
// a type mismatch, and writing to Item is not a member.
TEST_F(RequestFixture, ItemArgumentErrors) {
  make(RequestSpec{});
  EXPECT_EQ(call(request, kRequestItem, kRead).hr, DISP_E_BADPARAMCOUNT);
  // With null DISPPARAMS, Item answers DISP_E_BADPARAMCOUNT. Elsewhere QueryString answers
  // E_POINTER and RouteParam answers DISP_E_MEMBERNOTFOUND for the same call.
  EXPECT_EQ(request->Invoke(kRequestItem, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  VARIANT dangling;
  dangling.vt = VT_BYREF | VT_VARIANT;
  dangling.pvarVal = nullptr;
  // DISPPARAMS fields are rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs: one positional argument
  // and no named ones.
  DISPPARAMS params = {&dangling, nullptr, 1, 0};
  EXPECT_EQ(call(request, kRequestItem, kRead, &params).hr, DISP_E_TYPEMISMATCH);
  Args put{_variant_t(L"x")};
  EXPECT_EQ(call(request, kRequestItem, DISPATCH_PROPERTYPUT, put).hr, DISP_E_MEMBERNOTFOUND);
}

// QueryString("name") and Form("name") through the text member answer as
// through Invoke: the same value list, read the same way, for names found
// once, twice, not at all, encoded or not ASCII.
TEST_F(RequestFixture, TextMemberAnswersAsInvoke) {
  RequestSpec spec;
  spec.method = "POST";
  spec.content_type = "application/x-www-form-urlencoded";
  // The query holds a repeated name, a percent-encoded non-ASCII name, a name holding '+', and a
  // pair with an empty name.
  spec.query = "a=1&b=2&a=3&%C3%A9t%C3%A9=x&e+f=y&=z";
  spec.body = "f=9&a=4&a=5";
  struct Row {
    const char* name;
    DISPID member;
    const wchar_t* text;
  } rows[] = {
      {"query name once", kRequestQueryString, L"b"},
      {"query name twice", kRequestQueryString, L"a"},
      {"query name missing", kRequestQueryString, L"missing"},
      {"query name not ASCII", kRequestQueryString, L"\u00e9t\u00e9"},
      {"query name encoded", kRequestQueryString, L"e+f"},
      {"query name with a space", kRequestQueryString, L"e f"},
      {"empty name", kRequestQueryString, L""},
      {"form name twice", kRequestForm, L"a"},
      {"form name once", kRequestForm, L"f"},
      {"form name missing", kRequestForm, L"b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new request each time, the text member asked first: nothing parsed
    // for Invoke's call beforehand.
    make(spec);
    _bstr_t given(row.text);
    _variant_t result;
    // The text member is asked first on the fresh object; its text and count are captured and the
    // result cleared before the Invoke read, which must match them.
    ASSERT_EQ(request->text_member_checked(row.member, given.GetBSTR(), &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    const std::string text = test::default_text(result.pdispVal);
    const int64_t count = call(result.pdispVal, kCollectionCount).value.llVal;
    result.Clear();
    const Outcome invoked = read(row.member, row.text);
    ASSERT_EQ(invoked.hr, S_OK);
    EXPECT_EQ(object_text(invoked), text);
    EXPECT_EQ(object_count(invoked), count);
  }
  _bstr_t given(L"a");
  _variant_t result;
  // Cookies is not served by the text member: S_FALSE with an Empty result leaves the call to
  // Invoke.
  EXPECT_EQ(request->text_member_checked(kRequestCookies, given.GetBSTR(), &result), S_FALSE);
  EXPECT_EQ(result.vt, VT_EMPTY);
}

// A request value read past Invoke (ITextValue, answered on the value
// itself) gives the text Invoke's default read gives, with every character;
// a name found nowhere, whose value is Empty, is left to Invoke.
TEST_F(RequestFixture, TextValueAnswersAsTheDefaultRead) {
  RequestSpec spec;
  // n carries an encoded NUL inside its value, e has an empty value, and u is percent-encoded
  // non-ASCII.
  spec.query = "a=1&b=2&a=3&n=%00x&e=&u=%C3%A9t%C3%A9";
  make(spec);
  struct Row {
    const char* name;
    const wchar_t* key;
    bool answered;
  } rows[] = {
      {"one value", L"b", true},   {"several values joined", L"a", true}, {"value with a NUL", L"n", true},
      {"empty value", L"e", true}, {"value not ASCII", L"u", true},       {"name missing", L"missing", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome list = read(kRequestQueryString, row.key);
    ASSERT_EQ(list.hr, S_OK);
    ASSERT_EQ(list.value.vt, VT_DISPATCH);
    IDispatch* value = list.value.pdispVal;
    ITextValue* reader = nullptr;
    // A value list answers ITextValue on the same object, as the pointer comparison below checks.
    ASSERT_EQ(value->QueryInterface(IID_ITextValue, reinterpret_cast<void**>(&reader)), S_OK);
    EXPECT_EQ(static_cast<void*>(reader), static_cast<void*>(value));
    VARIANT direct;
    VariantInit(&direct);
    // The reader is released at once; the value stays alive through the reference held by `list`.
    const HRESULT hr = reader->ReadTextValue(&direct);
    reader->Release();
    // DISPATCH_PROPERTYGET on DISPID_VALUE is the default read whose text the direct read must
    // equal.
    const Outcome invoked = call(value, DISPID_VALUE, DISPATCH_PROPERTYGET);
    ASSERT_EQ(invoked.hr, S_OK);
    if (!row.answered) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(direct.vt, VT_EMPTY);
      EXPECT_EQ(invoked.value.vt, VT_EMPTY);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(direct.vt, VT_BSTR);
    // Built with SysStringLen so the NUL inside the "n" value is compared too, not cut off.
    EXPECT_EQ(std::wstring(direct.bstrVal, SysStringLen(direct.bstrVal)), invoked.wide());
    VariantClear(&direct);
  }
  // The request itself answers no text value.
  void* none = nullptr;
  // The out pointer must stay null on E_NOINTERFACE.
  EXPECT_EQ(request->QueryInterface(IID_ITextValue, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

// The method is trimmed and matched in any case. The content type is matched in any case, with
// leading space and anything after ';' ignored. PUT and multipart bodies leave the form empty.
TEST_F(RequestFixture, FormIsParsedOnlyForUrlencodedPosts) {
  struct Row {
    const char* name;
    const char* method;
    const char* content_type;
    const char* value;
  } rows[] = {
      {"urlencoded post", "POST", " Application/X-WWW-Form-Urlencoded; charset=UTF-8", "3"},
      {"lower-case method", " post ", "application/x-www-form-urlencoded", "3"},
      {"put", "PUT", "application/x-www-form-urlencoded", ""},
      {"multipart post", "POST", "multipart/form-data; boundary=z", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestSpec spec;
    spec.method = row.method;
    spec.content_type = row.content_type;
    spec.body = "x=3";
    make(spec);
    EXPECT_EQ(object_text(read(kRequestForm, L"x")), row.value);
  }
  RequestSpec nul_body;
  nul_body.method = "POST";
  nul_body.content_type = "application/x-www-form-urlencoded";
  // The explicit length keeps the NUL, so the body is 7 bytes, yet only "a=1" is parsed.
  nul_body.body = std::string("a=1\0b=2", 7);
  make(nul_body);
  Outcome form = call(request, kRequestForm, kRead);
  EXPECT_EQ(object_count(form), 1);  // a NUL ends the form data
}

// A lone number indexes names and returns their joined values as a BSTR: with names a, b and "2",
// index 2 gives "2, 3". A lone text is always a name lookup returning an object, even "2". With
// two arguments, the first is a name, even when numeric, and the second a 1-based position: (2, 1)
// gives "two", not b's first value.
TEST_F(RequestFixture, QueryStringIndexesNamesAndValuePositions) {
  RequestSpec spec;
  spec.query = "a=1&b=2&b=3&2=two";
  make(spec);
  struct Row {
    const char* name;
    std::vector<_variant_t> args;
    bool variable_first;
    VARTYPE vt;
    const char* text;
  } rows[] = {
      {"number is an index", {_variant_t(2LL)}, false, VT_BSTR, "2, 3"},
      {"index out of range", {_variant_t(9LL)}, false, VT_BSTR, ""},
      {"text is a name", {_variant_t(L"2")}, false, VT_DISPATCH, "two"},
      {"variable text is a name", {_variant_t(L"2")}, true, VT_DISPATCH, "two"},
      {"variable number is an index", {_variant_t(1LL)}, true, VT_BSTR, "1"},
      {"name and position", {_variant_t(L"b"), _variant_t(2LL)}, false, VT_BSTR, "3"},
      {"position past the values", {_variant_t(L"b"), _variant_t(3LL)}, false, VT_BSTR, ""},
      {"number name and position", {_variant_t(2LL), _variant_t(1LL)}, false, VT_BSTR, "two"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args;
    for (size_t i = 0; i < row.args.size(); ++i) {
      // Passes the first argument by reference, as a page variable would be passed.
      if (i == 0 && row.variable_first) {
        args.var(row.args[i]);
      } else {
        args.add(row.args[i]);
      }
    }
    Outcome got = read(kRequestQueryString, args);
    ASSERT_EQ(got.hr, S_OK);
    ASSERT_EQ(got.value.vt, row.vt);
    EXPECT_EQ(row.vt == VT_BSTR ? got.text() : object_text(got), row.text);
  }
  Args bad_position{_variant_t(L"b"), _variant_t(L"second")};
  // A position that is text and not a number is refused with E_INVALIDARG.
  EXPECT_EQ(read(kRequestQueryString, bad_position).hr, E_INVALIDARG);
  // QueryString with null DISPPARAMS answers E_POINTER.
  EXPECT_EQ(request->Invoke(kRequestQueryString, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), E_POINTER);
}

// What a page keeps of a lookup answers with its own values whatever it
// looks up next and after the object serves another request; lists it let
// go answer each later lookup whole (value lists of other lengths, nothing
// found, a cookie or a server variable in between).
TEST_F(RequestFixture, ValueListsAnswerForTheirOwnLookup) {
  RequestSpec spec;
  spec.method = "POST";
  spec.query = "a=1&a=2&b=3";
  spec.content_type = "application/x-www-form-urlencoded";
  spec.body = "f=form";
  spec.cookies = "c=cookie";
  make(spec);
  // Both outcomes hold their objects for the rest of the test while many other lookups and a
  // rebind run.
  Outcome kept_query = read(kRequestQueryString, L"a");
  Outcome kept_item = read(kRequestItem, L"b");

  struct Row {
    const char* name;
    DISPID member;
    const wchar_t* lookup;
    const char* text;
    int64_t count;  // -1: a cookie object
  } rows[] = {
      {"two values", kRequestQueryString, L"a", "1, 2", 2},
      {"one value after two", kRequestQueryString, L"b", "3", 1},
      {"none after one", kRequestQueryString, L"z", "", 0},
      {"form value", kRequestForm, L"f", "form", 1},
      {"form misses a query name", kRequestForm, L"a", "", 0},
      {"item from the query", kRequestItem, L"a", "1, 2", 2},
      {"item from a cookie", kRequestItem, L"c", "cookie", -1},
      {"item from the form after a cookie", kRequestItem, L"f", "form", 1},
      {"item from a server variable", kRequestItem, L"REQUEST_METHOD", "POST", 1},
      {"item of nothing", kRequestItem, L"nowhere", "", 0},
      {"two values again", kRequestQueryString, L"a", "1, 2", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome got = read(row.member, row.lookup);
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(object_text(got), row.text);
    if (row.count < 0) {
      EXPECT_EQ(object_count(got, 3), 1);
      continue;
    }
    EXPECT_EQ(object_count(got), row.count);
    // Position 2 of each list reads "2" only for the two-value lists of "a", whose second value is
    // "2"; shorter lists read "".
    Args second{_variant_t(2LL)};
    Outcome at_two = call(got.value.pdispVal, kCollectionItem, kRead, second);
    EXPECT_EQ(at_two.text(), row.count >= 2 ? "2" : "");
    if (row.count == 0) {
      // An empty list reads as Empty by default, matching the Item "nowhere" case.
      EXPECT_EQ(call(got.value.pdispVal, DISPID_VALUE).value.vt, VT_EMPTY);
    }
  }

  // The kept results must still answer with the first request's values after the object serves a
  // new query.
  request->rebind("GET", "/next.asp", nullptr, nullptr, "a=new", "", "", "198.51.100.2", "h", "u", 0, nullptr, 0,
                  token);
  EXPECT_EQ(object_text(read(kRequestQueryString, L"a")), "new");
  EXPECT_EQ(object_text(kept_query), "1, 2");
  EXPECT_EQ(object_count(kept_query), 2);
  EXPECT_EQ(object_text(kept_item), "3");
}

// A long query string is looked up, not scanned: the same answers.
TEST_F(RequestFixture, LongQueryStringsAnswerAsShortOnes) {
  // Builds k1=1 through k40=40, then repeats k1 and adds the encoded name "k%2041". That is 42
  // pairs but 41 distinct names, so the whole collection counts names, not pairs.
  std::string query;
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(i);
    query.append("k").append(n).append("=").append(n).append("&");
  }
  query += "k1=again&k%2041=41";
  RequestSpec spec;
  // Points into `query`, which lives to the end of the test, past every read.
  spec.query = query.c_str();
  make(spec);
  struct Row {
    const char* name;
    const wchar_t* lookup;
    const char* text;
    int64_t count;
  } rows[] = {
      {"first key, repeated at the end", L"k1", "1, again", 2},
      {"last plain key", L"k40", "40", 1},
      {"encoded key by a name with a plus", L"k+41", "41", 1},
      {"any case", L"K1", "1, again", 2},
      {"empty name", L"", "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(object_text(read(kRequestQueryString, row.lookup)), row.text);
    // Each read is a separate lookup, so the count comes from a second, independent object.
    EXPECT_EQ(object_count(read(kRequestQueryString, row.lookup)), row.count);
    EXPECT_EQ(object_text(read(kRequestItem, row.lookup)), row.text);
  }
  Args name_and_position{_variant_t(L"k1"), _variant_t(2LL)};
  EXPECT_EQ(read(kRequestQueryString, name_and_position).text(), "again");
  EXPECT_EQ(object_count(call(request, kRequestQueryString, kRead)), 41);
}

// Every whole collection, route parameters included, must answer IRequestDictionary so components
// can use it.
TEST_F(RequestFixture, WholeCollectionsComeWrappedForComponents) {
  RequestSpec spec;
  spec.query = "a=1&b=2";
  spec.cookies = "k=v";
  spec.routes = QueryCollectionData();
  parse_urlencoded("id=7", &spec.routes);
  make(spec);
  for (DISPID id :
       {kRequestQueryString, kRequestForm, kRequestCookies, kRequestRouteParam, kRequestServerVariables}) {
    SCOPED_TRACE(id);
    Outcome got = call(request, id, kRead);
    ASSERT_EQ(got.hr, S_OK);
    ASSERT_EQ(got.value.vt, VT_DISPATCH);
    void* dict = nullptr;
    EXPECT_EQ(got.value.pdispVal->QueryInterface(IID_IRequestDictionary, &dict), S_OK);
    // QueryInterface added a reference; release it only when one was returned.
    if (dict) static_cast<IUnknown*>(dict)->Release();
  }
  Outcome query = call(request, kRequestQueryString, kRead);
  EXPECT_EQ(call(query.value.pdispVal, kCollectionCount).value.llVal, 2);
  Outcome routes = call(request, kRequestRouteParam, kRead);
  Args id{_variant_t(L"id")};
  EXPECT_EQ(call(routes.value.pdispVal, 0, kRead, id).text(), "7");  // joined text, not a list
}

// A collection read without a key (`Response.Write Request.QueryString`,
// `If Request.Form <> ""`) is the text it was parsed from, still encoded;
// route parameters have no such text.
TEST_F(RequestFixture, WholeCollectionsReadAsTheRawText) {
  struct Row {
    const char* name;
    const char* method;
    const char* content_type;
    const char* query;
    const char* body;
    DISPID member;
    const char* text;
  } rows[] = {
      {"query", "GET", "", "a=1&b=x%20y", "", kRequestQueryString, "a=1&b=x%20y"},
      {"query with plus and escapes", "GET", "", "q=a+b%26c&r=%E2%82%AC", "", kRequestQueryString,
       "q=a+b%26c&r=%E2%82%AC"},
      {"empty query", "GET", "", "", "", kRequestQueryString, ""},
      {"query of a post", "POST", "application/x-www-form-urlencoded", "a=1", "p=1", kRequestQueryString, "a=1"},
      {"urlencoded post", "POST", "application/x-www-form-urlencoded; charset=UTF-8", "", "p=1&q=2", kRequestForm,
       "p=1&q=2"},
      {"multipart post", "POST", "multipart/form-data; boundary=z", "", "--z\r\n", kRequestForm, ""},
      {"get with a body", "GET", "application/x-www-form-urlencoded", "a=1", "p=1", kRequestForm, ""},
      {"put", "PUT", "application/x-www-form-urlencoded", "", "p=1", kRequestForm, ""},
      {"route parameters", "GET", "", "a=1", "", kRequestRouteParam, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RequestSpec spec;
    spec.method = row.method;
    spec.content_type = row.content_type;
    spec.query = row.query;
    spec.body = row.body;
    // Routes are set for every row, so the route-parameters row reads "" even though parameters
    // exist.
    parse_urlencoded("id=7", &spec.routes);
    make(spec);
    Outcome whole = call(request, row.member, kRead);
    ASSERT_EQ(whole.hr, S_OK);
    EXPECT_EQ(object_text(whole), row.text);
    // Components read it through the collection interface the same way.
    void* dict = nullptr;
    // ASSERT so `typed` is never dereferenced when null.
    ASSERT_EQ(whole.value.pdispVal->QueryInterface(IID_IRequestDictionary, &dict), S_OK);
    auto* typed = static_cast<IRequestDictionary*>(dict);
    EXPECT_EQ(test::default_text(typed), row.text);
    typed->Release();
  }
  // With a key both answer as before.
  RequestSpec keyed;
  keyed.method = "POST";
  keyed.content_type = "application/x-www-form-urlencoded";
  keyed.query = "a=1&b=x%20y";
  keyed.body = "p=1&q=2";
  make(keyed);
  EXPECT_EQ(object_text(read(kRequestQueryString, L"b")), "x y");
  EXPECT_EQ(object_text(read(kRequestForm, L"p")), "1");
}

// The 10-byte body is read 4 bytes at a time: 4, 4, then 2, then 0. Each call writes the byte
// count back into the variable as VT_I4.
TEST_F(RequestFixture, BinaryReadWalksTheBodyAndLeavesFormWhole) {
  RequestSpec spec;
  spec.method = "POST";
  spec.content_type = "application/x-www-form-urlencoded";
  spec.body = "a=12&b=345";
  make(spec);
  const char* expected[] = {"a=12", "&b=3", "45", ""};
  for (const char* chunk : expected) {
    SCOPED_TRACE(chunk);
    // BinaryRead(n) with n a variable: the count read is written back into it.
    _variant_t n(4LL);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &n;
    DISPPARAMS params = {&reference, nullptr, 1, 0};
    Outcome got = call(request, kRequestBinaryRead, DISPATCH_METHOD, &params);
    ASSERT_EQ(got.hr, S_OK);
    ASSERT_EQ(got.value.vt, VT_ARRAY | VT_UI1);
    SAFEARRAY* bytes = got.value.parray;
    // A one-dimensional byte array; cElements is the number of bytes returned.
    EXPECT_EQ(std::string(static_cast<const char*>(bytes->pvData), bytes->rgsabound[0].cElements), chunk);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.llVal, static_cast<int64_t>(std::strlen(chunk)));
  }
  // Through the typed interface a component calls, the count comes back too.
  request->set_body("xyz", 3);
  IDispatch* typed = new_asp_adapter(AspAdapterKind::Request, request);
  VARIANT count;
  VariantInit(&count);
  count.vt = VT_I4;
  count.llVal = 10;
  VARIANT data;
  // The adapter is called by vtable slot with its own pointer first, then the count and data
  // variants, as a component would call it.
  ASSERT_EQ((*reinterpret_cast<HRESULT (***)(void*, VARIANT*, VARIANT*)>(typed))[15](typed, &count, &data), S_OK);
  EXPECT_EQ(count.llVal, 3);
  EXPECT_EQ(std::string(static_cast<const char*>(data.parray->pvData), 3), "xyz");
  VariantClear(&data);
  typed->Release();
  // With the original body back, TotalBytes is 10 and the form still answers b: the chunked reads
  // did not consume the form.
  request->set_body(kept_body.data(), kept_body.size());
  EXPECT_EQ(call(request, kRequestTotalBytes, DISPATCH_PROPERTYGET).value.llVal, 10);
  EXPECT_EQ(object_text(read(kRequestForm, L"b")), "345");

  // Zero bytes gives an empty array, not an error.
  Args zero{_variant_t(0LL)};
  Outcome empty = call(request, kRequestBinaryRead, kRead, zero);
  ASSERT_EQ(empty.value.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(empty.value.parray->rgsabound[0].cElements, 0u);

  // A negative count raises an exception carrying this source and description, with wcode 0.
  Args negative{_variant_t(-1LL)};
  Outcome refused = call(request, kRequestBinaryRead, kRead, negative);
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.source, "Ombrisa.Request");
  EXPECT_EQ(refused.description, "Request.BinaryRead: negative count is invalid.");
  EXPECT_EQ(refused.wcode, 0);

  // BinaryRead is only a method: a property read is not a member, and a call with no argument is a
  // bad count. TotalBytes is only a property.
  EXPECT_EQ(call(request, kRequestBinaryRead, DISPATCH_PROPERTYGET, zero).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(request, kRequestBinaryRead, DISPATCH_METHOD).hr, DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(request, kRequestTotalBytes, DISPATCH_METHOD).hr, DISP_E_MEMBERNOTFOUND);
}

// Query, form and cookie bytes are read in Response.CodePage as it stands
// when the page first reads them, as classic pages expect (a page sets the
// code page before it reads the form).
TEST_F(RequestFixture, RequestTextIsReadInTheCodePageOfItsFirstUse) {
  RequestSpec spec;
  spec.method = "POST";
  spec.content_type = "application/x-www-form-urlencoded";
  spec.query = "q=caf%E9&%E9=key&g=%D6%D0";
  spec.body = "f=%E9+%80";
  spec.cookies = "c=%E9; %E9=named";
  // Held by address through set_code_page_source, so changes to it are seen wherever the object
  // reads it again.
  uint32_t code_page = 1252;
  struct Row {
    const char* name;
    DISPID member;
    const wchar_t* key;
    const char* text;
  } rows[] = {
      {"query value", kRequestQueryString, L"q", "caf\xC3\xA9"},
      {"query name", kRequestQueryString, L"\u00e9", "key"},
      {"form value", kRequestForm, L"f", "\xC3\xA9 \xE2\x82\xAC"},
      {"cookie value", kRequestCookies, L"c", "\xC3\xA9"},
      {"cookie name", kRequestCookies, L"\u00e9", "named"},
      {"item", kRequestItem, L"q", "caf\xC3\xA9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make(spec);
    // The source is set on each fresh object before its first read, which fixes the code page the
    // query and form are read in.
    request->set_code_page_source(&code_page);
    EXPECT_EQ(object_text(read(row.member, row.key)), row.text);
    // Through the text member too, where the member takes one.
    if (row.member == kRequestQueryString || row.member == kRequestForm) {
      make(spec);
      request->set_code_page_source(&code_page);
      _bstr_t given(row.key);
      _variant_t result;
      ASSERT_EQ(request->text_member_checked(row.member, given.GetBSTR(), &result), S_OK);
      EXPECT_EQ(test::default_text(result.pdispVal), row.text);
    }
  }

  make(spec);
  request->set_code_page_source(&code_page);
  EXPECT_EQ(object_text(read(kRequestQueryString, L"q")), "caf\xC3\xA9");
  // The query was decoded once and keeps that code page; cookies are decoded at each use and
  // follow the new value.
  code_page = 936;  // read once: the query keeps the code page it was read in
  EXPECT_EQ(object_text(read(kRequestQueryString, L"g")), "\xC3\x96\xC3\x90");  // as Windows-1252
  EXPECT_EQ(object_text(read(kRequestCookies, L"c")), "\xEF\xBF\xBD");          // cookies: read at each use
  // A fresh object reads the same bytes in the new code page and gives different text.
  make(spec);
  request->set_code_page_source(&code_page);
  EXPECT_EQ(object_text(read(kRequestQueryString, L"g")), "\xE4\xB8\xAD");
  // UTF-8 (no code page given): a byte that is no character is U+FFFD.
  make(spec);
  EXPECT_EQ(object_text(read(kRequestQueryString, L"q")), "caf\xEF\xBF\xBD");
}

// Cookie names match in any case but are not trimmed, unlike Item's lookups. A number indexes
// cookies and returns the value as a BSTR, and a by-reference text is still a name.
TEST_F(RequestFixture, CookiesByNameAndIndex) {
  RequestSpec spec;
  spec.cookies = "Theme=dark; id=7";
  make(spec);
  EXPECT_EQ(object_text(read(kRequestCookies, L"THEME")), "dark");
  EXPECT_EQ(object_text(read(kRequestCookies, L"absent")), "");
  EXPECT_EQ(object_text(read(kRequestCookies, L" theme")), "");  // not trimmed here
  Args second{_variant_t(2LL)};
  Outcome by_index = read(kRequestCookies, second);
  EXPECT_EQ(by_index.value.vt, VT_BSTR);
  EXPECT_EQ(by_index.text(), "7");
  Args variable;
  variable.var(_variant_t(L"id"));
  EXPECT_EQ(object_text(read(kRequestCookies, variable)), "7");
}

// RouteParam returns joined text, not a value list. A missing name is Empty, and index 2 names
// "tag", joined as "a, b". With null DISPPARAMS it is not a member.
TEST_F(RequestFixture, RouteParamsAreJoinedTextInAnyCase) {
  RequestSpec spec;
  parse_urlencoded("id=7&tag=a&tag=b", &spec.routes);
  make(spec);
  EXPECT_EQ(read(kRequestRouteParam, L"id").text(), "7");
  EXPECT_EQ(read(kRequestRouteParam, L"ID").text(), "7");
  EXPECT_EQ(read(kRequestRouteParam, L"none").value.vt, VT_EMPTY);
  Args second{_variant_t(2LL)};
  EXPECT_EQ(read(kRequestRouteParam, second).text(), "a, b");
  EXPECT_EQ(request->Invoke(kRequestRouteParam, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// URL is the path without its query part, and the name is trimmed. An unknown variable reads "". A
// property get with no argument returns the live collection.
TEST_F(RequestFixture, ServerVariablesMember) {
  RequestSpec spec;
  spec.path = "/app/page.asp?x=1";
  make(spec);
  EXPECT_EQ(read(kRequestServerVariables, L" url ").text(), "/app/page.asp");
  EXPECT_EQ(read(kRequestServerVariables, L"nonsense").text(), "");
  EXPECT_EQ(call(request, kRequestServerVariables, DISPATCH_METHOD).hr, DISP_E_BADPARAMCOUNT);
  Outcome live = call(request, kRequestServerVariables, DISPATCH_PROPERTYGET);
  ASSERT_EQ(live.value.vt, VT_DISPATCH);
  Args method{_variant_t(L"REQUEST_METHOD")};
  EXPECT_EQ(call(live.value.pdispVal, 0, kRead, method).text(), "GET");
}

// Names resolve to ids 0 through 9 in any case. FormData and Json have ids but answer no member
// with null arguments. Id 10 is unknown, yet with null DISPPARAMS Invoke returns E_POINTER for it.
TEST_F(RequestFixture, MemberTable) {
  make(RequestSpec{});
  struct Row {
    const wchar_t* name;
    DISPID id;
  } rows[] = {{L"item", 0},       {L"QUERYSTRING", 1}, {L"form", 2},    {L"ServerVariables", 3},
              {L"totalbytes", 4}, {L"BinaryRead", 5},  {L"cookies", 6}, {L"FormData", 7},
              {L"json", 8},       {L"RouteParam", 9}};
  for (const Row& row : rows) {
    SCOPED_TRACE(wide_to_utf8(row.name));
    EXPECT_EQ(test::id_of(request, row.name), row.id);
  }
  for (DISPID id : {kRequestFormData, kRequestJson}) {
    EXPECT_EQ(request->Invoke(id, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  }
  EXPECT_EQ(call(request, 10, kRead).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(request->Invoke(10, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(call(request, kRequestQueryString, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
}

// Malformed escapes never fail a read. An undecodable byte becomes U+FFFD, %00 becomes a NUL, and
// "%zz" and a bare "%" are kept as written. The expected text is built with length 6 because of
// its NUL.
TEST_F(RequestFixture, MalformedRequestTextNeverBreaksAnswers) {
  RequestSpec spec;
  spec.query = "a=%ff%00b%zz&%=%";
  spec.cookies = "c=%C3%28";
  make(spec);
  Outcome a = read(kRequestQueryString, L"a");
  ASSERT_EQ(a.value.vt, VT_DISPATCH);
  Outcome text = call(a.value.pdispVal, 0);
  EXPECT_EQ(text.wide(), std::wstring(L"\uFFFD\0b%zz", 6));
  EXPECT_EQ(object_text(read(kRequestQueryString, L"%")), "%");
  Outcome cookie = read(kRequestCookies, L"c");
  EXPECT_EQ(call(cookie.value.pdispVal, 0).wide(), L"\uFFFD(");

  // Built with all-null fields and no token, the object still answers Item.
  RequestDispatch* nothing = new RequestDispatch(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, 0);
  // A null body with a nonzero length counts as no body: TotalBytes is 0.
  nothing->set_body(nullptr, 5);
  Args x{_variant_t(L"x")};
  EXPECT_EQ(call(nothing, kRequestItem, kRead, x).hr, S_OK);
  EXPECT_EQ(call(nothing, kRequestTotalBytes, DISPATCH_PROPERTYGET).value.llVal, 0);
  nothing->Release();
}

// Before the rebind the form, query, Item and BinaryRead are all read, so each holds parsed or
// advanced state that must not carry over.
TEST_F(RequestFixture, RebindServesASecondRequestWithNoTraceOfTheFirst) {
  RequestSpec first;
  first.method = "POST";
  first.query = "q=1";
  first.content_type = "application/x-www-form-urlencoded";
  first.body = "f=old";
  first.cookies = "c=1";
  parse_urlencoded("id=1", &first.routes);
  make(first);
  EXPECT_EQ(object_text(read(kRequestForm, L"f")), "old");
  // Read by name before the rebind: what a lookup keeps of the query string
  // must not answer for the next request.
  EXPECT_EQ(object_text(read(kRequestQueryString, L"q")), "1");
  EXPECT_EQ(object_text(read(kRequestItem, L"q")), "1");
  Args two{_variant_t(2LL)};
  call(request, kRequestBinaryRead, DISPATCH_METHOD, two);
  Outcome kept_query = call(request, kRequestQueryString, kRead);
  Outcome live_variables = call(request, kRequestServerVariables, DISPATCH_PROPERTYGET);

  auto second_run = std::make_shared<int>(1);
  QueryCollectionData routes;
  parse_urlencoded("id=2", &routes);
  const std::string body = "f=new";
  // The new request has a new body, routes and query, empty cookies, HTTPS set to 1 and its own
  // token.
  request->rebind("POST", "/other.asp", nullptr, &routes, "r=2", "", "application/x-www-form-urlencoded",
                  "198.51.100.2", "h", "u", 1, body.data(), body.size(), second_run);
  // The rebound object depends only on second_run; were it still tied to `token`, the reads below
  // would fail with E_UNEXPECTED.
  token.reset();  // the first run is over; the rebound object belongs to the second

  EXPECT_EQ(object_text(read(kRequestForm, L"f")), "new");
  EXPECT_EQ(object_count(read(kRequestQueryString, L"q")), 0);
  EXPECT_EQ(object_text(read(kRequestItem, L"r")), "2");
  EXPECT_EQ(object_text(read(kRequestCookies, L"c")), "");
  EXPECT_EQ(read(kRequestRouteParam, L"id").text(), "2");
  // BinaryRead starts again at the new body's first byte, not after the 2 bytes read from the old
  // one.
  Outcome chunk = call(request, kRequestBinaryRead, DISPATCH_METHOD, two);
  EXPECT_EQ(std::string(static_cast<const char*>(chunk.value.parray->pvData), 2), "f=");
  EXPECT_EQ(read(kRequestServerVariables, L"HTTPS").text(), "on");
  EXPECT_EQ(read(kRequestServerVariables, L"SCRIPT_NAME").text(), "/other.asp");

  // Collections handed out before keep their copy; the live server variables see the new request.
  EXPECT_EQ(call(kept_query.value.pdispVal, kCollectionCount).value.llVal, 1);
  Args addr{_variant_t(L"REMOTE_ADDR")};
  EXPECT_EQ(call(live_variables.value.pdispVal, 0, kRead, addr).text(), "198.51.100.2");
}

// A read from another thread, or after the token is gone, answers E_UNEXPECTED. That holds for the
// live ServerVariables collection too, but not for a value list already copied out.
TEST_F(RequestFixture, MembersFailOutsideTheirRun) {
  RequestSpec spec;
  spec.query = "a=1";
  make(spec);
  Outcome values = read(kRequestItem, L"a");
  Outcome live = call(request, kRequestServerVariables, DISPATCH_PROPERTYGET);
  HRESULT elsewhere = S_OK;
  // Captured by reference; join completes before the check, so the thread's result is in place.
  std::thread([&] { elsewhere = read(kRequestItem, L"a").hr; }).join();
  EXPECT_EQ(elsewhere, E_UNEXPECTED);

  token.reset();
  EXPECT_EQ(read(kRequestItem, L"a").hr, E_UNEXPECTED);
  DISPID id = 0;
  EXPECT_EQ(test::id_of(request, L"Form", &id), E_UNEXPECTED);
  Args method{_variant_t(L"REQUEST_METHOD")};
  EXPECT_EQ(call(live.value.pdispVal, 0, kRead, method).hr, E_UNEXPECTED);  // the live collection too
  EXPECT_EQ(test::default_text(values.value.pdispVal), "1");                // a copy still answers
}

// from_context takes the fields and body from the context. An is_https of 7 becomes 1.
TEST(RequestFromContext, TakesTheContextFieldsAndBody) {
  Ombrisa_Context context{};
  context.method = "POST";
  context.request_path = "/dir/page.asp";
  context.query_string = "a=1";
  context.body = "b=2";
  context.body_length = 3;
  context.content_type = "application/x-www-form-urlencoded";
  context.is_https = 7;
  context.executed_path = "/dir/default.asp";
  auto token = std::make_shared<int>(0);
  RequestDispatch* request = RequestDispatch::from_context(&context, nullptr, nullptr, token);
  EXPECT_EQ(request->fields().executed_path, "/dir/default.asp");
  EXPECT_EQ(request->fields().https, 1);
  Args b{_variant_t(L"b")};
  EXPECT_EQ(test::default_text(call(request, kRequestItem, kRead, b).value.pdispVal), "2");

  context.body = nullptr;
  context.body_length = 0;
  // An executed path passed to rebind_from_context replaces the context's; a null body gives
  // TotalBytes 0.
  request->rebind_from_context(&context, "/given.asp", nullptr, token);
  EXPECT_EQ(request->fields().executed_path, "/given.asp");
  EXPECT_EQ(call(request, kRequestTotalBytes, DISPATCH_PROPERTYGET).value.llVal, 0);
  request->Release();

  // A null context yields an object whose method is the empty string.
  RequestDispatch* bare = RequestDispatch::from_context(nullptr, nullptr, nullptr, token);
  EXPECT_EQ(bare->fields().method, "");
  bare->Release();
}

}  // namespace
}  // namespace ombrisa
