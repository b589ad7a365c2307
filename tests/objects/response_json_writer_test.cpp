// WriteJSON's serializer: scalars, pair arrays, JSON carriers and recordsets.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/response_json_writer.h"
#include "objects/response_test_doubles.h"

namespace ombrisa {
namespace {

using test::FakeJsonNode;
using test::FakeObject;
using test::FakeRecordset;

// Holds the result code and both output strings of one write_json_value call, so each case can
// check status, text and error message together.
struct Written {
  HRESULT hr;
  std::string json;
  std::string error;
};

// hr starts as E_FAIL and is then overwritten by the call. The json and error strings start empty,
// so any text in them comes from this write alone.
Written write(const VARIANT& value) {
  Written w{E_FAIL, "", ""};
  w.hr = write_json_value(&value, w.json, w.error);
  return w;
}

// A VT_ARRAY|VT_VARIANT vector of the values, lower bound 0.
_variant_t pair_array(std::initializer_list<_variant_t> values, long lower = 0) {
  // SAFEARRAYBOUND is {element count, lower bound}. A non-zero lower parameter lets
  // ObjectsFromPairs show that the writer walks from the array's own lower bound; the outer array
  // there starts at 1.
  SAFEARRAYBOUND bound{uint32_t(values.size()), lower};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  // Elements are written straight into pvData. SafeArrayCreate for VT_VARIANT starts every slot as
  // VT_EMPTY, so VariantCopy has nothing old to clear.
  VARIANT* data = static_cast<VARIANT*>(array->pvData);
  for (const _variant_t& v : values) VariantCopy(data++, &v);
  _variant_t out;
  // From here the returned _variant_t owns the array, and clearing it destroys the array with all
  // copied elements.
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  return out;
}

// Only vt is set and then the whole 64-bit llVal is written, so a narrower type reads just its low
// bytes on a little-endian host. typed(VT_I1, 0xFF) is read as the byte 0xFF = -1, and
// typed(VT_I2, 0xFFFE) as -2.
_variant_t typed(VARTYPE type, int64_t bits) {
  _variant_t v;
  v.vt = type;
  v.llVal = bits;
  return v;
}

_variant_t date_value(double date) { return _variant_t(date, VT_DATE); }

// The type parameter lets a test hand over a JSON carrier as VT_UNKNOWN rather than VT_DISPATCH.
_variant_t object_value(IUnknown* object, VARTYPE type = VT_DISPATCH) {
  _variant_t v;
  v.vt = type;
  v.punkVal = object;  // the variant takes the caller's reference
  return v;
}

TEST(WriteJsonValue, Scalars) {
  _variant_t null_value;
  null_value.vt = VT_NULL;
  _variant_t text_with_controls(L"a\tb\"c\x01/\\\n\r\b\f\x7F");
  _variant_t non_ascii(L"caf\u00e9 \u20ac");
  // A VT_BSTR whose pointer is null is written as the empty string "" rather than as null.
  _variant_t null_bstr;
  null_bstr.vt = VT_BSTR;
  null_bstr.bstrVal = nullptr;
  // Doubles are written with 17 significant digits and floats with 9, so 0.1 gives
  // 0.10000000000000001 and 0.100000001. A whole double drops its fraction (3). NaN and infinity
  // come out as printf's nan and -inf. A VT_BOOL counts as true only with VARIANT_TRUE's bits, so
  // a value of 1 writes false.
  struct Case {
    const char* name;
    _variant_t value;
    const char* json;
  } cases[] = {
      {"empty", _variant_t(), "null"},
      {"null", null_value, "null"},
      {"true", _variant_t(true), "true"},
      {"false", _variant_t(false), "false"},
      {"bool_other_bits", typed(VT_BOOL, 1), "false"},
      {"i1", typed(VT_I1, 0xFF), "-1"},
      {"i2", typed(VT_I2, 0xFFFE), "-2"},
      {"i4_whole_value", typed(VT_I4, 42), "42"},
      {"i4_negative_64", typed(VT_I4, -5000000000LL), "-5000000000"},
      {"int", typed(VT_INT, -7), "-7"},
      {"i8", _variant_t(9007199254740993LL), "9007199254740993"},
      {"ui1", typed(VT_UI1, 0xFF), "255"},
      {"ui2", typed(VT_UI2, 0xFFFF), "65535"},
      {"ui4", typed(VT_UI4, 0xFFFFFFFFLL), "4294967295"},
      {"uint", typed(VT_UINT, 7), "7"},
      {"double", _variant_t(0.1), "0.10000000000000001"},
      {"float", _variant_t(0.1f), "0.100000001"},
      {"double_whole", _variant_t(3.0), "3"},
      {"nan_as_printf", _variant_t(std::nan("")), "nan"},
      {"infinity_as_printf", _variant_t(-HUGE_VAL), "-inf"},
      {"escapes", text_with_controls, "\"a\\tb\\\"c\\u0001/\\\\\\n\\r\\b\\f\x7F\""},
      {"utf8_passes", non_ascii, "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"null_bstr", null_bstr, "\"\""},
      {"date_time", date_value(45651.545243055555), "\"2024-12-25T13:05:09\""},
      {"date_only", date_value(45651.0), "\"2024-12-25T00:00:00\""},
  };
  // All cases share one loop, so SCOPED_TRACE tags any failure with its case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = write(c.value);
    EXPECT_EQ(w.hr, S_OK);
    EXPECT_EQ(w.json, c.json);
  }
}

TEST(WriteJsonValue, UnsupportedTypes) {
  // A two-element VT_ARRAY|VT_BSTR array. Only VT_ARRAY|VT_VARIANT is taken as a pair array, so
  // this fails with the pair-array message rather than the general one.
  SAFEARRAYBOUND bound{2, 0};
  _variant_t strings;
  strings.vt = VT_ARRAY | VT_BSTR;
  strings.parray = SafeArrayCreate(VT_BSTR, 1, &bound);
  // A by-reference variant whose target pointer is null is refused as an unsupported type.
  _variant_t null_reference;
  null_reference.vt = VT_BYREF | VT_VARIANT;
  null_reference.pvarVal = nullptr;
  struct Case {
    const char* name;
    _variant_t value;
    const char* error;
  } cases[] = {
      {"ui8", _variant_t(18446744073709551615ull), "Response.WriteJSON unsupported variant type"},
      {"currency", typed(VT_CY, 10000), "Response.WriteJSON unsupported variant type"},
      {"decimal", typed(VT_DECIMAL, 1), "Response.WriteJSON unsupported variant type"},
      {"error", typed(VT_ERROR, 0), "Response.WriteJSON unsupported variant type"},
      {"null_reference", null_reference, "Response.WriteJSON unsupported variant type"},
      {"array_of_strings", strings, "Response.WriteJSON only supports variant pair arrays"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = write(c.value);
    // Each rejection in this test gives DISP_E_TYPEMISMATCH. Shape errors in BadShapes use
    // DISP_E_EXCEPTION for odd counts instead.
    EXPECT_EQ(w.hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(w.error, c.error);
  }
}

TEST(WriteJsonPairArray, ObjectsFromPairs) {
  // Even-position elements are keys and the element after each is its value. A nested pair array
  // becomes a nested object, and the non-string key 7 is written as the text "7".
  _variant_t inner = pair_array({_variant_t(L"x"), _variant_t(1LL)});
  _variant_t outer = pair_array({_variant_t(L"name"), _variant_t(L"bob"), _variant_t(L"n"), _variant_t(2LL),
                                 _variant_t(L"inner"), inner, _variant_t(7LL), _variant_t(true)},
                                1);
  Written w = write(outer);
  EXPECT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.json, "{\"name\":\"bob\",\"n\":2,\"inner\":{\"x\":1},\"7\":true}");
  // The script's array is unchanged.
  EXPECT_EQ(static_cast<VARIANT*>(outer.parray->pvData)[1].vt, VT_BSTR);
  // An empty pair array writes the empty object {}.
  EXPECT_EQ(write(pair_array({})).json, "{}");

  // A script variable is a reference to the array.
  VARIANT ref;
  VariantInit(&ref);
  // A by-reference variant is followed to the variant it points at, which here is the inner pair
  // array.
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  EXPECT_EQ(write(ref).json, "{\"x\":1}");
}

TEST(WriteJsonPairArray, BadShapes) {
  // A 2x2 VT_VARIANT array: the writer accepts only a single dimension.
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  _variant_t two_dimensions;
  two_dimensions.vt = VT_ARRAY | VT_VARIANT;
  two_dimensions.parray = SafeArrayCreate(VT_VARIANT, 2, bounds);
  // Three or one elements fail with DISP_E_EXCEPTION. An odd count inside a nested pair array, or
  // an unsupported value such as currency in a value slot, fails the whole write.
  struct Case {
    const char* name;
    _variant_t value;
    HRESULT hr;
    const char* error;
  } cases[] = {
      {"odd_count", pair_array({_variant_t(L"a"), _variant_t(1LL), _variant_t(L"b")}), DISP_E_EXCEPTION,
       "Response.WriteJSON expects an even number of pair-array elements"},
      {"single", pair_array({_variant_t(L"a")}), DISP_E_EXCEPTION,
       "Response.WriteJSON expects an even number of pair-array elements"},
      {"two_dimensions", two_dimensions, DISP_E_TYPEMISMATCH,
       "Response.WriteJSON expects a one-dimensional pair array"},
      {"nested_odd", pair_array({_variant_t(L"a"), pair_array({_variant_t(1LL)})}), DISP_E_EXCEPTION,
       "Response.WriteJSON expects an even number of pair-array elements"},
      {"bad_value", pair_array({_variant_t(L"a"), typed(VT_CY, 1)}), DISP_E_TYPEMISMATCH,
       "Response.WriteJSON unsupported variant type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Written w = write(c.value);
    EXPECT_EQ(w.hr, c.hr);
    EXPECT_EQ(w.error, c.error);
  }
  std::string out, error;
  // The pair-array entry point itself rejects a null array pointer with E_POINTER.
  EXPECT_EQ(write_json_pair_array(nullptr, out, error), E_POINTER);
}

// Carrier arrays nested `levels` deep: [[...[]]].
FakeJsonNode* nested_carriers(int levels) {
  // The array is built inside out: the innermost empty array comes first, and each loop pass wraps
  // the last node in a new array. levels = 3 gives [[[]]]. add returns the node it was called on,
  // so the wrapper becomes the new node.
  FakeJsonNode* node = FakeJsonNode::make(kOmbrisaJsonArray);
  for (int i = 1; i < levels; ++i) node = FakeJsonNode::make(kOmbrisaJsonArray)->add(L"", node);
  return node;
}

TEST(WriteJsonValue, DepthLimit) {
  // Exactly kMaxJsonWriteDepth nested arrays still write, while one more fails with E_FAIL. Every
  // array counts as one level, the outermost included.
  Written ok = write(object_value(nested_carriers(kMaxJsonWriteDepth), VT_UNKNOWN));
  EXPECT_EQ(ok.hr, S_OK);
  EXPECT_EQ(ok.json, std::string(kMaxJsonWriteDepth, '[') + std::string(kMaxJsonWriteDepth, ']'));
  Written deep = write(object_value(nested_carriers(kMaxJsonWriteDepth + 1), VT_UNKNOWN));
  EXPECT_EQ(deep.hr, E_FAIL);
  EXPECT_EQ(deep.error, "Response.WriteJSON nesting is too deep");

  // Pair arrays count alike: a carrier array holding nested pair arrays.
  _variant_t pairs = pair_array({});
  // Seven wraps around the empty pair array give eight nested objects, and these still write in
  // full.
  for (int i = 1; i < 8; ++i) pairs = pair_array({_variant_t(L"k"), pairs});
  EXPECT_EQ(write(pairs).json, "{\"k\":{\"k\":{\"k\":{\"k\":{\"k\":{\"k\":{\"k\":{}}}}}}}}");
}

TEST(WriteJsonCarrier, TreeInMemberOrder) {
  FakeJsonNode* root = FakeJsonNode::make(kOmbrisaJsonObject);
  FakeJsonNode* flag = FakeJsonNode::make(kOmbrisaJsonBoolean);
  flag->boolean = true;
  FakeJsonNode* list = FakeJsonNode::make(kOmbrisaJsonArray);
  // add returns the parent, so calls chain. The number 1.50 is stored as text and is expected back
  // exactly, trailing zero included.
  list->add(L"", FakeJsonNode::make(kOmbrisaJsonNumber, L"1.50"))->add(L"", FakeJsonNode::make(kOmbrisaJsonNull));
  root->add(L"z", FakeJsonNode::make(kOmbrisaJsonString, L"q\"\u00e9"))
      ->add(L"a", FakeJsonNode::make(kOmbrisaJsonNumber, L"1e3"))
      ->add(L"flag", flag)
      ->add(L"list", list)
      ->add(L"empty", FakeJsonNode::make(kOmbrisaJsonObject));
  // A carrier reached as a plain IUnknown is still written as a tree.
  Written w = write(object_value(root, VT_UNKNOWN));
  EXPECT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.json, "{\"z\":\"q\\\"\xC3\xA9\",\"a\":1e3,\"flag\":true,\"list\":[1.50,null],\"empty\":{}}");
}

TEST(WriteJsonCarrier, Failures) {
  // Kind 9 is not one of the carrier kinds the writer knows, so it fails with DISP_E_TYPEMISMATCH.
  FakeJsonNode* bad_kind = FakeJsonNode::make(9);
  Written w = write(object_value(bad_kind, VT_UNKNOWN));
  EXPECT_EQ(w.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(w.error, "Response.WriteJSON encountered unsupported Ombrisa JSON carrier kind");

  FakeJsonNode* parent = FakeJsonNode::make(kOmbrisaJsonArray);
  FakeJsonNode* broken = FakeJsonNode::make(kOmbrisaJsonNull);
  // The child's kind query now fails with E_ACCESSDENIED. The writer passes that code up unchanged
  // from a nested node and sets its own message.
  broken->fail_kind = E_ACCESSDENIED;
  parent->add(L"", broken);
  w = write(object_value(parent, VT_UNKNOWN));
  EXPECT_EQ(w.hr, E_ACCESSDENIED);
  EXPECT_EQ(w.error, "Response.WriteJSON failed to read Ombrisa JSON carrier kind");
}

TEST(WriteJsonRecordset, RowsAndBookmark) {
  FakeRecordset data;
  data.names = {L"id", L"name"};
  // Each row becomes an object keyed by field name, in field order, and the rows are wrapped in
  // one array.
  data.rows = {{_variant_t(1LL), _variant_t(L"ann")}, {_variant_t(2LL), _variant_t(L"bob")}};
  Written w = write(object_value(data.make()));
  EXPECT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.json, "[{\"id\":1,\"name\":\"ann\"},{\"id\":2,\"name\":\"bob\"}]");
  // The writer reads a bookmark before walking the rows and puts it back afterwards, which is the
  // single bookmark put counted here.
  EXPECT_EQ(data.position, 0);  // put back where it was
  EXPECT_EQ(data.bookmark_puts, 1);

  // Written from the current row; without a bookmark it stays at the end.
  data.position = 1;
  data.has_bookmark = false;
  w = write(object_value(data.make()));
  EXPECT_EQ(w.json, "[{\"id\":2,\"name\":\"bob\"}]");
  EXPECT_EQ(data.position, 2);
  EXPECT_EQ(write(object_value(data.make())).json, "[]");
}

TEST(WriteJsonRecordset, Failures) {
  FakeRecordset duplicate;
  // Two fields named id are refused with DISP_E_EXCEPTION, and the message names the field.
  duplicate.names = {L"id", L"id"};
  Written w = write(object_value(duplicate.make()));
  EXPECT_EQ(w.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(w.error, "Response.WriteJSON recordset contains duplicate field name: id");

  // A dispatch object holding only a Name value is not treated as a recordset, so it fails as an
  // unsupported dispatch value.
  FakeObject* plain = new FakeObject;
  plain->add_value(L"Name", _variant_t(L"x"));
  w = write(object_value(plain));
  EXPECT_EQ(w.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(w.error, "Response.WriteJSON unsupported dispatch value");

  // A field holding the recordset itself ends at the depth limit.
  FakeRecordset loop;
  loop.names = {L"self"};
  FakeObject* rs = loop.make();
  // rs exists before its rows are set, so its only row holds rs itself. Each write of that field
  // descends into the same recordset again until the depth limit stops it.
  loop.rows = {{_variant_t(static_cast<IDispatch*>(rs))}};
  w = write(object_value(rs));
  loop.rows.clear();  // breaks the reference cycle
  EXPECT_EQ(w.hr, E_FAIL);
  EXPECT_EQ(w.error, "Response.WriteJSON nesting is too deep");

  // Nothing (a null object) has no text of its own.
  _variant_t nothing;
  nothing.vt = VT_DISPATCH;
  nothing.pdispVal = nullptr;
  // A null VT_DISPATCH returns E_POINTER and leaves the error text empty.
  w = write(nothing);
  EXPECT_EQ(w.hr, E_POINTER);
  EXPECT_EQ(w.error, "");
}

}  // namespace
}  // namespace ombrisa
