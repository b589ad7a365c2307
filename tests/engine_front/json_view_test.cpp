// JSON objects and arrays seen through IOmbrisaJsonValue, as the server's JSON
// writer reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/builtins/json.h"
#include "engine_front/front_fixture.h"
#include "row_name.h"

using namespace front_test;

namespace {

// Owns one COM reference for the test's scope. The default form creates a T and takes its starting
// reference, the pointer form adopts a reference the caller already holds, and the destructor
// releases it once. Copying is deleted so two holders never release the same reference.
template <class T>
struct Held {
  T* p = nullptr;
  Held() : p(new T()) {}
  explicit Held(T* q) : p(q) {}
  Held(const Held&) = delete;
  ~Held() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// Takes ownership of the BSTR and frees it after copying. The length comes from SysStringLen
// rather than a terminator, and a null BSTR reads as the empty string.
std::string bstr_text(BSTR b) {
  std::string s = b ? narrow(std::wstring(b, SysStringLen(b))) : "";
  SysFreeString(b);
  return s;
}

// The tree as the server writes it: kinds, keys and items by position.
std::string walk(IOmbrisaJsonValue* v) {
  long kind = -1;
  if (FAILED(v->get_Kind(&kind))) return "<kind failed>";
  switch (kind) {
    case kOmbrisaJsonNull:
      return "null";
    case kOmbrisaJsonBoolean: {
      VARIANT_BOOL b = 0;
      v->get_Boolean(&b);
      return b == VARIANT_TRUE ? "true" : "false";
    }
    case kOmbrisaJsonNumber: {
      BSTR t = nullptr;
      // Numbers are compared by the text get_NumberText gives, so the expected trees hold digits
      // such as 1.5 or 1e+300 as text rather than as a reparsed double.
      v->get_NumberText(&t);
      return bstr_text(t);
    }
    case kOmbrisaJsonString: {
      BSTR t = nullptr;
      v->get_String(&t);
      // The string is wrapped in quotes but not escaped, so the Text case expects its inner quote
      // raw.
      std::string out = "\"";
      out += bstr_text(t);
      out += '"';
      return out;
    }
    case kOmbrisaJsonObject:
    case kOmbrisaJsonArray: {
      long n = 0;
      v->get_Count(&n);
      std::string out = kind == kOmbrisaJsonObject ? "{" : "[";
      // Positions are 1-based: a view with n members answers keys and items 1 to n. For the
      // one-member object in MisuseGivesErrorsNotCrashes, both 0 and 2 are bad indexes.
      for (long i = 1; i <= n; ++i) {
        if (i > 1) out += ",";
        if (kind == kOmbrisaJsonObject) {
          BSTR k = nullptr;
          v->get_Key(i, &k);
          out += '"';
          out += bstr_text(k);
          out += "\":";
        }
        IOmbrisaJsonValue* item = nullptr;
        if (FAILED(v->get_Item(i, &item)) || !item) return "<item failed>";
        out += walk(item);
        // Each item comes from get_Item with its own reference, which is given up once its subtree
        // is written.
        item->Release();
      }
      out += kind == kOmbrisaJsonObject ? '}' : ']';
      return out;
    }
  }
  return "<unknown kind>";
}

// EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function returning void.
// The first test checks the returned pointer with ASSERT_NE before using it.
IOmbrisaJsonValue* view_of(IDispatch* d) {
  void* p = nullptr;
  EXPECT_EQ(d->QueryInterface(IID_IOmbrisaJsonValue, &p), S_OK);
  return static_cast<IOmbrisaJsonValue*>(p);
}

TEST(JsonView, ObjectIsReadAsATreeInMemberOrderWithoutAddingMembers) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"b\":[1,\"x\",{\"c\":null}],\"a\":true,\"f\":1.5,\"s\":\"q\"}"));
  Held<IOmbrisaJsonValue> view(view_of(o.p));
  ASSERT_NE(view.p, nullptr);
  // The input lists b before a, but the tree reads a, b, f, s. The view walks members in the order
  // the object keeps them, and the JSON text written back below has the same order.
  EXPECT_EQ(walk(view.p), R"({"a":true,"b":[1,"x",{"c":null}],"f":1.5,"s":"q"})");
  EXPECT_EQ(o->members.size(), 4u) << "reading through the view adds no member";
  EXPECT_EQ(narrow(json_object_to_text(o.p)), R"({"a":true,"b":[1,"x",{"c":null}],"f":1.5,"s":"q"})");
}

TEST(JsonView, ArrayAnswersTheArrayKind) {
  Held<JSONArray> a;
  ASSERT_TRUE(json_array_from_text(a.p, L"[{\"k\":-3},[],2.5]"));
  Held<IOmbrisaJsonValue> view(view_of(a.p));
  long kind = 0;
  ASSERT_EQ(view->get_Kind(&kind), S_OK);
  EXPECT_EQ(kind, kOmbrisaJsonArray);
  EXPECT_EQ(walk(view.p), R"([{"k":-3},[],2.5])");
}

TEST(JsonView, OnlyTheViewInterfaceIsAnswered) {
  Held<JSONObject> o;
  void* p = reinterpret_cast<void*>(1);
  // Queried directly, the object answers E_NOTIMPL for IDispatch, while the view further down
  // answers E_NOINTERFACE and nulls the out pointer.
  EXPECT_EQ(o->QueryInterface(IID_IDispatch, &p), E_NOTIMPL);
  Held<IOmbrisaJsonValue> view(view_of(o.p));
  void* again = nullptr;
  ASSERT_EQ(view->QueryInterface(IID_IOmbrisaJsonValue, &again), S_OK);
  // Asking the view for its own interface gives back the same pointer with one more reference. The
  // Release below gives that reference up so the holder's single release still balances.
  EXPECT_EQ(again, view.p);
  view->Release();
  EXPECT_EQ(view->QueryInterface(IID_IDispatch, &again), E_NOINTERFACE);
  EXPECT_EQ(again, nullptr);
}

TEST(JsonView, TheViewKeepsWhatItReadWhenTheObjectChanges) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"a\":\"text\",\"b\":{\"c\":1}}"));
  Held<IOmbrisaJsonValue> view(view_of(o.p));
  // The view was taken before the clear and still walks the old contents, so the interface view_of
  // returns does not read the object's members live.
  o->clear();
  EXPECT_EQ(walk(view.p), R"({"a":"text","b":{"c":1}})");
}

TEST(JsonView, MisuseGivesErrorsNotCrashes) {
  Held<JSONObject> o;
  ASSERT_TRUE(json_object_from_text(o.p, L"{\"a\":1}"));
  Held<IOmbrisaJsonValue> view(view_of(o.p));
  // Out pointers start non-null so the test can see that a bad index writes null into them rather
  // than leaving them alone.
  BSTR key = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(view->get_Key(0, &key), DISP_E_BADINDEX);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(view->get_Key(2, &key), DISP_E_BADINDEX);
  IOmbrisaJsonValue* item = reinterpret_cast<IOmbrisaJsonValue*>(1);
  EXPECT_EQ(view->get_Item(2, &item), DISP_E_BADINDEX);
  EXPECT_EQ(item, nullptr);
  VARIANT_BOOL b;
  EXPECT_EQ(view->get_Boolean(&b), DISP_E_TYPEMISMATCH);
  BSTR text = nullptr;
  EXPECT_EQ(view->get_String(&text), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(view->get_NumberText(nullptr), E_POINTER);
  EXPECT_EQ(view->get_Count(nullptr), E_POINTER);
  // Item 1 is the number 1, so the getters that only containers answer give a type mismatch on it.
  ASSERT_EQ(view->get_Item(1, &item), S_OK);
  long n = 0;
  EXPECT_EQ(item->get_Count(&n), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(item->get_Key(1, &key), DISP_E_TYPEMISMATCH);
  item->Release();
}

// name labels each instantiated case through row_name. value is the single element put into the
// array, and tree is the text walk should give for it.
struct ScalarCase {
  const char* name;
  _variant_t value;
  std::string tree;
};

class JsonViewScalar : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(JsonViewScalar, MemberValueIsWrittenByItsType) {
  Held<JSONArray> a;
  a->elements.push_back(GetParam().value);
  Held<IOmbrisaJsonValue> view(view_of(a.p));
  std::string want = "[";
  want += GetParam().tree;
  want += ']';
  EXPECT_EQ(walk(view.p), want);
}

// Sets the type and all 64 bits of llVal, so narrower members such as iVal, boolVal or bVal read
// the low bytes on little-endian Windows. For example, static_cast<uint16_t>(-7) stores 0xFFF9,
// which iVal reads as -7, and -1 fills boolVal with VARIANT_TRUE.
_variant_t typed(VARTYPE vt, long long bits) {
  _variant_t v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}

_variant_t real(double d) {
  _variant_t v;
  v.vt = VT_R8;
  v.dblVal = d;
  return v;
}

// 0.1f is not exactly 0.1, and widened to double it would print as 0.10000000149011612. The case
// expects 0.1, the shortest text for the float itself.
_variant_t single(float f) {
  _variant_t v;
  v.vt = VT_R4;
  v.fltVal = f;
  return v;
}

// NaN has no JSON number form and is written as null, like an empty variant or a VT_NULL one. Byte
// 200 stays unsigned.
INSTANTIATE_TEST_SUITE_P(
    Types, JsonViewScalar,
    ::testing::Values(ScalarCase{"Empty", _variant_t(), "null"}, ScalarCase{"Null", typed(VT_NULL, 0), "null"},
                      ScalarCase{"BoolTrue", typed(VT_BOOL, -1), "true"},
                      ScalarCase{"Int16", typed(VT_I2, static_cast<uint16_t>(-7)), "-7"},
                      ScalarCase{"Int32FullWidth", typed(VT_I4, -5000000000LL), "-5000000000"},
                      ScalarCase{"Int64", typed(VT_I8, 9223372036854775807LL), "9223372036854775807"},
                      ScalarCase{"Byte", typed(VT_UI1, 200), "200"}, ScalarCase{"DoubleShortest", real(0.1), "0.1"},
                      ScalarCase{"DoubleExponent", real(1e300), "1e+300"},
                      ScalarCase{"FloatShortest", single(0.1f), "0.1"},
                      ScalarCase{"NotANumberIsNull", real(std::nan("")), "null"},
                      ScalarCase{"Text", _variant_t(L"q\"x"), "\"q\"x\""},
                      ScalarCase{"Date",
                                 [] {
                                   _variant_t v;
                                   v.vt = VT_DATE;
                                   v.date = 45651.5451388889;  // 2024-12-25 13:05:00
                                   return v;
                                 }(),
                                 "\"2024-12-25T13:05:00\""}),
    row_name);

}  // namespace
