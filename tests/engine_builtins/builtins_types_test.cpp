/*
 * Table-driven tests for the engine's type built-ins: TypeName, the variable dump, VarType and the
 * Is tests, the C conversions, and the array bounds and Array. Each Case row carries a name, the
 * built-in, an id, the arguments, the expected HRESULT and result, and sometimes an expected text,
 * and run_case from the harness runs it. The plain TESTs call a Library directly to cover
 * reference chains, objects that give a default value, and CreateObject and GetObject against a
 * temporary registry folder. The last tests check that write_whole_number and whole_number_length
 * agree with each other and with std::to_wstring.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/integer_values.h"
#include "tests/engine_builtins/builtin_harness.h"
#include "tests/row_name.h"

using namespace builtin_test;

namespace {

// Builds the extra text a row expects for a conversion that stops at a type change, naming the
// line and the from and to vartypes; snprintf cuts the text at 95 characters rather than writing
// past the buffer.
std::string gap(int line, int from, int to) {
  char text[96];
  std::snprintf(text, sizeof text, "###VariantChangeType: Implement here 'kel.cpp' line %d. (vt:%d->%d)\n", line,
                from, to);
  return text;
}

// Nothing: an object Variant whose dispatch pointer is null, which TypeName names "Nothing" and
// IsObject still counts as an object.
_variant_t null_object() {
  _variant_t v;
  v.vt = VT_DISPATCH;
  v.pdispVal = nullptr;
  return v;
}

// Writes all 64 bits through llVal, so narrower members share its low bytes on a little-endian
// target. With VT_I4 and (1 << 32) + 7, lVal reads 7, and VT_BOOL with 1 gives a boolVal that is
// not VARIANT_TRUE.
_variant_t typed(VARTYPE vt, long long bits) {
  _variant_t v;
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// Wraps an unsigned 64-bit number, the form the VarType rows expect their result in.
_variant_t ui8(unsigned long long v) { return _variant_t(v); }

// One fixture serves every Case table below; the INSTANTIATE blocks only add rows.
class TypesTable : public testing::TestWithParam<Case> {};

TEST_P(TypesTable, Runs) { run_case(GetParam()); }

// Rows for TypeName. VT_UI2 and VT_UI4 are named like the signed Integer and Long, VT_VOID has no
// name and fails with E_FAIL, and zero or two arguments give E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    TypeNames, TypesTable,
    // A 64-bit whole number is named by its value's classic type.
    testing::Values(Case{"whole_integer", builtin_type_name, 51, {i8(1)}, S_OK, text(L"Integer")},
                    Case{"whole_long", builtin_type_name, 51, {i8(100000)}, S_OK, text(L"Long")},
                    Case{"whole_double", builtin_type_name, 51, {i8(3000000000LL)}, S_OK, text(L"Double")},
                    Case{"clng_long", builtin_type_name, 51, {i4(1)}, S_OK, text(L"Long")},
                    Case{"variant_array", builtin_type_name, 51, {array({i8(1)})}, S_OK, text(L"Variant()")},
                    Case{"nothing", builtin_type_name, 51, {null_object()}, S_OK, text(L"Nothing")},
                    Case{"ui2_integer", builtin_type_name, 51, {typed(VT_UI2, 1)}, S_OK, text(L"Integer")},
                    Case{"ui4_long", builtin_type_name, 51, {typed(VT_UI4, 1)}, S_OK, text(L"Long")},
                    Case{"date", builtin_type_name, 51, {date(1)}, S_OK, text(L"Date")},
                    Case{"null", builtin_type_name, 51, {null_value()}, S_OK, text(L"Null")},
                    Case{"error", builtin_type_name, 51, {placeholder()}, S_OK, text(L"Error")},
                    Case{"no_name", builtin_type_name, 51, {typed(VT_VOID, 0)}, E_FAIL, {}},
                    Case{"no_argument", builtin_type_name, 51, {}, E_INVALIDARG, {}},
                    Case{"two_arguments", builtin_type_name, 51, {i8(1), i8(2)}, E_INVALIDARG, {}}),
    case_name);

// The dump writes Type(value). A text shows its length and quotes, a null text counts as the empty
// one, and an embedded NUL is kept because the length counts it. Only VARIANT_TRUE prints true,
// VT_UI2 65535 prints unsigned as Integer, VT_I2 has no dump name, and an array shows only its
// count.
INSTANTIATE_TEST_SUITE_P(
    Dumps, TypesTable,
    testing::Values(
        Case{"text", builtin_var_dump, 52, {text(L"abc")}, S_OK, text(L"String(3) \"abc\"")},
        Case{"null_text", builtin_var_dump, 52, {null_text()}, S_OK, text(L"String(0) \"\"")},
        Case{"text_with_nul",
             builtin_var_dump,
             52,
             {counted(std::wstring(L"a\0b", 3))},
             S_OK,
             counted(std::wstring(L"String(3) \"a\0b\"", 15))},
        Case{"true", builtin_var_dump, 52, {boolean(true)}, S_OK, text(L"Boolean(true)")},
        Case{"other_bool", builtin_var_dump, 52, {typed(VT_BOOL, 1)}, S_OK, text(L"Boolean(false)")},
        Case{"double", builtin_var_dump, 52, {r8(2.5)}, S_OK, text(L"Double(2.5)")},
        Case{"longlong", builtin_var_dump, 52, {i8(-7)}, S_OK, text(L"Longlong(-7)")},
        Case{"long_low_bits", builtin_var_dump, 52, {typed(VT_I4, (1LL << 32) + 7)}, S_OK, text(L"Long(7)")},
        Case{"byte", builtin_var_dump, 52, {typed(VT_UI1, 200)}, S_OK, text(L"Byte(200)")},
        Case{"ui2", builtin_var_dump, 52, {typed(VT_UI2, 65535)}, S_OK, text(L"Integer(65535)")},
        Case{"i2_unknown", builtin_var_dump, 52, {i2(3)}, S_OK, text(L"[Unknown]")},
        Case{"empty", builtin_var_dump, 52, {_variant_t()}, S_OK, text(L"Empty")},
        Case{"array", builtin_var_dump, 52, {array({i8(1), i8(2), i8(3)})}, S_OK, text(L"Variant Array(3)")}),
    case_name);

// VarType gives the classic vartype of a 64-bit value's range: 1 gives 2 (VT_I2), -32769 gives 3
// (VT_I4) and 2^40 gives 5 (VT_R8), while an array gives 8204 = 8192 (VT_ARRAY) + 12 (VT_VARIANT).
// Zero and an empty text are not Empty, and an object with a null pointer is an object but
// VT_UNKNOWN is not.
INSTANTIATE_TEST_SUITE_P(
    TypeTests, TypesTable,
    testing::Values(Case{"vartype_array", builtin_var_type, 53, {array({})}, S_OK, ui8(8204)},
                    Case{"vartype_i8", builtin_var_type, 53, {i8(1)}, S_OK, ui8(2)},
                    Case{"vartype_i8_long", builtin_var_type, 53, {i8(-32769)}, S_OK, ui8(3)},
                    Case{"vartype_i8_past_32_bits", builtin_var_type, 53, {i8(1LL << 40)}, S_OK, ui8(5)},
                    Case{"isarray", builtin_is_array, 54, {array({})}, S_OK, boolean(true)},
                    Case{"isarray_text", builtin_is_array, 54, {text(L"a")}, S_OK, boolean(false)},
                    Case{"isobject_nothing", builtin_is_object, 55, {null_object()}, S_OK, boolean(true)},
                    Case{"isobject_unknown", builtin_is_object, 55, {typed(VT_UNKNOWN, 0)}, S_OK, boolean(false)},
                    Case{"isnull", builtin_is_null, 57, {null_value()}, S_OK, boolean(true)},
                    Case{"isnull_empty", builtin_is_null, 57, {_variant_t()}, S_OK, boolean(false)},
                    Case{"isempty_empty", builtin_is_empty, 56, {_variant_t()}, S_OK, boolean(true)},
                    Case{"isempty_zero", builtin_is_empty, 56, {i8(0)}, S_OK, boolean(false)},
                    Case{"isempty_empty_text", builtin_is_empty, 56, {text(L"")}, S_OK, boolean(false)},
                    Case{"isdate_text", builtin_is_date, 58, {text(L"2024/01/02")}, S_OK, boolean(true)},
                    Case{"isdate_words", builtin_is_date, 58, {text(L"someday")}, S_OK, boolean(false)},
                    Case{"isnumeric_integer_text", builtin_is_numeric, 59, {text(L"12")}, S_OK, boolean(true)},
                    Case{"isnumeric_float_text", builtin_is_numeric, 59, {text(L"1.5")}, S_OK, boolean(true)},
                    Case{"isnumeric_words", builtin_is_numeric, 59, {text(L"abc")}, S_OK, boolean(false)},
                    Case{"istest_two_arguments", builtin_is_null, 57, {i8(1), i8(2)}, E_INVALIDARG, {}}),
    case_name);

// CInt, CLng, CByte and CLngLng: doubles and numeric texts round half to
// even, then a value outside the target's range is an overflow (CInt -32768
// to 32767, CByte 0 to 255, CLng 32 bits, CLngLng 64 bits).
INSTANTIATE_TEST_SUITE_P(
    IntegerConversions, TypesTable,
    testing::Values(
        Case{"clng_half_to_even", builtin_convert, 66, {r8(2.5)}, S_OK, i4(2)},
        Case{"clng_rounds_up", builtin_convert, 66, {r8(2.6)}, S_OK, i4(3)},
        Case{"clng_negative_half", builtin_convert, 66, {r8(-3.5)}, S_OK, i4(-4)},
        Case{"clng_decimal_text", builtin_convert, 66, {text(L"12.7")}, S_OK, i4(13)},
        Case{"clng_word_text", builtin_convert, 66, {text(L"abc")}, DISP_E_TYPEMISMATCH, {}},
        Case{"cint_double", builtin_convert, 65, {r8(3.5)}, S_OK, i2(4)},
        Case{"cbyte_double", builtin_convert, 61, {r8(254.5)}, S_OK, typed(VT_UI1, 254)},
        Case{"cbyte_text", builtin_convert, 61, {text(L"12")}, S_OK, typed(VT_UI1, 12)},
        Case{"cbyte_text_beyond", builtin_convert, 61, {text(L"300")}, DISP_E_OVERFLOW, {}},
        Case{"cbyte_highest", builtin_convert, 61, {i8(255)}, S_OK, typed(VT_UI1, 255)},
        Case{"cbyte_one_above", builtin_convert, 61, {i8(256)}, DISP_E_OVERFLOW, {}},
        Case{"cbyte_negative", builtin_convert, 61, {i8(-1)}, DISP_E_OVERFLOW, {}},
        Case{"cbyte_rounds_past", builtin_convert, 61, {r8(255.5)}, DISP_E_OVERFLOW, {}},
        Case{"cbyte_rounds_to_zero", builtin_convert, 61, {r8(-0.5)}, S_OK, typed(VT_UI1, 0)},
        Case{"cint_highest", builtin_convert, 65, {i8(32767)}, S_OK, i2(32767)},
        Case{"cint_lowest", builtin_convert, 65, {i8(-32768)}, S_OK, i2(-32768)},
        Case{"cint_one_above", builtin_convert, 65, {i8(32768)}, DISP_E_OVERFLOW, {}},
        Case{"cint_one_below", builtin_convert, 65, {i8(-32769)}, DISP_E_OVERFLOW, {}},
        Case{"cint_half_to_even_stays", builtin_convert, 65, {r8(32766.5)}, S_OK, i2(32766)},
        Case{"cint_rounds_past", builtin_convert, 65, {r8(32767.6)}, DISP_E_OVERFLOW, {}},
        Case{"cint_half_rounds_past", builtin_convert, 65, {r8(32767.5)}, DISP_E_OVERFLOW, {}},
        Case{"cint_text_blanks", builtin_convert, 65, {text(L" 12 ")}, S_OK, i2(12)},
        Case{"clng_highest", builtin_convert, 66, {i8(2147483647)}, S_OK, i4(2147483647)},
        Case{"clng_lowest", builtin_convert, 66, {i8(-2147483648LL)}, S_OK, i4(-2147483648LL)},
        Case{"clng_2_31", builtin_convert, 66, {i8(2147483648LL)}, DISP_E_OVERFLOW, {}},
        Case{"clng_below", builtin_convert, 66, {i8(-2147483649LL)}, DISP_E_OVERFLOW, {}},
        Case{"clng_double_beyond", builtin_convert, 66, {r8(3e9)}, DISP_E_OVERFLOW, {}},
        Case{"clng_text_beyond", builtin_convert, 66, {text(L"3000000000")}, DISP_E_OVERFLOW, {}},
        Case{"clng_text_beyond_64_bits", builtin_convert, 66, {text(L"1e30")}, DISP_E_OVERFLOW, {}},
        Case{"clng_nan_text", builtin_convert, 66, {text(L"nan")}, DISP_E_TYPEMISMATCH, {}},
        Case{"clnglng_beyond_2_31", builtin_convert, 67, {r8(3e9)}, S_OK, i8(3000000000LL)},
        Case{"clnglng_half_to_even", builtin_convert, 67, {r8(2.5)}, S_OK, i8(2)},
        Case{"clnglng_text", builtin_convert, 67, {text(L"12.5")}, S_OK, i8(12)},
        Case{"clnglng_beyond_64_bits", builtin_convert, 67, {r8(1e19)}, DISP_E_OVERFLOW, {}},
        Case{
            "clnglng_text_beyond_64_bits", builtin_convert, 67, {text(L"9223372036854775808")}, DISP_E_OVERFLOW, {}},
        Case{"clnglng_of_cint", builtin_convert, 67, {i2(-7)}, S_OK, i8(-7)},
        Case{"clng_of_cint", builtin_convert, 66, {i2(-7)}, S_OK, i4(-7)}),
    case_name);

// CDate's quarter day in 45000.25 is the 06:00 of the text, and CLngLng of -2.7 rounds to -3. CCur
// and CSng of a 64-bit value fail with E_INVALIDARG and gap's text for 20 (VT_I8) to 6 (VT_CY) or
// 4 (VT_R4).
INSTANTIATE_TEST_SUITE_P(
    Conversions, TypesTable,
    testing::Values(Case{"cstr", builtin_convert, 69, {i8(5)}, S_OK, text(L"5")},
                    Case{"clng_text", builtin_convert, 66, {text(L"42")}, S_OK, i4(42)},
                    Case{"cint_text_beyond", builtin_convert, 65, {text(L"70000")}, DISP_E_OVERFLOW, {}},
                    Case{"cdbl", builtin_convert, 64, {text(L"1e3")}, S_OK, r8(1000)},
                    Case{"cbool", builtin_convert, 60, {text(L"True")}, S_OK, boolean(true)},
                    Case{"cbyte", builtin_convert, 61, {i8(200)}, S_OK, typed(VT_UI1, 200)},
                    Case{"cdate", builtin_convert, 63, {text(L"2023-03-15 06:00")}, S_OK, date(45000.25)},
                    Case{"clnglng", builtin_convert, 67, {r8(-2.7)}, S_OK, i8(-3)},
                    Case{"ccur_gap", builtin_convert, 62, {i8(1)}, E_INVALIDARG, {}, gap(1555, 20, 6)},
                    Case{"csng_gap", builtin_convert, 68, {i8(1)}, E_INVALIDARG, {}, gap(1555, 20, 4)},
                    Case{"no_argument", builtin_convert, 69, {}, E_INVALIDARG, {}}),
    case_name);

// Arrays run from 0, so UBound is the count minus one, and -1 for an empty array. Asking for
// dimension 2 of a one-dimension array is DISP_E_BADINDEX, a VT_I2 dimension is accepted, and a
// non-array is E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    Arrays, TypesTable,
    testing::Values(
        Case{"ubound_empty_array", builtin_ubound, 71, {array({})}, S_OK, i8(-1)},
        Case{"ubound", builtin_ubound, 71, {array({i8(1), i8(2)})}, S_OK, i8(1)},
        Case{"lbound", builtin_lbound, 70, {array({i8(1), i8(2)})}, S_OK, i8(0)},
        Case{"ubound_dimension_2", builtin_ubound, 71, {array({i8(1), i8(2)}), i8(2)}, DISP_E_BADINDEX, {}},
        Case{"lbound_i2_dimension", builtin_lbound, 70, {array({i8(1)}), i2(1)}, S_OK, i8(0)},
        Case{"ubound_not_array", builtin_ubound, 71, {i8(5)}, E_INVALIDARG, {}},
        Case{"array", builtin_array, 72, {i8(1), text(L"b"), r8(2.5)}, S_OK, array({i8(1), text(L"b"), r8(2.5)})},
        Case{"array_empty", builtin_array, 72, {}, S_OK, array({})}),
    case_name);

// The built-ins follow VT_BYREF | VT_VARIANT chains up to 16 hops and refuse the 17th with
// DISP_E_TYPEMISMATCH, as they do a null reference.
TEST(BuiltinArguments, ReferencesAreFollowedSixteenLinksDeep) {
  Library lib;
  _variant_t target = text(L"abc");
  // Each link must stay at its address while others point to it, so the vector is sized once and
  // never grows.
  std::vector<VARIANT> links(17);
  VARIANT* next = &target;
  // links[0] points at target and each later link at the one before, so links[k] is k + 1 hops
  // from the text.
  for (VARIANT& link : links) {
    link.vt = VT_BYREF | VT_VARIANT;
    link.pvarVal = next;
    next = &link;
  }
  _variant_t sixteen;
  sixteen.vt = VT_BYREF | VT_VARIANT;
  // sixteen itself, then links[14] down to links[0], makes 1 + 15 = 16 hops.
  sixteen.pvarVal = &links[14];  // 16 links to the text
  Outcome ok = lib.call(builtin_len, 87, {sixteen});
  EXPECT_EQ(ok.hr, S_OK);
  EXPECT_TRUE(same(ok.result, i8(3)));
  sixteen.pvarVal = &links[15];  // 17 links
  EXPECT_EQ(lib.call(builtin_len, 87, {sixteen}).hr, DISP_E_TYPEMISMATCH);
  sixteen.pvarVal = nullptr;
  EXPECT_EQ(lib.call(builtin_type_name, 51, {sixteen}).hr, DISP_E_TYPEMISMATCH);
  // Emptied so the _variant_t destructor sees nothing to clear; its pointer leads into locals it
  // does not own.
  sixteen.vt = VT_EMPTY;
}

// Array stores the value a reference leads to, here the text "x", not the reference itself.
TEST(BuiltinArguments, ArrayCopiesWhatReferencesPointTo) {
  Library lib;
  _variant_t variable = text(L"x");
  _variant_t ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &variable;
  Outcome out = lib.call(builtin_array, 72, {ref});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_TRUE(same(out.result, array({text(L"x")})));
  // Same reset as above: ref must not clear the variable it points to.
  ref.vt = VT_EMPTY;
}

// Built-ins that take values read an object's default value; the type
// functions and Array take the object itself.
TEST(BuiltinObjects, DefaultValuesAreReadWhereValuesAreTaken) {
  // Each DefaultValueObject records the last dispatch id and flags it was invoked with and counts
  // invokes and references, which the checks below read.
  Library lib;
  DefaultValueObject padded(text(L"  x  "));
  DefaultValueObject number(text(L"42"));
  DefaultValueObject empty;
  _variant_t p = padded.as_variant(), n = number.as_variant(), e = empty.as_variant();

  // Trim reaches the text through a property get of DISPID_VALUE and then trims "  x  " to "x".
  Outcome out = lib.call(builtin_trim, 95, {p});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_TRUE(same(out.result, text(L"x")));
  EXPECT_EQ(padded.last_id, DISPID_VALUE);
  EXPECT_EQ(padded.last_flags, DISPATCH_PROPERTYGET);

  // CLng and IsNumeric both see the default value "42", and IsEmpty sees the empty default value
  // as Empty.
  out = lib.call(builtin_convert, 66, {n});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_TRUE(same(out.result, i4(42)));
  EXPECT_TRUE(same(lib.call(builtin_is_numeric, 59, {n}).result, boolean(true)));
  EXPECT_TRUE(same(lib.call(builtin_is_empty, 56, {e}).result, boolean(true)));
  EXPECT_TRUE(same(lib.call(builtin_is_empty, 56, {n}).result, boolean(false)));
  // TypeName takes the object itself and names it Object, not by the String it gives.
  EXPECT_TRUE(same(lib.call(builtin_type_name, 51, {n}).result, text(L"Object")));

  // Array stores the object without asking it for a value, so the invoke count stays put and the
  // element is the object.
  int before = number.invokes;
  out = lib.call(builtin_array, 72, {n});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_TRUE(same(out.result, array({n})));
  EXPECT_EQ(number.invokes, before);
  out.result.Clear();
  // Clearing the array drops its reference, leaving the object's own count of two.
  EXPECT_EQ(number.refs, 2u);  // `n` still holds one

  // A getter that fails with DISP_E_EXCEPTION makes both Trim and Len return that HRESULT
  // unchanged.
  DefaultValueObject broken(_variant_t(), DISP_E_EXCEPTION);
  _variant_t b = broken.as_variant();
  EXPECT_EQ(lib.call(builtin_trim, 95, {b}).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(lib.call(builtin_len, 87, {b}).hr, DISP_E_EXCEPTION);
}

// The value an object gives may be a text, a reference to one, or another
// object: each ends as the text, and nothing the objects gave is kept.
TEST(BuiltinObjects, DefaultValueShapesEndAsTheirText) {
  // Three shapes of default value: a text, a reference to a text, and an object whose own default
  // value is the text.
  _variant_t text_value = text(L"abc");
  _variant_t ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &text_value;
  DefaultValueObject plain(text(L"abc"));
  DefaultValueObject referring(ref);
  DefaultValueObject inner(text(L"abc"));
  // outer's default value is inner itself, so reading outer needs a second default-value step.
  DefaultValueObject outer(inner.as_variant());
  struct Row {
    const char* name;
    DefaultValueObject* object;
  } rows[] = {{"text", &plain}, {"reference", &referring}, {"object giving a text", &outer}};
  // A fresh Library per row keeps any state from one shape out of the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Library lib;
    _variant_t arg = row.object->as_variant();
    Outcome out = lib.call(builtin_convert, 69, {arg});  // CStr
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_TRUE(same(out.result, text(L"abc")));
    // The value is its own text, not the one the object holds.
    EXPECT_EQ(text_value.vt, VT_BSTR);
    EXPECT_STREQ(text_value.bstrVal, L"abc");
  }
  // After every call the objects are back to the references they hold themselves, so nothing taken
  // during the conversion was kept.
  EXPECT_EQ(plain.refs, 1u);
  EXPECT_EQ(inner.refs, 2u);  // `outer` still holds one
  // Emptied so destroying ref does not clear text_value through it.
  ref.vt = VT_EMPTY;
}

// IsEmpty of an object depends on how asking for its default value ends, not only on the value.
TEST(BuiltinObjects, IsEmptyOfObjects) {
  Library lib;
  // An object without a default member is an object, not empty.
  DefaultValueObject no_default(_variant_t(), DISP_E_MEMBERNOTFOUND);
  _variant_t obj = no_default.as_variant();
  Outcome out = lib.call(builtin_is_empty, 56, {obj});
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_TRUE(same(out.result, boolean(false)));

  // A variable that holds an object (a reference) is never empty.
  DefaultValueObject empty_value;
  // The object is reached through a reference, and IsEmpty answers false without invoking it at
  // all.
  _variant_t held = empty_value.as_variant();
  _variant_t ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &held;
  out = lib.call(builtin_is_empty, 56, {ref});
  EXPECT_TRUE(same(out.result, boolean(false)));
  EXPECT_EQ(empty_value.invokes, 0);
  ref.vt = VT_EMPTY;

  // Another failure is the result, with the object's exception record.
  DefaultValueObject failing(_variant_t(), E_FAIL);
  _variant_t f = failing.as_variant();
  // A plain VARIANT copy of the same pointer with no AddRef; f keeps the one reference and
  // releases it.
  VARIANT arg = f;
  // DISPPARAMS with the one argument and no named arguments; run_builtin is called directly so the
  // test picks the result and exception-record pointers.
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  EXCEPINFO info;
  // Zeroed so every field the failing call leaves alone reads as zero or null.
  std::memset(&info, 0, sizeof info);
  VARIANT result;
  VariantInit(&result);
  // The object's E_FAIL is the result, and its exception record, with code 77 and its description,
  // reaches the caller's EXCEPINFO.
  EXPECT_EQ(run_builtin(builtin_is_empty, lib.state(), 56, 0, &params, &result, &info, nullptr), E_FAIL);
  EXPECT_EQ(info.wCode, 77);
  ASSERT_NE(info.bstrDescription, nullptr);
  EXPECT_STREQ(info.bstrDescription, L"default value failed");
  // Frees the description and any other strings the record received before info goes out of scope.
  ExcepinfoClear(&info);
  // Without an exception record the strings are released (a leak shows under the sanitizer).
  EXPECT_EQ(run_builtin(builtin_is_empty, lib.state(), 56, 0, &params, &result, nullptr, nullptr), E_FAIL);
  // Without a result place IsEmpty refuses.
  EXPECT_EQ(run_builtin(builtin_is_empty, lib.state(), 56, 0, &params, nullptr, nullptr, nullptr), E_INVALIDARG);
}

// A chain of "&" keeps a whole number's text in a slot sized by
// whole_number_length before write_whole_number fills it: the two agree at
// every change in the number of digits, for both signs and both ends.
struct LengthRow {
  // Row name, used by row_name for the test's name.
  const char* name;
  // The number written; the rows sit at each change in digit count plus both int64 extremes.
  int64_t n;
  // The exact text std::to_wstring would give, sign included.
  const wchar_t* text;
};

class WholeNumberLength : public testing::TestWithParam<LengthRow> {};

// write_whole_number writes backwards so the text ends at the end pointer and returns its first
// character; whole_number_length must equal that distance.
TEST_P(WholeNumberLength, MatchesTheWrittenText) {
  const LengthRow& row = GetParam();
  // Must hold the longest text, the 20 characters of INT64_MIN.
  wchar_t digits[kWholeNumberChars];
  const wchar_t* const end = digits + kWholeNumberChars;
  const wchar_t* first = write_whole_number(digits + kWholeNumberChars, row.n);
  EXPECT_EQ(std::wstring(first, end), row.text);
  EXPECT_EQ(whole_number_length(row.n), static_cast<std::size_t>(end - first));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, WholeNumberLength,
                         testing::Values(LengthRow{"zero", 0, L"0"}, LengthRow{"nine", 9, L"9"},
                                         LengthRow{"ten", 10, L"10"}, LengthRow{"ninety_nine", 99, L"99"},
                                         LengthRow{"hundred", 100, L"100"}, LengthRow{"minus_one", -1, L"-1"},
                                         LengthRow{"minus_nine", -9, L"-9"}, LengthRow{"minus_ten", -10, L"-10"},
                                         LengthRow{"below_ten_to_18", 999999999999999999, L"999999999999999999"},
                                         LengthRow{"ten_to_18", 1000000000000000000, L"1000000000000000000"},
                                         LengthRow{"highest", INT64_MAX, L"9223372036854775807"},
                                         LengthRow{"lowest", INT64_MIN, L"-9223372036854775808"}),
                         row_name);

// REGISTRY is pointed at an empty temporary folder, so no class name resolves and each call takes
// its failure path.
TEST(BuiltinObjects, CreateAndGetObjectGoThroughTheRegistry) {
  Library lib;
  char folder[] = "/tmp/halv_builtins_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("REGISTRY", folder, 1);
  // An unknown program name and a malformed braced id both give CO_E_CLASSSTRING, while a
  // well-formed id that nothing provides gives E_FAIL.
  EXPECT_EQ(lib.call(builtin_create_object, 49, {text(L"No.Such")}).hr, CO_E_CLASSSTRING);
  EXPECT_EQ(lib.call(builtin_create_object, 49, {text(L"{not a class id}")}).hr, CO_E_CLASSSTRING);
  // A well-formed class identifier that no library provides.
  EXPECT_EQ(lib.call(builtin_create_object, 49, {text(L"{11111111-2222-3333-4444-555555555555}")}).hr, E_FAIL);
  // A non-text name or no argument is E_INVALIDARG; GetObject fails the same way for a non-text
  // and with E_FAIL for a name nothing answers.
  EXPECT_EQ(lib.call(builtin_create_object, 49, {i8(1)}).hr, E_INVALIDARG);
  EXPECT_EQ(lib.call(builtin_create_object, 49, {}).hr, E_INVALIDARG);
  EXPECT_EQ(lib.call(builtin_get_object, 50, {text(L"nothing:here")}).hr, E_FAIL);
  EXPECT_EQ(lib.call(builtin_get_object, 50, {i8(1)}).hr, E_INVALIDARG);
  // Detached into a plain VARIANT owned here, and cleared once the direct call is done.
  VARIANT name = text(L"No.Such").Detach();
  DISPPARAMS params = {&name, nullptr, 1, 0};
  // With no result place CreateObject refuses with E_INVALIDARG even though the name is a text.
  EXPECT_EQ(run_builtin(builtin_create_object, lib.state(), 49, 0, &params, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  VariantClear(&name);
  // The variable is unset before the folder is removed, so no later test inherits it.
  unsetenv("REGISTRY");
  rmdir(folder);
}

}  // namespace

// The digits CStr and a member put's join write for a whole number, against
// the standard library's: every width from one digit to nineteen and both
// signs, the numbers next to each power of ten (where a digit pair or the
// last odd digit starts), and the extremes.
TEST(WholeNumberText, WritesTheDecimalDigits) {
  // Compares the characters between the returned pointer and the buffer's end with
  // std::to_wstring, and prints n on a mismatch.
  auto check = [](int64_t n) {
    wchar_t digits[kWholeNumberChars];
    const wchar_t* end = digits + kWholeNumberChars;
    const wchar_t* p = write_whole_number(digits + kWholeNumberChars, n);
    EXPECT_EQ(std::wstring(p, end), std::to_wstring(n)) << n;
  };
  // Every number up to four digits, both signs.
  for (int64_t n = -1100; n <= 1100; ++n) check(n);
  // Powers from 10 to 10^17; stopping at max / 10 keeps the final power * 10 from overflowing. At
  // 10^17, power * 5 + 7 reaches 18 digits, and negating any n here stays in range.
  for (int64_t power = 10; power <= std::numeric_limits<int64_t>::max() / 10; power *= 10) {
    for (int64_t n : {power - 1, power, power + 1, power + 9, power * 5 + 7}) {
      check(n);
      check(-n);
    }
  }
  // The 19-digit extremes come from these checks; min cannot be negated, so it and min + 1 are
  // checked directly.
  check(std::numeric_limits<int64_t>::max());
  check(std::numeric_limits<int64_t>::min());
  check(std::numeric_limits<int64_t>::min() + 1);
}
