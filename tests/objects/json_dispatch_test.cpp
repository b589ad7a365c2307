/*
 * Tests JsonDispatch, the script-facing object over a parsed JSON tree, and request_json, which
 * answers a request's JSON member. Bodies are parsed with read_ok and wrapped in a JsonDispatch.
 * Members are reached through the fixed DISPIDs Item, Key, Exists and Count, or through dynamic
 * DISPIDs that GetIDsOfNames hands out per object. A second interface, IOmbrisaJsonValue, shares
 * the object's reference count and walks the same tree by index counted from 1. request_json keeps
 * its parse in a JsonRequestState, so later calls reuse the first result or its error.
 */
#include "objects/json_dispatch.h"

#include <gtest/gtest.h>

#include "dispatch_test_support.h"
#include "row_name.h"

namespace ombrisa {
namespace {

using test::Args;
using test::call;
using test::kRead;
using test::Outcome;
using test::Owned;

// Parses a body the test expects to be valid. A failure is reported with the reader's own error,
// but the test still receives whatever root the reader left.
JsonNode read_ok(std::string_view body) {
  JsonNode root;
  std::string error;
  EXPECT_TRUE(read_json_body("application/json", body, root, error)) << error;
  return root;
}

// One row: a body that has or lacks member v, and the VARTYPE that Item("v") must return. Only the
// field that matches vt is checked.
struct ValueCase {
  const char* name;
  const char* body;  // one member "v"
  VARTYPE vt;
  long long integer;
  double real;
  std::wstring text;
};

class JsonMemberValue : public testing::TestWithParam<ValueCase> {};

TEST_P(JsonMemberValue, ConvertsByKind) {
  const ValueCase& c = GetParam();
  Owned<JsonDispatch> object(new JsonDispatch(read_ok(c.body)));
  Args name{_variant_t(L"v")};
  Outcome o = call(object.get(), JsonDispatch::kItem, kRead, name);
  ASSERT_EQ(o.hr, S_OK);
  ASSERT_EQ(o.value.vt, c.vt);
  switch (c.vt) {
    case VT_I4:
      // The expected values go beyond 32 bits, such as -5000000000, so they are compared through
      // the 64-bit llVal field.
      EXPECT_EQ(o.value.llVal, c.integer);
      break;
    case VT_R8:
      EXPECT_DOUBLE_EQ(o.value.dblVal, c.real);
      break;
    case VT_BSTR:
      EXPECT_EQ(o.wide(), c.text);
      break;
    case VT_BOOL:
      EXPECT_EQ(o.value.boolVal, c.integer);
      break;
    default:
      break;
  }
}

// Numbers outside the 64-bit range saturate: 9223372036854775808 is INT64_MAX plus one and yields
// INT64_MAX. Text ends at an escaped NUL, and a surrogate pair stays two UTF-16 units. A raw 0xFF
// byte becomes U+FFFD, and a missing member gives VT_EMPTY rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonMemberValue,
    testing::Values(ValueCase{"Integer", R"({"v":12})", VT_I4, 12, 0, L""},
                    ValueCase{"NegativeFull64", R"({"v":-5000000000})", VT_I4, -5000000000LL, 0, L""},
                    ValueCase{"SaturatesHigh", R"({"v":9223372036854775808})", VT_I4, INT64_MAX, 0, L""},
                    ValueCase{"SaturatesLow", R"({"v":-99999999999999999999})", VT_I4, INT64_MIN, 0, L""},
                    ValueCase{"Fraction", R"({"v":1.5})", VT_R8, 0, 1.5, L""},
                    ValueCase{"Exponent", R"({"v":1e3})", VT_R8, 0, 1000, L""},
                    ValueCase{"Boolean", R"({"v":true})", VT_BOOL, VARIANT_TRUE, 0, L""},
                    ValueCase{"Null", R"({"v":null})", VT_NULL, 0, 0, L""},
                    ValueCase{"Missing", R"({"w":1})", VT_EMPTY, 0, 0, L""},
                    ValueCase{"TextEndsAtNul", R"({"v":"ab\u0000cd"})", VT_BSTR, 0, 0, L"ab"},
                    ValueCase{"SurrogatePairText", R"({"v":"\uD83D\uDE00"})", VT_BSTR, 0, 0, L"\xD83D\xDE00"},
                    ValueCase{"InvalidUtf8IsReplaced", "{\"v\":\"a\xFF\"}", VT_BSTR, 0, 0, L"a\uFFFD"},
                    ValueCase{"Object", R"({"v":{}})", VT_DISPATCH, 0, 0, L""}),
    row_name);

// Unknown names get DISPIDs from 100 upward, in the order they are first asked, and keep them on
// later lookups. Member names are matched by case, while fixed names such as Count match in any
// case and win over a member of the same name. Even a name with no member gets an id (missing is
// 102), and reading that id yields VT_EMPTY.
TEST(JsonDispatch, NamesGetDynamicDispidsAndFixedNamesWin) {
  Owned<JsonDispatch> object(new JsonDispatch(read_ok(R"({"d":1,"D":2,"d":3,"count":"member","1":"one"})")));
  EXPECT_EQ(test::id_of(object.get(), L"d"), 100);
  EXPECT_EQ(test::id_of(object.get(), L"D"), 101) << "member names are case-sensitive";
  EXPECT_EQ(test::id_of(object.get(), L"d"), 100) << "a name keeps its DISPID";
  EXPECT_EQ(test::id_of(object.get(), L"cOuNt"), JsonDispatch::kCount);
  EXPECT_EQ(test::id_of(object.get(), L"missing"), 102);
  EXPECT_EQ(call(object.get(), 100).value.llVal, 1) << "duplicates: the first wins";
  EXPECT_EQ(call(object.get(), 101).value.llVal, 2);
  EXPECT_EQ(call(object.get(), 102).value.vt, VT_EMPTY);
  // The count is 5 because all five members are counted, both duplicate "d" entries included.
  EXPECT_EQ(call(object.get(), JsonDispatch::kCount).value.llVal, 5) << "the fixed Count, not the member";
  EXPECT_EQ(call(object.get(), 999).hr, DISP_E_MEMBERNOTFOUND);

  // A null entry in the names array is looked up as the empty name and takes the next dynamic id,
  // 103. Asking with zero names returns E_INVALIDARG.
  LPOLESTR names[2] = {const_cast<LPOLESTR>(L"Exists"), nullptr};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], JsonDispatch::kExists);
  EXPECT_EQ(ids[1], 103) << "a null name is the empty name";
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 0, 0, ids), E_INVALIDARG);

  // Another object starts its own DISPIDs.
  Owned<JsonDispatch> other(new JsonDispatch(object->node()));
  // The table of dynamic ids belongs to each wrapper, not to the shared tree, so a new wrapper
  // over the same node starts again at 100.
  EXPECT_EQ(test::id_of(other.get(), L"D"), 100);
}

// Key(n) names the nth member counting from 1, so both 1 and 2 give "d", while 0 and 4 fall
// outside three members and read as empty text. Item with the number 1 finds the member named "1",
// not the first member.
TEST(JsonDispatch, KeyItemAndExistsUseNamesNotPositions) {
  Owned<JsonDispatch> object(new JsonDispatch(read_ok(R"({"d":1,"d":3,"1":"one"})")));
  struct Case {
    DISPID id;
    _variant_t arg;
    std::string text;
  };
  for (const Case& c :
       {Case{JsonDispatch::kKey, _variant_t(1LL), "d"}, Case{JsonDispatch::kKey, _variant_t(2LL), "d"},
        Case{JsonDispatch::kKey, _variant_t(0LL), ""}, Case{JsonDispatch::kKey, _variant_t(4LL), ""},
        Case{JsonDispatch::kItem, _variant_t(1LL), "one"}}) {
    Args a{c.arg};
    EXPECT_EQ(call(object.get(), c.id, kRead, a).text(), c.text);
  }
  Args yes{_variant_t(L"1")}, no{_variant_t(L"D")};
  EXPECT_EQ(call(object.get(), JsonDispatch::kExists, kRead, yes).value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(call(object.get(), JsonDispatch::kExists, kRead, no).value.boolVal, VARIANT_FALSE);
  // Key, Exists and Item each need an argument; calling them with none gives DISP_E_BADPARAMCOUNT.
  Args none;
  for (DISPID id : {JsonDispatch::kKey, JsonDispatch::kExists, JsonDispatch::kItem}) {
    EXPECT_EQ(call(object.get(), id, kRead, none).hr, DISP_E_BADPARAMCOUNT);
  }
  Args var;
  var.var(_variant_t(L"1"));
  EXPECT_EQ(call(object.get(), JsonDispatch::kItem, kRead, var).text(), "one") << "a script variable is its value";
}

// Members are read-only, so a property put on Count is answered as not found.
TEST(JsonDispatch, ReadOnlyAndObjectOnly) {
  Owned<JsonDispatch> object(new JsonDispatch(read_ok(R"({"a":1})")));
  Args value{_variant_t(1LL)};
  EXPECT_EQ(call(object.get(), JsonDispatch::kCount, DISPATCH_PROPERTYPUT, value).hr, DISP_E_MEMBERNOTFOUND);
  // A null DISPPARAMS is refused with E_POINTER before any member is read.
  EXPECT_EQ(object->Invoke(JsonDispatch::kCount, IID_NULL, 0, kRead, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  auto scalar = std::make_shared<JsonValue>();
  scalar->kind = kJsonString;
  // A wrapper over a non-object value has no Count member.
  Owned<JsonDispatch> text(new JsonDispatch(scalar));
  EXPECT_EQ(call(text.get(), JsonDispatch::kCount).hr, DISP_E_MEMBERNOTFOUND);
}

// Reference count trace: 1 after new, 2 after the first QueryInterface, 3 after querying back to
// IDispatch, and 4 after AddRef through the JSON face. Release through the IDispatch face returns
// 3, which proves the two faces share one count. The three Releases at the end bring it to zero.
TEST(JsonDispatch, SecondFaceSharesTheCountAndReadsTheTree) {
  auto* object = new JsonDispatch(read_ok(R"({"n":-1.5e2,"b":false,"s":"x","o":{"z":null}})"));
  void* face = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IOmbrisaJsonValue, &face), S_OK);
  auto* json = static_cast<IOmbrisaJsonValue*>(face);
  EXPECT_NE(face, static_cast<void*>(static_cast<IDispatch*>(object))) << "its own vtable inside the object";
  void* back = nullptr;
  ASSERT_EQ(json->QueryInterface(IID_IDispatch, &back), S_OK);
  EXPECT_EQ(back, static_cast<void*>(static_cast<IDispatch*>(object)));
  EXPECT_EQ(json->AddRef(), 4u) << "one count for both faces";
  EXPECT_EQ(object->Release(), 3u);

  // Keys and items are numbered from 1: the fourth member is "o", while 0 and 5 are out of range.
  // A getter that does not fit the value's kind gives DISP_E_TYPEMISMATCH rather than a default
  // value.
  long kind = -1, count = 0;
  EXPECT_EQ(json->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, kOmbrisaJsonObject);
  EXPECT_EQ(json->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);
  BSTR key = nullptr;
  EXPECT_EQ(json->get_Key(4, &key), S_OK);
  EXPECT_STREQ(key, L"o");
  SysFreeString(key);
  EXPECT_EQ(json->get_Key(5, &key), DISP_E_BADINDEX);
  IOmbrisaJsonValue* item = nullptr;
  EXPECT_EQ(json->get_Item(0, &item), DISP_E_BADINDEX);
  ASSERT_EQ(json->get_Item(1, &item), S_OK);
  BSTR number = nullptr;
  EXPECT_EQ(item->get_NumberText(&number), S_OK);
  EXPECT_STREQ(number, L"-1.5e2") << "the number's text as it was sent";
  SysFreeString(number);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(item->get_Boolean(&flag), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(item->get_Count(&count), DISP_E_TYPEMISMATCH);
  item->Release();
  // Item 4 is the nested object {"z":null}, and its first item is the null.
  ASSERT_EQ(json->get_Item(4, &item), S_OK);
  IOmbrisaJsonValue* inner = nullptr;
  ASSERT_EQ(item->get_Item(1, &inner), S_OK);
  EXPECT_EQ(inner->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, kOmbrisaJsonNull);
  inner->Release();
  item->Release();
  json->Release();
  json->Release();
  object->Release();
}

// Runs request_json through test::capture, which supplies the result VARIANT and the EXCEPINFO and
// gathers them into an Outcome.
Outcome request_call(JsonRequestState& state, std::string_view type, std::string_view body, DISPPARAMS* params) {
  return test::capture(
      [&](VARIANT* result, EXCEPINFO* info) { return request_json(state, type, body, params, result, info); });
}

// With no arguments, request_json returns the root as a dispatch object. The second call passes an
// empty body yet still finds "a", because the state already holds the first parse.
TEST(RequestJson, RootItemAndStickyError) {
  JsonRequestState state;
  Args none;
  Outcome root = request_call(state, "application/json", R"({"a":{"b":2}})", none.params());
  ASSERT_EQ(root.value.vt, VT_DISPATCH);
  Args a{_variant_t(L"a")};
  Outcome member = request_call(state, "application/json", "", a.params());
  ASSERT_EQ(member.value.vt, VT_DISPATCH) << "JSON(name) is Item(name) of the root";
  Args b{_variant_t(L"b")};
  EXPECT_EQ(call(member.value.pdispVal, JsonDispatch::kItem, kRead, b).value.llVal, 2);

  JsonRequestState failing;
  // Without a result pointer the call returns DISP_E_MEMBERNOTFOUND and leaves json_parsed false.
  EXPECT_EQ(request_json(failing, "application/json", "[", nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_FALSE(failing.json_parsed);
  // The second body is valid JSON but still reports the first body's failure, because the error
  // sticks to the state. The failure comes back as DISP_E_EXCEPTION with source Ombrisa.Request,
  // the reader's message and scode E_FAIL.
  for (std::string_view body : {"[", "{}"}) {
    Outcome o = request_call(failing, "application/json", body, none.params());
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.source, "Ombrisa.Request");
    EXPECT_EQ(o.description, "application/json arrays are not supported");
    EXPECT_EQ(o.scode, E_FAIL);
  }
  // A content type other than JSON is not an error: the body is not read as JSON, and the root is
  // an empty object with Count 0.
  JsonRequestState other_type;
  Outcome empty = request_call(other_type, "text/plain", "not json", none.params());
  ASSERT_EQ(empty.hr, S_OK);
  EXPECT_EQ(call(empty.value.pdispVal, JsonDispatch::kCount).value.llVal, 0);
}

}  // namespace
}  // namespace ombrisa
