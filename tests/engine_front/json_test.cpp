// JSON values: reading text, writing it back, and the objects' Invoke.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/builtins/json.h"
#include "engine_front/front_fixture.h"

using namespace front_test;

namespace {

// Owns one newly created T and releases it at scope exit. Copying is deleted so that Release runs
// once per object.
template <class T>
struct Held {
  T* p = new T();
  Held() = default;
  Held(const Held&) = delete;
  ~Held() { p->Release(); }
  T* operator->() const { return p; }
};

// An input text and the exact text expected back after reading and writing.
struct RoundTrip {
  const wchar_t* in;
  const wchar_t* out;
};

class ObjectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Reads the input into a fresh object and writes it back; narrow makes a failing comparison print
// readably.
TEST_P(ObjectRoundTrip, ReadThenWrite) {
  Held<JSONObject> o;
  EXPECT_TRUE(json_object_from_text(o.p, GetParam().in)) << narrow(GetParam().in);
  EXPECT_EQ(narrow(json_object_to_text(o.p)), narrow(GetParam().out));
}

// Members come back ordered by key, with A before a. Unquoted names and bare values are dropped, a
// repeated key keeps its last value and a missing value becomes "". Text after the closing brace
// is ignored, and an unclosed array is closed on output.
const RoundTrip kObjects[] = {
    {L"{}", L"{}"},
    {L"  {\"b\":1,\"A\":2,\"a\":3}", L"{\"A\":2,\"a\":3,\"b\":1}"},
    {L"{\"n\": 5, \"s\": \"q\\\"q\", \"t\": true, \"f\": false}",
     L"{\"f\":false,\"n\":5,\"s\":\"q\\\"q\",\"t\":true}"},
    {L"{\"a\":[1,2,{\"b\":null}],\"c\":1.5}", L"{\"a\":[1,2,{\"b\":null}],\"c\":1.5}"},
    {L"{\"x\": 1e5, \"y\": 1.5e3, \"z\": -7}", L"{\"x\":1,\"y\":1500,\"z\":-7}"},
    {L"{\"s\": \"tab\\there\\u0041\\/\\\\\"}", L"{\"s\":\"tab\\thereA/\\\\\"}"},
    {L"{unquoted: 1, 2, \"k\": 2}", L"{\"k\":2}"},
    {L"{\"a\": 1, \"a\": 2}", L"{\"a\":2}"},
    {L"{\"a\": }", L"{\"a\":\"\"}"},
    {L"{\"a\": 1} trailing \"unterminated", L"{\"a\":1}"},
    {L"{\"a\": [1, 2", L"{\"a\":[1,2]}"},
    {L"{\"c\": \"\\u0001\\b\\f\\n\\r\"}", L"{\"c\":\"\\u0001\\b\\f\\n\\r\"}"},
    {L"{\"a\": -, \"b\": +x}", L"{\"a\":\"b\"}"},
    // Brackets inside strings of nested values are text, not structure.
    {L"{\"o\": {\"s\": \"}\", \"t\": 1}, \"u\": 2}", L"{\"o\":{\"s\":\"}\",\"t\":1},\"u\":2}"},
    {L"{\"o\": {\"s\": \"q\\\"{\", \"t\": 1}}", L"{\"o\":{\"s\":\"q\\\"{\",\"t\":1}}"},
};
INSTANTIATE_TEST_SUITE_P(Json, ObjectRoundTrip, ::testing::ValuesIn(kObjects));

class ArrayRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Reads the input into a fresh array and writes it back for comparison.
TEST_P(ArrayRoundTrip, ReadThenWrite) {
  Held<JSONArray> a;
  EXPECT_TRUE(json_array_from_text(a.p, GetParam().in)) << narrow(GetParam().in);
  EXPECT_EQ(narrow(json_array_to_text(a.p)), narrow(GetParam().out));
}

// Stray -, + and } are dropped and nested arrays keep their structure. Text without brackets is
// read as a list of elements, and a [ inside a string stays text.
const RoundTrip kArrays[] = {
    {L"[]", L"[]"},
    {L"[1, \"x\", true, false, null, [2], {\"k\": -3}, 2.5]", L"[1,\"x\",true,false,null,[2],{\"k\":-3},2.5]"},
    {L"[-, +, }]", L"[]"},
    {L"[[[]]]", L"[[[]]]"},
    {L"[[[1, 2], [3]], [[4]]]", L"[[[1,2],[3]],[[4]]]"},
    {L"[{\"m\": [[1], [[2]]]}]", L"[{\"m\":[[1],[[2]]]}]"},
    {L"1, 2", L"[1,2]"},
    {L"[[\"[a\", 1], 2]", L"[[\"[a\",1],2]"},
};
INSTANTIATE_TEST_SUITE_P(Json, ArrayRoundTrip, ::testing::ValuesIn(kArrays));

// Nested values are stored as VT_DISPATCH pointing at a JSONArray or JSONObject. Integers become
// VT_I8, decimals VT_R8 and null VT_NULL.
TEST(JsonRead, MemberTypes) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"a\":[1,2,{\"b\":null}],\"c\":1.5,\"d\":\"s\"}"));
  const _variant_t& a = o->members.at(L"a");
  ASSERT_EQ(a.vt, VT_DISPATCH);
  auto* arr = dynamic_cast<JSONArray*>(a.pdispVal);
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->elements.size(), 3u);
  EXPECT_EQ(arr->elements[0].vt, VT_I8);
  EXPECT_EQ(arr->elements[1].llVal, 2);
  auto* inner = dynamic_cast<JSONObject*>(arr->elements[2].pdispVal);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->members.at(L"b").vt, VT_NULL);
  EXPECT_EQ(o->members.at(L"c").vt, VT_R8);
  EXPECT_DOUBLE_EQ(o->members.at(L"c").dblVal, 1.5);
  EXPECT_EQ(o->members.at(L"d").vt, VT_BSTR);
}

// Reading into an object that already holds members: text starting with { clears the object first,
// while other text adds to what is there. Arrays behave the same way with [.
TEST(JsonRead, OpeningBraceReplacesOtherTextAdds) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"a\": 1}"));
  ASSERT_TRUE(json_object_from_text(o.p, L"\"b\": 2"));
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"a\":1,\"b\":2}");
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"c\": 3}"));
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"c\":3}");
  Held<JSONArray> a;
  ASSERT_TRUE(json_array_from_text(a.p, L"[1]"));
  ASSERT_TRUE(json_array_from_text(a.p, L"2"));
  EXPECT_EQ(narrow(json_array_to_text(a.p)), "[1,2]");
}

// The ok column is the expected return. After each read the object is still written out, so a
// failed read must leave something json_object_to_text can handle. An unterminated string at top
// level fails; one inside a nested value is accepted, as are empty text and a lone }.
TEST(JsonRead, MalformedTextFailsWithoutHarm) {
  struct Case {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"{\"a\": \"b", false},        {L"{\"a", false}, {L"{\"a\": \"\\", false},
      {L"{\"a\": [\"x]}", true},  // an inner unterminated string is ignored
      {L"{\"a\": {\"b\": \"c", true}, {L"", true},      {L"}", true},
  };
  for (const Case& c : cases) {
    Held<JSONObject> o;
    EXPECT_EQ(json_object_from_text(o.p, c.text), c.ok) << narrow(c.text);
    json_object_to_text(o.p);
  }
  Held<JSONArray> a;
  EXPECT_FALSE(json_array_from_text(a.p, L"[\"open"));
}

// Returns depth openers followed by depth closers; nested(2, L'[', L']') is "[[]]".
std::wstring nested(int depth, wchar_t open, wchar_t close) {
  return std::wstring(depth, open) + std::wstring(depth, close);
}

// 513 brackets means the outer array plus 512 nested levels, which is read and written back
// unchanged. One level more fails.
TEST(JsonRead, NestingDeeperThan512LevelsFails) {
  Held<JSONArray> a;
  EXPECT_TRUE(json_array_from_text(a.p, nested(513, L'[', L']').c_str()));  // 512 inside the outer one
  EXPECT_EQ(json_array_to_text(a.p), nested(513, L'[', L']'));
  Held<JSONArray> b;
  EXPECT_FALSE(json_array_from_text(b.p, nested(514, L'[', L']').c_str()));
  Held<JSONObject> o;
  std::wstring deep;
  // 2000 unclosed objects go far past the limit.
  for (int i = 0; i < 2000; ++i) deep += L"{\"k\":";
  EXPECT_FALSE(json_object_from_text(o.p, deep.c_str()));
  // Unbalanced openers far past the limit: no recursion without bound.
  EXPECT_FALSE(json_array_from_text(b.p, std::wstring(200000, L'[').c_str()));
}

// Members are set by hand with raw variant types to check how each type is written.
TEST(JsonWrite, ValueForms) {
  Held<JSONObject> o;
  // A VT_I4 member is written as a quoted string, as the expected text shows.
  o->members[L"i4"].vt = VT_I4;
  o->members[L"i4"].llVal = 7;
  o->members[L"r8"].vt = VT_R8;
  o->members[L"r8"].dblVal = 0.5;
  o->members[L"b16"].vt = VT_BOOL;
  o->members[L"b16"].boolVal = 1;  // only -1 is true
  // operator[] alone creates a member with an empty value, which is written as "".
  o->members[L"empty"];
  _variant_t& s = o->members[L"s\"k"];
  s = _variant_t(L"line\nnext");
  // A VT_ERROR member is written as the text [Unknown Value].
  o->members[L"err"].vt = VT_ERROR;
  // Keys come out sorted, and the quote inside a key and the newline inside a value are escaped.
  EXPECT_EQ(
      narrow(json_object_to_text(o.p)),
      "{\"b16\":false,\"empty\":\"\",\"err\":\"[Unknown Value]\",\"i4\":\"7\",\"r8\":0.5,\"s\\\"k\":\"line\\nnext\"}");
}

TEST(JsonWrite, ObjectHoldingItselfIsNotFollowedForever) {
  Held<JSONObject> o;
  // _variant_t from an IDispatch* adds a reference, so o now holds a reference to itself. The
  // members must be cleared before Held's Release can drop the count to zero.
  o->members[L"self"] = _variant_t(static_cast<IDispatch*>(o.p));
  std::wstring text = json_object_to_text(o.p);
  // The output starts with the object and its member, and [Unknown Value] appears instead of
  // endless repetition.
  EXPECT_EQ(text.rfind(L"{\"self\":", 0), 0u);
  EXPECT_NE(text.find(L"[Unknown Value]"), std::wstring::npos);
  o->members.clear();  // break the cycle
}

// ---------------------------------------------------------------------------
// Invoke
// ---------------------------------------------------------------------------

_variant_t text(const wchar_t* s) { return _variant_t(s); }

// Builds a VT_BYREF|VT_VARIANT that points at target without owning it.
_variant_t ref(VARIANT* target) {
  _variant_t r;
  r.vt = VT_BYREF | VT_VARIANT;
  r.pvarVal = target;
  return r;
}

// Calls Invoke with the script's argument order (the array is reversed here).
HRESULT call(IDispatch* d, DISPID id, WORD flags, std::vector<_variant_t> args, VARIANT* result) {
  // DISPPARAMS takes arguments last-first, so a reversed copy is passed: call(d, id, f, {key,
  // value}) puts value at rgvarg[0].
  std::vector<_variant_t> reversed(args.rbegin(), args.rend());
  // No named arguments are sent, even for puts, and an empty list passes a null array.
  DISPPARAMS p{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return d->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, nullptr);
}

// Both flags are set together, as for a script call that may be a method call or a property read.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

TEST(JsonObjectInvoke, NamedMembers) {
  Held<JSONObject> o;
  _variant_t r;
  // A new object has no current member, so DISPID_UNKNOWN refers to nothing.
  EXPECT_EQ(call(o.p, DISPID_UNKNOWN, kGet, {}, &r), DISP_E_MEMBERNOTFOUND);  // no current member yet

  wchar_t name[] = L"a";
  LPOLESTR names[] = {name};
  DISPID id = 99;
  // Here GetIDsOfNames answers DISPID_UNKNOWN, makes a the current member and creates it with an
  // empty value.
  ASSERT_EQ(o->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"a\":\"\"}");  // asking creates it

  _variant_t five(5LL);
  // The value arrives by reference. The put stores a copy, so changing five afterwards leaves the
  // member at 5.
  ASSERT_EQ(call(o.p, DISPID_UNKNOWN, DISPATCH_PROPERTYPUT, {ref(&five)}, nullptr), S_OK);
  five = _variant_t(6LL);  // the member keeps its own copy
  ASSERT_EQ(call(o.p, DISPID_UNKNOWN, kGet, {}, &r), S_OK);
  // A get returns a reference to the stored member itself, not a copy of it.
  ASSERT_EQ(r.vt, VT_BYREF | VT_VARIANT);
  EXPECT_EQ(r.pvarVal, &o->members.at(L"a"));
  EXPECT_EQ(r.pvarVal->llVal, 5);
  r.vt = VT_EMPTY;

  // Set o.b = x arrives as a put by reference and stores like a put.
  wchar_t nameB[] = L"b";
  names[0] = nameB;
  ASSERT_EQ(o->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  // b became the current member through the lookup above, and PUTREF stores into it.
  EXPECT_EQ(call(o.p, DISPID_UNKNOWN, DISPATCH_PROPERTYPUTREF, {text(L"x")}, nullptr), S_OK);
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"a\":5,\"b\":\"x\"}");

  // Refilling from text forgets the current member instead of leaving it dangling.
  ASSERT_EQ(call(o.p, DISPID_VALUE, DISPATCH_PROPERTYPUT, {text(L"{\"z\": 1}")}, nullptr), S_OK);
  // After refilling from text, DISPID_UNKNOWN again has no member to refer to.
  EXPECT_EQ(call(o.p, DISPID_UNKNOWN, kGet, {}, &r), DISP_E_MEMBERNOTFOUND);
}

TEST(JsonObjectInvoke, DefaultMemberForms) {
  Held<JSONObject> o;
  _variant_t r;
  _variant_t key = text(L"k");
  // With two arguments, DISPID_VALUE puts by key; the key is passed by reference and followed to
  // its string.
  EXPECT_EQ(call(o.p, DISPID_VALUE, DISPATCH_PROPERTYPUT, {ref(&key), _variant_t(1.5)}, nullptr), S_OK);
  ASSERT_EQ(call(o.p, DISPID_VALUE, kGet, {text(L"k")}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BYREF | VT_VARIANT);
  EXPECT_DOUBLE_EQ(r.pvarVal->dblVal, 1.5);
  r.vt = VT_EMPTY;
  ASSERT_EQ(call(o.p, DISPID_VALUE, kGet, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  // With no arguments, the result is the whole object as JSON text in a BSTR.
  EXPECT_EQ(std::wstring(r.bstrVal), L"{\"k\":1.5}");

  r.Clear();
  // A put with one string parses it as the new contents and returns the object itself as
  // VT_DISPATCH.
  ASSERT_EQ(call(o.p, DISPID_VALUE, DISPATCH_PROPERTYPUT, {text(L"{\"n\": [true]}")}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  EXPECT_EQ(r.pdispVal, static_cast<IDispatch*>(o.p));
  r.Clear();
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"n\":[true]}");

  // The calls are a non-string put value, unparsable text, a non-string key, a put without
  // arguments, a non-string key on a get and an unknown DISPID. The check after the loop shows
  // none of them changed the object.
  struct Bad {
    DISPID id;
    WORD flags;
    std::vector<_variant_t> args;
    HRESULT hr;
  } bad[] = {
      {DISPID_VALUE, DISPATCH_PROPERTYPUT, {_variant_t(5LL)}, E_INVALIDARG},
      {DISPID_VALUE, DISPATCH_PROPERTYPUT, {text(L"{\"open")}, E_INVALIDARG},
      {DISPID_VALUE, DISPATCH_PROPERTYPUT, {_variant_t(1LL), text(L"v")}, E_INVALIDARG},
      {DISPID_VALUE, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
      {DISPID_VALUE, kGet, {_variant_t(1LL)}, E_INVALIDARG},
      {7, kGet, {}, DISP_E_MEMBERNOTFOUND},
  };
  for (Bad& b : bad) EXPECT_EQ(call(o.p, b.id, b.flags, b.args, &r), b.hr) << b.id;
  EXPECT_EQ(narrow(json_object_to_text(o.p)), "{\"n\":[true]}");

  // A reference chain longer than 16 levels is refused, not followed.
  std::vector<_variant_t> chain(20);
  // chain[i] refers to chain[i-1], so chain[19] lies 19 references from the string and chain[10]
  // lies 10.
  chain[0] = text(L"k");
  for (int i = 1; i < 20; ++i) chain[i] = ref(&chain[i - 1]);
  EXPECT_EQ(call(o.p, DISPID_VALUE, kGet, {chain[19]}, &r), E_INVALIDARG);
  EXPECT_EQ(call(o.p, DISPID_VALUE, kGet, {chain[10]}, &r), S_OK);
  for (auto& c : chain)
    if (c.vt == (VT_BYREF | VT_VARIANT)) c.vt = VT_EMPTY;

  // Calls without a result place write nothing.
  EXPECT_EQ(call(o.p, DISPID_VALUE, kGet, {}, nullptr), S_OK);
  EXPECT_EQ(call(o.p, DISPID_VALUE, kGet, {text(L"k")}, nullptr), S_OK);
  // Even the enumerator request succeeds when there is no place for the result.
  EXPECT_EQ(call(o.p, DISPID_NEWENUM, kGet, {}, nullptr), S_OK);
}

// Gets an enumerator through DISPID_NEWENUM and checks that it answers IEnumVARIANT but not
// IUnknown, and that Skip is not implemented. It then pulls one item at a time until Next returns
// S_FALSE with nothing fetched. during, if given, runs after item i is taken, so a test can change
// the collection mid-walk.
std::vector<std::wstring> enumerate(IDispatch* d, const std::function<void(int)>& during = nullptr) {
  std::vector<std::wstring> out;
  _variant_t r;
  EXPECT_EQ(call(d, DISPID_NEWENUM, kGet, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UNKNOWN);
  IEnumVARIANT* e = nullptr;
  EXPECT_EQ(r.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  void* other = nullptr;
  EXPECT_EQ(r.punkVal->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
  EXPECT_EQ(e->Skip(1), E_NOTIMPL);
  for (int i = 0;; ++i) {
    VARIANT v;
    // got starts at 9, so the checks show that Next really writes the count.
    ULONG got = 9;
    HRESULT hr = e->Next(1, &v, &got);
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(got, 0u);
      break;
    }
    EXPECT_EQ(got, 1u);
    _variant_t s;
    // Attach takes ownership of v, so v is cleared when s goes out of scope.
    s.Attach(v);
    s.ChangeType(VT_BSTR);
    out.emplace_back(s.bstrVal);
    if (during) during(i);
  }
  e->Release();
  return out;
}

TEST(JsonObjectInvoke, EnumeratesNamesInOrderSeeingLaterAdditions) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"m\":1,\"b\":2}"));
  auto names = enumerate(o.p, [&](int i) {
    if (i == 0) {
      o->members[L"a"];  // sorts before the position: not seen
      o->members[L"z"];  // after it: seen
    }
    if (i == 1) o->members.erase(L"m");  // the last name given may go away
  });
  // Names come in sorted order. After b and m, the added z is still ahead and is seen, while a
  // sorts before b and is missed.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"b", L"m", L"z"}));
}

// Names map to fixed DISPIDs regardless of case: item 0, length 1, push 2, foreach 3.
TEST(JsonArrayInvoke, Names) {
  Held<JSONArray> a;
  struct {
    const wchar_t* name;
    DISPID id;
  } known[] = {{L"item", 0}, {L"LENGTH", 1}, {L"Push", 2}, {L"foreach", 3}};
  for (auto& k : known) {
    std::wstring n = k.name;
    LPOLESTR names[] = {n.data()};
    DISPID id = 99;
    EXPECT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, k.id);
  }
  wchar_t unknown[] = L"size";
  LPOLESTR names[] = {unknown};
  DISPID id = 99;
  ::testing::internal::CaptureStdout();
  // An unknown name fails with DISP_E_UNKNOWNNAME and prints one diagnostic line, which is
  // captured from stdout and compared exactly.
  EXPECT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "###GetIDsOfNames: Implement here 'quonce.cpp' line 480. (size)\n");
}

// DISPID 2 appends, 1 reads the length as VT_I8, and 0 reads or writes an element by index or,
// with no index, yields the array's text.
TEST(JsonArrayInvoke, ItemsLengthAndPush) {
  Held<JSONArray> a;
  _variant_t r;
  _variant_t v = text(L"x");
  // The value is pushed by reference but stored as a copy, so changing v afterwards leaves the
  // first element as "x".
  ASSERT_EQ(call(a.p, 2, DISPATCH_METHOD, {ref(&v)}, nullptr), S_OK);
  v = text(L"changed");
  ASSERT_EQ(call(a.p, 2, DISPATCH_METHOD, {_variant_t(2LL)}, nullptr), S_OK);
  EXPECT_EQ(call(a.p, 2, DISPATCH_METHOD, {}, nullptr), DISP_E_BADPARAMCOUNT);
  ASSERT_EQ(call(a.p, 1, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I8);
  EXPECT_EQ(r.llVal, 2);
  ASSERT_EQ(call(a.p, 0, kGet, {_variant_t(0LL)}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(r.bstrVal), L"x");
  ASSERT_EQ(call(a.p, 0, DISPATCH_PROPERTYPUT, {_variant_t(1LL), text(L"y")}, nullptr), S_OK);
  ASSERT_EQ(call(a.p, 0, kGet, {}, &r), S_OK);
  EXPECT_EQ(std::wstring(r.bstrVal), L"[\"x\",\"y\"]");

  // Indexes must be VT_I8 within 0 to length-1. With two elements, -1 and 2 are out of range, and
  // a VT_I4 or double index is refused even when its value is 0.
  _variant_t i4;
  i4.vt = VT_I4;
  i4.llVal = 0;
  for (_variant_t index : {_variant_t(-1LL), _variant_t(2LL), i4, _variant_t(0.0)}) {
    EXPECT_EQ(call(a.p, 0, kGet, {index}, &r), E_INVALIDARG);
    EXPECT_EQ(call(a.p, 0, DISPATCH_PROPERTYPUT, {index, text(L"z")}, nullptr), E_INVALIDARG);
  }
  // A put of text with no index replaces the contents and returns the array itself.
  ASSERT_EQ(call(a.p, 0, DISPATCH_PROPERTYPUT, {text(L"[3, 4, 5]")}, &r), S_OK);
  EXPECT_EQ(r.pdispVal, static_cast<IDispatch*>(a.p));
  r.Clear();
  EXPECT_EQ(call(a.p, 0, DISPATCH_PROPERTYPUT, {text(L"[\"open")}, nullptr), E_INVALIDARG);
  EXPECT_EQ(call(a.p, 9, kGet, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(a.p, 0, kGet, {_variant_t(0LL)}, nullptr), S_OK);
}

// "r" is pushed after the first element is taken and still appears third, so the walk sees later
// pushes.
TEST(JsonArrayInvoke, EnumeratesCopiesIncludingPushedElements) {
  Held<JSONArray> a;
  ASSERT_TRUE(json_array_from_text(a.p, L"[\"p\", \"q\"]"));
  auto values = enumerate(a.p, [&](int i) {
    if (i == 0) a->elements.emplace_back(L"r");
  });
  EXPECT_EQ(values, (std::vector<std::wstring>{L"p", L"q", L"r"}));
}

// A callback object for forEach that records its arguments.
class Recorder : public IDispatch {
public:
  // on_call optionally decides each Invoke's result. seen keeps each argument as text. refs counts
  // references by hand from 1 for the stack object, and Release never deletes it.
  std::function<HRESULT(const VARIANT&)> on_call;
  std::vector<std::wstring> seen;
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Checks that forEach calls the callback as a default method with exactly one argument.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(id, DISPID_VALUE);
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(p->cArgs, 1u);
    _variant_t s(p->rgvarg[0]);
    s.ChangeType(VT_BSTR);
    seen.emplace_back(s.bstrVal);
    return on_call ? on_call(p->rgvarg[0]) : S_OK;
  }
};

// a is made with new rather than Held because the last case releases it from inside the callback.
TEST(JsonArrayInvoke, ForEachCallsBackOverCopies) {
  JSONArray* a = new JSONArray();
  ASSERT_TRUE(json_array_from_text(a, L"[1, 2, 3]"));
  Recorder rec;
  // cb holds one reference to rec, so rec.refs reads 2 while cb lives.
  _variant_t cb(static_cast<IDispatch*>(&rec));
  // The callback changes the array under the walk.
  rec.on_call = [&](const VARIANT&) {
    a->elements.emplace_back(L"pushed");
    return S_OK;
  };
  EXPECT_EQ(call(a, 3, DISPATCH_METHOD, {cb}, nullptr), S_OK);
  // Only the three original elements reach the callback; the elements pushed during the walk are
  // not visited.
  EXPECT_EQ(rec.seen, (std::vector<std::wstring>{L"1", L"2", L"3"}));

  rec.seen.clear();
  rec.on_call = [](const VARIANT& v) { return v.llVal == 2 ? E_FAIL : S_OK; };
  // The callback fails on the element 2, which ends the walk, and forEach returns that failure.
  EXPECT_EQ(call(a, 3, DISPATCH_METHOD, {cb}, nullptr), E_FAIL);
  EXPECT_EQ(rec.seen.size(), 2u);

  // The callback may drop the last outside reference to the array.
  rec.seen.clear();
  // The callback clears the array and drops the test's reference on the first call. The walk then
  // passes no further elements and still returns S_OK.
  rec.on_call = [&](const VARIANT&) {
    if (a) {
      a->elements.clear();
      a->Release();
      a = nullptr;
    }
    return S_OK;
  };
  // keep holds the pointer for the call, since the callback sets a to null.
  JSONArray* keep = a;
  EXPECT_EQ(call(keep, 3, DISPATCH_METHOD, {cb}, nullptr), S_OK);
  EXPECT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(rec.refs, 2u);  // the walk's own reference was given back
}

TEST(JsonArrayInvoke, ForEachNeedsAMethodCallAndAnObject) {
  Held<JSONArray> a;
  ASSERT_TRUE(json_array_from_text(a.p, L"[1]"));
  Recorder rec;
  _variant_t cb(static_cast<IDispatch*>(&rec));
  EXPECT_EQ(call(a.p, 3, DISPATCH_PROPERTYGET, {cb}, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(call(a.p, 3, DISPATCH_METHOD, {text(L"f")}, nullptr), E_INVALIDARG);
  EXPECT_EQ(call(a.p, 3, DISPATCH_METHOD, {}, nullptr), DISP_E_BADPARAMCOUNT);
  Held<JSONArray> empty;
  EXPECT_EQ(call(empty.p, 3, DISPATCH_METHOD, {cb}, nullptr), S_OK);
  EXPECT_TRUE(rec.seen.empty());
}

}  // namespace

namespace {

// The words the parser gives JSON literals make the value when they run.
TEST(JsonLiteralWords, PushAFilledValueHoldingItsOnlyReference) {
  // Under option json, the braces and brackets become one object literal word and one array
  // literal word.
  ProgramPtr p = parse(L"option json\nx = {\"b\": [1, {\"c\": true}], \"a\": \"s\"}\ny = [3, \"t\"]");
  std::vector<CodeEntry*> literals;
  for (CodeEntry& e : p->code)
    if (e.word == Word::AtJsonObj || e.word == Word::AtJsonAry) literals.push_back(&e);
  ASSERT_EQ(literals.size(), 2u);
  // A processor is created directly so that each literal's handler can be run on its own run
  // stack.
  CProcessor* proc = new CProcessor(16);
  const std::size_t base = proc->m_run.stack.size();
  // handler_of gives the member-function pointer for the entry's word; calling it with the entry
  // pushes the built value.
  ASSERT_TRUE(((*proc).*handler_of(literals[0]->word))(*literals[0]));
  ASSERT_TRUE(((*proc).*handler_of(literals[1]->word))(*literals[1]));
  ASSERT_EQ(proc->m_run.stack.size(), base + 2);
  const _variant_t& o = proc->m_run.stack[base];
  ASSERT_EQ(o.vt, VT_DISPATCH);
  auto* object = dynamic_cast<JSONObject*>(o.pdispVal);
  ASSERT_NE(object, nullptr);
  // The pushed variant holds the only reference to the new object.
  EXPECT_EQ(object->m_ref, 1u);
  EXPECT_EQ(narrow(json_object_to_text(object)), "{\"a\":\"s\",\"b\":[1,{\"c\":true}]}");
  auto* array = dynamic_cast<JSONArray*>(proc->m_run.stack[base + 1].pdispVal);
  ASSERT_NE(array, nullptr);
  // The array literal becomes a JSONArray in the stack slot after the object.
  EXPECT_EQ(narrow(json_array_to_text(array)), "[3,\"t\"]");
  proc->Release();
}

}  // namespace
