/*
 * Tests the VarCmp ordering of VARIANTs across mixed types, and the _variant_t less-than operator
 * built on it. A table pairs two values with the expected VARCMP result. Each pair is compared
 * directly, where nothing may be printed, and again through by-reference wrappers. A second test
 * expects unsupported same-type pairs to fail with E_INVALIDARG and a printed diagnostic. A third
 * test sorts mixed values with std::sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kel.h"
#include "stdout_capture.h"
#include "test_objects.h"

using namespace kel_test;

namespace {

// A text of exactly these characters, NULs included.
VARIANT counted_text(const std::wstring& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The explicit length keeps embedded NULs, so the string can end in or contain L'\0' and still
  // be compared in full.
  v.bstrVal = SysAllocStringLen(s.data(), static_cast<unsigned int>(s.size()));
  return v;
}

// All 64 bits are written through llVal, so narrower types read only their low bytes; for example
// VT_UI1 with 0x7700FF reads 0xFF = 255, and VT_I2 with 0xFFFF reads -1. With VT_BSTR and 0 this
// yields a null bstrVal.
VARIANT typed(VARTYPE vt, long long bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// Holds raw VARIANTs by value; nothing here frees them, and the test loop clears its own copies.
struct CompareCase {
  const char* what;
  VARIANT left, right;
  HRESULT expected;
};

TEST(VariantCompare, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Built as a zeroed VT_R4 and then given its float through fltVal, since typed only takes
  // integer bits.
  VARIANT r4 = typed(VT_R4, 0);
  r4.fltVal = 2.5f;
  // VARIANT_TRUE is -1, so true sorts below false and equals I8 -1. Empty acts as 0 against
  // numbers and Booleans, and as the empty text against texts. Every pair with a VT_NULL side
  // gives VARCMP_NULL. Texts sort above numbers, empty and dates, but below bool.
  const CompareCase cases[] = {
      {"empty = empty", typed(VT_EMPTY, 0), typed(VT_EMPTY, 0), VARCMP_EQ},
      {"I8 1 < I8 2", make_i8(1), make_i8(2), VARCMP_LT},
      {"I4 reads all 64 bits", make_i8(1LL << 32, VT_I4), make_i8(1, VT_I4), VARCMP_GT},
      {"R8 NaN counts as equal", make_r8(nan), make_r8(1.0), VARCMP_EQ},
      {"R8 -1 < R8 1", make_r8(-1.0), make_r8(1.0), VARCMP_LT},
      {"texts by code point, case counts", make_bstr(L"B"), make_bstr(L"a"), VARCMP_LT},
      {"null text is the empty text", typed(VT_BSTR, 0), make_bstr(L""), VARCMP_EQ},
      {"texts differ after a nul", counted_text(std::wstring(L"a\0b", 3)), counted_text(std::wstring(L"a\0c", 3)),
       VARCMP_LT},
      {"a nul is a character of its own", counted_text(std::wstring(L"a\0", 2)), make_bstr(L"a"), VARCMP_GT},
      {"same texts with nuls are equal", counted_text(std::wstring(L"\0x\0", 3)),
       counted_text(std::wstring(L"\0x\0", 3)), VARCMP_EQ},
      {"nul sorts before every other character", counted_text(std::wstring(L"a\0", 2)), make_bstr(L"a\x01"),
       VARCMP_LT},
      {"true < false", make_bool(true), make_bool(false), VARCMP_LT},
      {"I4 5 > I8 1 by value", make_i8(5, VT_I4), make_i8(1), VARCMP_GT},
      {"I4 7 = I8 7", make_i8(7, VT_I4), make_i8(7), VARCMP_EQ},
      {"I8 50 > I4 10", make_i8(50), make_i8(10, VT_I4), VARCMP_GT},
      {"I2 -1 < UI1 0", typed(VT_I2, 0xFFFF), typed(VT_UI1, 0), VARCMP_LT},
      {"UI1 255 = I8 255", typed(VT_UI1, 0x7700FF), make_i8(255), VARCMP_EQ},
      {"I2 3 < I2 4", typed(VT_I2, 3), typed(VT_I2, 4), VARCMP_LT},
      {"I4 3 = R8 3.0", make_i8(3, VT_I4), make_r8(3.0), VARCMP_EQ},
      {"R4 2.5 = R4 2.5", r4, r4, VARCMP_EQ},
      {"date 2024/01/10 > date 2024/01/01", make_r8(45301.0, VT_DATE), make_r8(45292.0, VT_DATE), VARCMP_GT},
      {"same dates are equal", make_r8(45292.5, VT_DATE), make_r8(45292.5, VT_DATE), VARCMP_EQ},
      {"I8 1 = R8 1.0", make_i8(1), make_r8(1.0), VARCMP_EQ},
      {"R4 2.5 > I8 2", r4, make_i8(2), VARCMP_GT},
      {"UI1 200 < R8 300", typed(VT_UI1, 200), make_r8(300.0), VARCMP_LT},
      {"number < text", make_r8(3.0), make_bstr(L"1"), VARCMP_LT},
      {"text > number", make_bstr(L"1"), make_i8(9), VARCMP_GT},
      {"text > empty", make_bstr(L"x"), typed(VT_EMPTY, 0), VARCMP_GT},
      {"text > date", make_bstr(L"x"), make_r8(1.0, VT_DATE), VARCMP_GT},
      {"text < bool", make_bstr(L"x"), make_bool(true), VARCMP_LT},
      {"empty = I8 0", typed(VT_EMPTY, 0), make_i8(0), VARCMP_EQ},
      {"empty > I8 -5", typed(VT_EMPTY, 0), make_i8(-5), VARCMP_GT},
      {"UI1 1 > empty", typed(VT_UI1, 1), typed(VT_EMPTY, 0), VARCMP_GT},
      {"empty = R8 0", typed(VT_EMPTY, 0), make_r8(0.0), VARCMP_EQ},
      {"empty < R4 2.5", typed(VT_EMPTY, 0), r4, VARCMP_LT},
      {"empty = false", typed(VT_EMPTY, 0), make_bool(false), VARCMP_EQ},
      {"true < empty", make_bool(true), typed(VT_EMPTY, 0), VARCMP_LT},
      {"empty < a date", typed(VT_EMPTY, 0), make_r8(45366.0, VT_DATE), VARCMP_LT},
      {"empty = the empty text", typed(VT_EMPTY, 0), make_bstr(L""), VARCMP_EQ},
      {"empty = a null text", typed(VT_EMPTY, 0), typed(VT_BSTR, 0), VARCMP_EQ},
      {"empty < a text", typed(VT_EMPTY, 0), make_bstr(L"0"), VARCMP_LT},
      {"a text > empty", make_bstr(L"x"), typed(VT_EMPTY, 0), VARCMP_GT},
      {"true = I8 -1", make_bool(true), make_i8(-1), VARCMP_EQ},
      {"I4 0 = false", make_i8(0, VT_I4), make_bool(false), VARCMP_EQ},
      {"true < I4 5", make_bool(true), make_i8(5, VT_I4), VARCMP_LT},
      {"I2 -1 = true", typed(VT_I2, 0xFFFF), make_bool(true), VARCMP_EQ},
      {"R8 -0.5 > true", make_r8(-0.5), make_bool(true), VARCMP_GT},
      {"date = I8 of its day", make_r8(45366.0, VT_DATE), make_i8(45366), VARCMP_EQ},
      {"date with a time > I8 of its day", make_r8(45366.25, VT_DATE), make_i8(45366), VARCMP_GT},
      {"R8 = date with the same fraction", make_r8(45366.25), make_r8(45366.25, VT_DATE), VARCMP_EQ},
      {"date > I8 1", make_r8(100.0, VT_DATE), make_i8(1), VARCMP_GT},
      {"false > date of day -1", make_bool(false), make_r8(-1.0, VT_DATE), VARCMP_GT},
      {"null = null has no answer", typed(VT_NULL, 0), typed(VT_NULL, 0), VARCMP_NULL},
      {"empty and null: no answer", typed(VT_EMPTY, 0), typed(VT_NULL, 0), VARCMP_NULL},
      {"null and empty: no answer", typed(VT_NULL, 0), typed(VT_EMPTY, 0), VARCMP_NULL},
      {"null and a number: no answer", typed(VT_NULL, 0), make_i8(1), VARCMP_NULL},
      {"a text and null: no answer", make_bstr(L""), typed(VT_NULL, 0), VARCMP_NULL},
      {"a Boolean and null: no answer", make_bool(false), typed(VT_NULL, 0), VARCMP_NULL},
  };
  for (const CompareCase& c : cases) {
    // These are shallow copies that share any BSTR with the table entry, so clearing them below
    // frees each string once.
    VARIANT left = c.left, right = c.right;
    // stdout_of runs the lambda and returns what it wrote to standard output; a supported
    // comparison must stay silent.
    std::string printed = stdout_of([&] { EXPECT_EQ(VarCmp(&left, &right, 0, 0), c.expected) << c.what; });
    EXPECT_EQ(printed, "") << c.what;
    // Through references, once, the answer is the same.
    VARIANT lref = make_ref(&left), rref = make_ref(&right);
    EXPECT_EQ(VarCmp(&lref, &rref, 0, 0), c.expected) << c.what;
    // Frees the strings the case owned; the table entries are not cleared again.
    VariantClear(&left);
    VariantClear(&right);
  }
}

TEST(VariantCompare, SameTypesItCannotCompareAreReported) {
  // For both types the expected message repeats the type number on each side of "->"; for example,
  // VT_UI8 is 21 and gives "(vt:21->21)".
  const VARTYPE types[] = {VT_CY, VT_UI8};
  for (VARTYPE vt : types) {
    VARIANT a = typed(vt, 1), b = typed(vt, 2);
    HRESULT hr = S_OK;
    std::string printed = stdout_of([&] { hr = VarCmp(&a, &b, 0, 0); });
    EXPECT_EQ(hr, E_INVALIDARG) << vt;
    EXPECT_EQ(printed, "###VarCmp: Implement here 'kel.cpp' line 752. (vt:" + std::to_string(vt) + "->" +
                           std::to_string(vt) + ")\n");
  }
}

TEST(VariantCompare, OrderingOperatorSortsMixedValues) {
  // Mixes two texts, two 64-bit integers, one double and one default-constructed (empty) value.
  std::vector<_variant_t> values;
  values.emplace_back(L"b");
  values.emplace_back(2LL);
  values.emplace_back(0.5);
  values.emplace_back(L"a");
  values.emplace_back(-1LL);
  values.emplace_back();
  // Ordering comes from _variant_t's operator<; the expected result is -1, empty (as 0), 0.5, 2,
  // then "a" and "b", so numbers precede texts.
  std::sort(values.begin(), values.end());
  ASSERT_EQ(values.size(), 6u);
  // Empty sorts as 0 among the numbers.
  EXPECT_EQ(values[0].llVal, -1);
  EXPECT_EQ(values[1].vt, VT_EMPTY);
  EXPECT_EQ(values[2].dblVal, 0.5);
  EXPECT_EQ(values[3].llVal, 2);
  EXPECT_EQ(std::wstring(values[4].bstrVal), L"a");
  EXPECT_EQ(std::wstring(values[5].bstrVal), L"b");

  // The operator is a strict order: an equal pair compares false both ways.
  _variant_t one(1LL), two(2LL);
  EXPECT_TRUE(one < two);
  EXPECT_FALSE(two < one);
  EXPECT_FALSE(one < one);
  _variant_t d1(1.0, VT_DATE), d2(2.0, VT_DATE);
  // A date pair compares without printing, unlike the unsupported types above.
  std::string printed = stdout_of([&] { EXPECT_TRUE(d1 < d2); });
  EXPECT_EQ(printed, "");
}

}  // namespace
