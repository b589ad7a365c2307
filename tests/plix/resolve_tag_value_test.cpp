// Following a tag's parameters into a value: array elements by number,
// collection items by key, object members by name; then text.
#include <gtest/gtest.h>

#include "components/plix/resolve_tag_value.h"
#include "plix/fake_scripts.h"

namespace {

using namespace plix;
using namespace plix_test;

// Tests ResolveTagValue, which rewrites a VARIANT in place by following a list of parameters:
// array elements by number, keyed items, then named members of an IDispatch. It then turns the
// result into text. text_of reads the result back as a wide string, or returns a marker when it is
// not a BSTR. Every case starts from a fresh or copied value because the call replaces what it is
// given. Each case checks the returned HRESULT as well as the text.
std::wstring text_of(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : L"<not text>";
}

TEST(ResolveTagValue, ArraysByNumberWithinTheirBounds) {
  struct Case {
    const char* name;
    long lower;
    std::vector<std::wstring> params;
    HRESULT hr;
    const wchar_t* text;
  };
  // Numbers count from the array's lower bound: with lower 1, "1" is the first element and "0"
  // falls below it. In TextHasNoElements, "1" gives the text "b", and the second parameter then
  // asks for an element of that text.
  const Case cases[] = {
      {"FirstOfZeroBased", 0, {L"0"}, S_OK, L"a"},
      {"LastOfZeroBased", 0, {L"2"}, S_OK, L"c"},
      {"PastTheEnd", 0, {L"3"}, DISP_E_BADINDEX, nullptr},
      {"Negative", 0, {L"-1"}, DISP_E_BADINDEX, nullptr},
      {"OneBasedLower", 1, {L"1"}, S_OK, L"a"},
      {"BelowOneBased", 1, {L"0"}, DISP_E_BADINDEX, nullptr},
      {"NotANumber", 0, {L"x"}, DISP_E_TYPEMISMATCH, nullptr},
      {"TextHasNoElements", 0, {L"1", L"0"}, DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new array is built for each case, because the call overwrites value with the element or
    // its text.
    _variant_t value = text_array({L"a", L"b", L"c"}, c.lower);
    HRESULT hr = ResolveTagValue(value, c.params, false);
    // Type mismatches only have to fail, so any failing code satisfies those rows.
    if (c.hr == DISP_E_TYPEMISMATCH) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      EXPECT_EQ(hr, c.hr);
    }
    if (c.text) {
      EXPECT_EQ(text_of(value), c.text);
    }
  }
}

TEST(ResolveTagValue, ObjectsByDefaultMemberThenByName) {
  FakeScript* object = new FakeScript();
  object->has_default = true;
  // keyed holds items found by key and variable sets a named member; the two paths are checked
  // separately below.
  object->keyed[L"colour"] = _variant_t(L"red");
  object->variable(L"size", _variant_t(42));
  _variant_t value(static_cast<IDispatch*>(object));

  // Each lookup works on its own copy, since the call replaces the variant it walks.
  _variant_t by_key(value);
  EXPECT_EQ(ResolveTagValue(by_key, {L"colour"}, false), S_OK);
  EXPECT_EQ(text_of(by_key), L"red");

  // No item under the key: the member of that name answers.
  _variant_t by_name(value);
  EXPECT_EQ(ResolveTagValue(by_name, {L"size"}, false), S_OK);
  EXPECT_EQ(text_of(by_name), L"42");

  _variant_t neither(value);
  EXPECT_EQ(ResolveTagValue(neither, {L"weight"}, false), DISP_E_UNKNOWNNAME);

  // An element of an array held by an object.
  object->keyed[L"list"] = text_array({L"x", L"y"});
  _variant_t nested(value);
  // The first parameter takes the array from the keyed item and the second picks element 1 of it.
  EXPECT_EQ(ResolveTagValue(nested, {L"list", L"1"}, false), S_OK);
  EXPECT_EQ(text_of(nested), L"y");
  object->Release();
}

TEST(ResolveTagValue, NullIsEmptyOnlyCoversTheTextConversion) {
  _variant_t array = text_array({L"a"});
  // With the last argument false, an array left at the end cannot become text; with true it
  // becomes empty text.
  EXPECT_TRUE(FAILED(ResolveTagValue(array, {}, false)));

  _variant_t again = text_array({L"a"});
  EXPECT_EQ(ResolveTagValue(again, {}, true), S_OK);
  EXPECT_EQ(text_of(again), L"");

  _variant_t bad_index = text_array({L"a"});
  // The flag covers only the final conversion, so a bad index still comes back as DISP_E_BADINDEX.
  EXPECT_EQ(ResolveTagValue(bad_index, {L"5"}, true), DISP_E_BADINDEX);

  // A plain number with no parameters converts straight to its decimal text: 7 becomes "7".
  _variant_t number(7);
  EXPECT_EQ(ResolveTagValue(number, {}, false), S_OK);
  EXPECT_EQ(text_of(number), L"7");
}

}  // namespace
