/*
 * Tests the request collection dispatch objects built from parsed query text and cookie headers,
 * calling them through Invoke. parsed() turns urlencoded text into collection data, and member_of
 * calls a member on an object returned inside an Outcome, which is how a name's value list or a
 * single cookie is reached. The tests cover Count, Key and Item lookup by position or by name, how
 * text and numbers are told apart, value lists joined with ", ", cookie sub-keys, refused call
 * forms and calls from other threads.
 */
#include "objects/request_collections.h"

#include <gtest/gtest.h>

#include <thread>

#include "dispatch_test_support.h"
#include "kel/asp_interfaces.h"
#include "objects/request_parsers.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Owned;

QueryCollectionData parsed(const char* text) {
  QueryCollectionData data;
  // parse_urlencoded fills the data in place, and the result is returned by value for a collection
  // constructor to take.
  parse_urlencoded(text, &data);
  return data;
}

// Reads member `id` of the object in the Outcome's value.
test::Outcome member_of(const test::Outcome& holder, DISPID id, Args& args) {
  EXPECT_EQ(holder.value.vt, VT_DISPATCH);
  return call(holder.value.pdispVal, id, kRead, args);
}
// Overload for members read without arguments.
test::Outcome member_of(const test::Outcome& holder, DISPID id) {
  Args none;
  return member_of(holder, id, none);
}

// The same data "a=1&a=2&b=3" in two modes: kValueLists returns a value object for each name,
// while kJoinedText returns that name's values already joined as text.
struct QueryCollectionFixture : ::testing::Test {
  Owned<RequestCollectionDispatch> lists{
      new RequestCollectionDispatch(parsed("a=1&a=2&b=3"), RequestCollectionDispatch::kValueLists)};
  Owned<RequestCollectionDispatch> joined{
      new RequestCollectionDispatch(parsed("a=1&a=2&b=3"), RequestCollectionDispatch::kJoinedText)};
};

TEST_F(QueryCollectionFixture, CountAndKeys) {
  test::Outcome count = call(lists.get(), kCollectionCount);
  EXPECT_EQ(count.value.vt, VT_I4);
  // There are two distinct names, a and b; the repeated "a" counts once.
  EXPECT_EQ(count.value.llVal, 2);
  struct Row {
    const char* name;
    _variant_t index;
    const char* key;
  } rows[] = {{"first", _variant_t(1LL), "a"},
              {"second", _variant_t(2LL), "b"},
              {"past the end", _variant_t(3LL), ""},
              {"zero", _variant_t(0LL), ""},
              {"numeric text", _variant_t(L"2"), "b"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args{row.index};
    test::Outcome got = call(lists.get(), kCollectionKey, kRead, args);
    EXPECT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.value.vt, VT_BSTR);
    EXPECT_EQ(got.text(), row.key);
  }
  Args bad{_variant_t(L"x")};
  // Text that does not convert to a number is rejected by Key with E_INVALIDARG.
  EXPECT_EQ(call(lists.get(), kCollectionKey, kRead, bad).hr, E_INVALIDARG);
  EXPECT_EQ(call(lists.get(), kCollectionKey).value.vt, VT_BSTR);
}

TEST_F(QueryCollectionFixture, ItemsByIndexAndByName) {
  Args index{_variant_t(1LL)};
  // An item by position returns that name's values joined as text ("1, 2") rather than a value
  // object.
  EXPECT_EQ(call(lists.get(), kCollectionItem, kRead, index).text(), "1, 2");

  Args name{_variant_t(L"a")};
  test::Outcome list = call(lists.get(), kCollectionItem, kRead, name);
  ASSERT_EQ(list.hr, S_OK);
  // The value object for "a" counts 2 values, returns "2" at position 2, and with no argument
  // returns them joined.
  EXPECT_EQ(member_of(list, kCollectionCount).value.llVal, 2);
  Args second{_variant_t(2LL)};
  EXPECT_EQ(member_of(list, kCollectionItem, second).text(), "2");
  EXPECT_EQ(member_of(list, kCollectionItem).text(), "1, 2");

  Args other_case{_variant_t(L"A")};  // names compare without regard to ASCII case
  EXPECT_EQ(member_of(call(lists.get(), kCollectionItem, kRead, other_case), kCollectionCount).value.llVal, 2);
  Args absent{_variant_t(L"z")};
  test::Outcome missing = call(lists.get(), kCollectionItem, kRead, absent);
  ASSERT_EQ(missing.value.vt, VT_DISPATCH);  // still an object
  EXPECT_EQ(member_of(missing, kCollectionCount).value.llVal, 0);
  // Reading a value from the empty object with no argument gives VT_EMPTY.
  EXPECT_EQ(member_of(missing, kCollectionItem).value.vt, VT_EMPTY);

  // In joined mode, lookup by name also returns text directly, and an unknown name gives VT_EMPTY.
  EXPECT_EQ(call(joined.get(), kCollectionItem, kRead, name).text(), "1, 2");
  EXPECT_EQ(call(joined.get(), kCollectionItem, kRead, other_case).text(), "1, 2");
  EXPECT_EQ(call(joined.get(), kCollectionItem, kRead, absent).value.vt, VT_EMPTY);

  // Item with no argument on the collection gives an empty BSTR.
  test::Outcome no_argument = call(lists.get(), kCollectionItem);
  EXPECT_EQ(no_argument.value.vt, VT_BSTR);
  EXPECT_EQ(no_argument.text(), "");
}

// Text is a name and a number an index, also when a script variable holds them.
TEST(RequestCollection, TextIsANameAndANumberAnIndex) {
  // The keys are "x" and "2", so position 2 and the name "2" both reach "named".
  Owned<RequestCollectionDispatch> joined{
      new RequestCollectionDispatch(parsed("x=first&2=named"), RequestCollectionDispatch::kJoinedText)};
  struct Row {
    const char* name;
    bool variable;
    _variant_t key;
    const char* value;
  } rows[] = {
      {"literal number", false, _variant_t(2LL), "named"},  // second key is "2"
      {"literal text", false, _variant_t(L"2"), "named"},
      {"variable number", true, _variant_t(1LL), "first"},
      {"variable text", true, _variant_t(L"x"), "first"},
      {"variable numeric text", true, _variant_t(L"2"), "named"},
      // VT_I4 conversion takes no doubles: the number is read as the name "1".
      {"double is a name", false, _variant_t(1.0), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args;
    if (row.variable) {
      // var() passes the key the way a script variable arrives, and add() passes it as a literal.
      args.var(row.key);
    } else {
      args.add(row.key);
    }
    EXPECT_EQ(call(joined.get(), kCollectionItem, kRead, args).text(), row.value);
  }
  // Index 1 of a collection whose first key is "1" differs from the name "1".
  Owned<RequestCollectionDispatch> numbered{
      new RequestCollectionDispatch(parsed("9=nine&1=one"), RequestCollectionDispatch::kJoinedText)};
  Args index{_variant_t(1LL)};
  Args var_text;
  var_text.var(_variant_t(L"1"));
  // Position 1 is the first key, "9", whose value is "nine"; the text "1", passed through a
  // variable, is the name "1", whose value is "one".
  EXPECT_EQ(call(numbered.get(), kCollectionItem, kRead, index).text(), "nine");
  EXPECT_EQ(call(numbered.get(), kCollectionItem, kRead, var_text).text(), "one");
}

TEST(RequestValue, IndexesCountAndKey) {
  // Positions are 1-based: 1 gives "x", 2 gives "y", and 0 or 3 give VT_EMPTY.
  Owned<RequestValueDispatch> values{new RequestValueDispatch({"x", "y"})};
  struct Row {
    const char* name;
    long long index;
    VARTYPE vt;
    const char* text;
  } rows[] = {{"first", 1, VT_BSTR, "x"},
              {"second", 2, VT_BSTR, "y"},
              {"zero", 0, VT_EMPTY, ""},
              {"third", 3, VT_EMPTY, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Args args{_variant_t(row.index)};
    test::Outcome got = call(values.get(), kCollectionItem, kRead, args);
    EXPECT_EQ(got.value.vt, row.vt);
    EXPECT_EQ(got.text(), row.text);
  }
  // The name "key" resolves to kCollectionKey, but a value object refuses the call with
  // DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(call(values.get(), kCollectionKey).hr, DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(test::id_of(values.get(), L"key"), kCollectionKey);
  Args bad{_variant_t(L"nope")};
  // Non-numeric text is not a valid position for a value object and gives E_INVALIDARG.
  EXPECT_EQ(call(values.get(), kCollectionItem, kRead, bad).hr, E_INVALIDARG);
}

// With no values the default is VT_EMPTY, while a single empty value is an empty BSTR. Several
// values are joined with ", ", so {"x", "", "z"} reads "x, , z".
TEST(RequestValue, DefaultIsTheValuesJoined) {
  struct Row {
    const char* name;
    std::vector<std::string> values;
    VARTYPE vt;
    const char* text;
  } rows[] = {{"none", {}, VT_EMPTY, ""},
              {"one", {"a value longer than a short string"}, VT_BSTR, "a value longer than a short string"},
              {"one empty", {""}, VT_BSTR, ""},
              {"two", {"x", "y"}, VT_BSTR, "x, y"},
              {"three with an empty", {"x", "", "z"}, VT_BSTR, "x, , z"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Owned<RequestValueDispatch> values{new RequestValueDispatch(row.values)};
    for (int read = 0; read < 2; ++read) {  // reading does not use the value up
      test::Outcome got = call(values.get(), kCollectionItem, kRead);
      EXPECT_EQ(got.hr, S_OK);
      EXPECT_EQ(got.value.vt, row.vt);
      EXPECT_EQ(got.text(), row.text);
    }
  }
}

TEST(RequestCookies, CollectionAndSingleCookie) {
  Owned<RequestCookieCollectionDispatch> jar{
      new RequestCookieCollectionDispatch(parse_cookie_header("ID=1; s=a=1&b%3D=2%20x"))};
  EXPECT_EQ(call(jar.get(), kCollectionCount).value.llVal, 2);

  Args mixed_case{_variant_t(L"Id")};
  // Cookie names match without case, so "Id" finds "ID"; an absent name still gives a cookie
  // object, whose value is "".
  test::Outcome cookie = call(jar.get(), kCollectionItem, kRead, mixed_case);
  ASSERT_EQ(cookie.value.vt, VT_DISPATCH);
  EXPECT_EQ(member_of(cookie, 0).text(), "1");

  Args absent{_variant_t(L"x")};
  test::Outcome empty_cookie = call(jar.get(), kCollectionItem, kRead, absent);
  ASSERT_EQ(empty_cookie.value.vt, VT_DISPATCH);
  EXPECT_EQ(member_of(empty_cookie, 0).text(), "");

  Args index{_variant_t(1LL)};
  // Lookup by position returns the cookie's text directly, not an object; position 3 is past the
  // end and gives "".
  test::Outcome by_index = call(jar.get(), kCollectionItem, kRead, index);
  EXPECT_EQ(by_index.value.vt, VT_BSTR);
  EXPECT_EQ(by_index.text(), "1");
  Args beyond{_variant_t(3LL)};
  EXPECT_EQ(call(jar.get(), kCollectionItem, kRead, beyond).text(), "");

  Args keyed{_variant_t(L"S")};
  test::Outcome whole = call(jar.get(), kCollectionItem, kRead, keyed);
  EXPECT_EQ(member_of(whole, 0).text(), "a=1&b%3D=2%20x");  // read whole: as received
  Args sub_key{_variant_t(L"B=")}, other{_variant_t(L"z")};
  // The sub-key "B=" matches the decoded key "b=" without case and returns its decoded value.
  EXPECT_EQ(member_of(whole, 0, sub_key).text(), "2 x");
  EXPECT_EQ(member_of(whole, 0, other).text(), "");
  Args first{_variant_t(1LL)};
  EXPECT_EQ(member_of(whole, 0, first).text(), "1");
  // On a keyed cookie, member 3 counts the sub-keys (2), member 4 gives the key at a position (1
  // gives "a"), and member 1 is true because the cookie has keys.
  EXPECT_EQ(member_of(whole, 3).value.llVal, 2);
  EXPECT_EQ(member_of(whole, 4, first).text(), "a");
  EXPECT_EQ(member_of(whole, 1).value.boolVal, VARIANT_TRUE);
  ASSERT_EQ(whole.value.vt, VT_DISPATCH);
  EXPECT_EQ(test::walked(whole.value.pdispVal), (std::vector<std::string>{"a", "b="}));
  // A cookie without keys reads "" for any key.
  EXPECT_EQ(member_of(cookie, 0, sub_key).text(), "");
  EXPECT_TRUE(test::walked(cookie.value.pdispVal).empty());

  Args second{_variant_t(2LL)};
  // The collection's Key at position 2 is "s", and enumeration lists the cookie names as they were
  // sent.
  EXPECT_EQ(call(jar.get(), kCollectionKey, kRead, second).text(), "s");
  EXPECT_EQ(test::walked(jar.get()), (std::vector<std::string>{"ID", "s"}));
}

TEST(RequestCookies, ReadCookieMembers) {
  IDispatch* cookie = new RequestReadCookieDispatch("v");
  // A plain read cookie reports no keys and a count of 1. Its Key at a position is VT_EMPTY, and
  // member 2 is not a member at all.
  test::Outcome has_keys = call(cookie, 1);
  EXPECT_EQ(has_keys.value.vt, VT_BOOL);
  EXPECT_EQ(has_keys.value.boolVal, VARIANT_FALSE);
  EXPECT_EQ(call(cookie, 3).value.llVal, 1);
  EXPECT_EQ(call(cookie, 4).value.vt, VT_EMPTY);
  EXPECT_EQ(call(cookie, 2).hr, DISP_E_MEMBERNOTFOUND);
  Args one{_variant_t(1LL)}, two{_variant_t(2LL)};
  EXPECT_EQ(call(cookie, 0, kRead, one).text(), "v");
  EXPECT_EQ(call(cookie, 0, kRead, two).text(), "");
  // A call that carries no dispatch flags is refused with DISP_E_MEMBERNOTFOUND.
  EXPECT_EQ(cookie->Invoke(0, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  void* out = nullptr;
  ASSERT_EQ(cookie->QueryInterface(IID_IReadCookie_Published, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(cookie->QueryInterface(IID_IStringList, &out), E_NOINTERFACE);
  // The object was created with one reference, and the QueryInterface reference has been released,
  // so this Release returns 0 and destroys it.
  EXPECT_EQ(cookie->Release(), 0u);
}

TEST(RequestCollections, PutsAreNotMembersAndCopiesWorkAnywhere) {
  Owned<RequestCollectionDispatch> lists{
      new RequestCollectionDispatch(parsed("a=1"), RequestCollectionDispatch::kValueLists)};
  Owned<RequestValueDispatch> values{new RequestValueDispatch({"x"})};
  Owned<RequestCookieCollectionDispatch> jar{new RequestCookieCollectionDispatch(parse_cookie_header("a=1"))};
  // All three collection types refuse a property put, return E_POINTER for a null result, answer
  // Count from another thread, and report DISP_E_BADINDEX for type info index 1.
  for (IDispatch* object : {static_cast<IDispatch*>(lists.get()), static_cast<IDispatch*>(values.get()),
                            static_cast<IDispatch*>(jar.get())}) {
    EXPECT_EQ(call(object, kCollectionItem, DISPATCH_PROPERTYPUT).hr, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(object->Invoke(kCollectionCount, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    HRESULT elsewhere = E_FAIL;
    std::thread([&] { elsewhere = call(object, kCollectionCount).hr; }).join();
    EXPECT_EQ(elsewhere, S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(object->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
  }
}

}  // namespace
}  // namespace ombrisa
