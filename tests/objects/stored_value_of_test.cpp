// What a Session or Application write keeps and what a read gives back.
#include "objects/stored_value_of.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/counted_dispatch.h"
#include "tests/objects/dispatch_test_support.h"

namespace ombrisa {
namespace {

// An object whose default value is the value it was made with; counts reads.
class ValueObject final : public CountedDispatch<IDispatch> {
public:
  // Keeps its own copy of the value, so later changes to the caller's variant do not reach what
  // Invoke returns.
  explicit ValueObject(const _variant_t& value) : value_(value) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return query_self(riid, ppv); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Only DISPID_VALUE answers. Each such call counts as one read even when result is null, which
  // lets the object tests check that the default value is fetched exactly once.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    ++reads;
    return result ? VariantCopy(result, &value_) : S_OK;
  }
  int reads = 0;

private:
  _variant_t value_;
};

// Builds a variant of exactly the given type: vt is set first, then fill writes the matching union
// member, so the row controls the tag rather than a constructor's choice.
_variant_t typed(VARTYPE vt, void (*fill)(VARIANT&)) {
  _variant_t v;
  v.vt = vt;
  fill(v);
  return v;
}

// Compares the whole VARIANT byte for byte, so the tag, the reserved words and the union must all
// match. A value that came back with a different type but an equal number fails.
bool same_bits(const VARIANT& a, const VARIANT& b) { return std::memcmp(&a, &b, sizeof(VARIANT)) == 0; }

TEST(StoredValueOf, ScalarsKeepTypeAndBitsBesideTheirText) {
  struct Row {
    const char* name;
    _variant_t value;
    bool text_only;
    const char* text;
  };
  // Text rows keep only their text, and every other row must come back bit for bit. The 1.0 / 3.0
  // row's text shows only 15 digits, so its round trip proves the double itself is kept beside the
  // text rather than reparsed from it.
  const Row rows[] = {
      {"whole number", _variant_t(5LL), false, "5"},
      {"short integer", typed(VT_I2, [](VARIANT& v) { v.iVal = -7; }), false, "-7"},
      {"byte", typed(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), false, "200"},
      {"true", typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), false, "True"},
      {"false", typed(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), false, "False"},
      {"double", _variant_t(19.99), false, "19.99"},
      {"double past its text", _variant_t(1.0 / 3.0), false, "0.333333333333333"},
      {"date", typed(VT_DATE, [](VARIANT& v) { v.date = 45366.5; }), false, "2024/03/15 12:00:00"},
      {"empty", _variant_t(), false, ""},
      {"null", typed(VT_NULL, [](VARIANT&) {}), false, ""},
      {"text", _variant_t(L"caf\u00E9"), true, "caf\xC3\xA9"},
      {"number text stays text", _variant_t(L"2"), true, "2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoredValue stored;
    ASSERT_EQ(stored_value_of(&row.value, stored), S_OK);
    EXPECT_EQ(stored.is_text(), row.text_only);
    EXPECT_EQ(stored.text, row.text);
    // A scalar costs kScalarBytes whatever its text length, so the 17-character text of 1.0 / 3.0
    // still counts as kScalarBytes. Text costs its UTF-8 size: 5 bytes for the four characters of
    // the accented word.
    EXPECT_EQ(stored.bytes(), row.text_only ? stored.text.size() : StoredValue::kScalarBytes);
    _variant_t back;
    ASSERT_EQ(stored_value_to_variant(stored, &back), S_OK);
    if (row.text_only) {
      ASSERT_EQ(back.vt, VT_BSTR);
      // Text comes back as a fresh BSTR, so the characters are compared, not the pointers.
      EXPECT_EQ(std::wstring(back.bstrVal), std::wstring(row.value.bstrVal));
    } else {
      EXPECT_TRUE(same_bits(back, row.value));
    }
  }
}

TEST(StoredValueOf, ReferencesAreFollowed) {
  _variant_t inner(19.99);
  VARIANT ref;
  VariantInit(&ref);
  // A by-reference variant pointing at a double. The stored scalar must be the VT_R8 it points to,
  // not the reference, and ref owns nothing, so it needs no clearing.
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  StoredValue stored;
  ASSERT_EQ(stored_value_of(&ref, stored), S_OK);
  EXPECT_EQ(stored.scalar.vt, VT_R8);
  EXPECT_EQ(stored.scalar.dblVal, 19.99);
}

// An object assigned without Set is stored as its default value, read once;
// the object itself is never kept.
TEST(StoredValueOf, ObjectsAreStoredAsTheirDefaultValue) {
  struct Row {
    const char* name;
    _variant_t default_value;
    VARTYPE kept;
    const char* text;
  };
  const Row rows[] = {
      {"text", _variant_t(L"hello"), VT_BSTR, "hello"},
      {"number", _variant_t(42LL), VT_I8, "42"},
      {"null", typed(VT_NULL, [](VARIANT&) {}), VT_NULL, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::Owned<ValueObject> object(new ValueObject(row.default_value));
    // Wrapping the object without Set makes the write see a VT_DISPATCH, which must be replaced by
    // one read of its DISPID_VALUE.
    _variant_t value(static_cast<IDispatch*>(object.get()));
    StoredValue stored;
    ASSERT_EQ(stored_value_of(&value, stored), S_OK);
    EXPECT_EQ(object->reads, 1);
    // The default value's own type is kept, so 42LL stays VT_I8 and a null stays VT_NULL with
    // empty text.
    EXPECT_EQ(stored.scalar.vt, row.kept);
    EXPECT_EQ(stored.text, row.text);
  }
}

TEST(StoredValueOf, ValuesWithoutATextAreRefused) {
  SAFEARRAYBOUND bound{2, 0};
  _variant_t array;
  array.vt = VT_ARRAY | VT_VARIANT;
  // Two elements with lower bound 0. An array has no text, so both it and an object whose default
  // value is this array must fail.
  array.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
  ASSERT_NE(array.parray, nullptr);
  test::Owned<ValueObject> holds_array(new ValueObject(array));
  _variant_t object(static_cast<IDispatch*>(holds_array.get()));
  const struct {
    const char* name;
    const VARIANT* value;
  } rows[] = {{"array", &array}, {"object whose default value is an array", &object}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as the text old so the test can see that a failed write leaves the destination as it
    // was.
    StoredValue stored(std::string("old"));
    EXPECT_TRUE(FAILED(stored_value_of(row.value, stored)));
    EXPECT_EQ(stored.text, "old");
  }
}

}  // namespace
}  // namespace ombrisa
