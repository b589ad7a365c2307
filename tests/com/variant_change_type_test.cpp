/*
 * Checks VariantChangeType conversion by conversion through one table-driven fixture, then the
 * frame around each call, then objects asked for their default value, and last the text forms of
 * doubles, 64-bit integers and dates. Each ChangeCase names a Source, which make_source turns into
 * a live VARIANT; ConvertsOrRefuses converts it while capturing stdout and compares the result,
 * the HRESULT and any printed notice. The small builders (ok_int, ok_dbl, ok_text, refused,
 * overflow, gap) fill ChangeCase positionally, so the order of its fields matters to each of them.
 * The number-text tests compare against swprintf over many fixed and random values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "kel.h"
#include "test_objects.h"
#include "row_name.h"

using namespace kel_test;

namespace {

// Names the object without taking a reference: it lives on the test's
// stack, and this VARIANT is never cleared.
VARIANT borrowed_dispatch(IDispatch* obj) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  // The pointer is stored without AddRef, which is why the dispatch tests expect obj.refs to still
  // be 1 afterwards: any reference the conversion takes must also be released by it.
  v.pdispVal = obj;
  return v;
}

// Builds the exact notice VariantChangeType must print for a type pair it sends to its fallback.
// The whole captured output is compared, so spacing and the trailing newline matter;
// gap_line(1509, VT_R8, VT_I2) ends in "(vt:5->2)\n".
std::string gap_line(int line, int from, int to) {
  return "###VariantChangeType: Implement here 'kel.cpp' line " + std::to_string(line) +
         ". (vt:" + std::to_string(from) + "->" + std::to_string(to) + ")\n";
}

// A source value described by its type and one of three payloads.
struct Source {
  // Only the payload that make_source reads for this vt matters; the others stay at their
  // defaults.
  VARTYPE vt;
  long long i = 0;
  double d = 0;
  const wchar_t* text = nullptr;
  const char* utf8 = nullptr;
};

// Picks the union member by vt. VT_LPSTR copies the text into a fresh malloc block, so the VARIANT
// holds its own copy and not the literal.
VARIANT make_source(const Source& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = s.vt;
  switch (s.vt) {
    case VT_BSTR:
      // A null text gives a null BSTR, which the tables treat as different from an empty text.
      v.bstrVal = s.text ? SysAllocString(s.text) : nullptr;
      break;
    case VT_R8:
    case VT_DATE:
      v.dblVal = s.d;
      break;
    case VT_R4:
      // The double is narrowed, so r8(0.1, VT_R4) holds 0.1f; the r4 case expects that float
      // widened back, not 0.1.
      v.fltVal = static_cast<float>(s.d);
      break;
    case VT_LPSTR:
      if (s.utf8) {
        v.pszVal = static_cast<char*>(std::malloc(std::strlen(s.utf8) + 1));
        std::strcpy(v.pszVal, s.utf8);
      }
      break;
    default:
      // Every other type, including VT_BOOL, VT_NULL and VT_CY, is written through the 8-byte
      // llVal. On little-endian hosts the narrower members read the low bytes, so i8(-1, VT_BOOL)
      // reads as VARIANT_TRUE.
      v.llVal = s.i;
      break;
  }
  return v;
}

// One conversion: the source, the target, and either the expected value or
// the failure with the gap line (0 when nothing must be printed).
struct ChangeCase {
  const char* name;
  Source src;
  VARTYPE target;
  HRESULT hr;
  long long i = 0;                // integer and boolean targets
  double d = 0;                   // VT_R8 and VT_DATE targets
  const wchar_t* text = nullptr;  // VT_BSTR target
  const char* utf8 = nullptr;     // VT_LPSTR target
  // 0 means the call must print nothing; any other value is the number that gap_line puts into the
  // expected notice.
  int gap = 0;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangeType : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeType, ConvertsOrRefuses) {
  const ChangeCase& c = GetParam();
  VARIANT src = make_source(c.src);
  VARIANT dst;
  VariantInit(&dst);
  // Capture starts just before the call and the output is read back before the first ASSERT. An
  // ASSERT that returns early would otherwise leave the capture running into later tests.
  testing::internal::CaptureStdout();
  HRESULT hr = VariantChangeType(&dst, &src, 0, c.target);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(hr, c.hr);
  // When no notice is expected the output must be empty, so a successful conversion that prints
  // anything also fails.
  EXPECT_EQ(printed, c.gap ? gap_line(c.gap, c.src.vt, c.target) : "");
  if (FAILED(c.hr)) {
    // A refused conversion must leave the destination VT_EMPTY, not holding a half-made value.
    EXPECT_EQ(dst.vt, VT_EMPTY);
  } else {
    ASSERT_EQ(dst.vt, c.target);
    switch (c.target) {
      case VT_I2:
        // iVal is sign-extended for the comparison, so the lowest case's -32768 matches c.i.
        EXPECT_EQ(dst.iVal, c.i);
        break;
      case VT_UI1:
        EXPECT_EQ(dst.bVal, c.i);
        break;
      case VT_BOOL:
        // VARIANT_TRUE is compared as -1 and VARIANT_FALSE as 0, the values the bool rows give.
        EXPECT_EQ(dst.boolVal, c.i);
        break;
      case VT_I4:
      case VT_I8:
        // VT_I4 is read through the full llVal, because these cases expect 64-bit values in an I4
        // (i8_all_64_bits expects 1<<40).
        EXPECT_EQ(dst.llVal, c.i);
        break;
      case VT_R8:
      case VT_DATE:
        // NaN never equals itself, so an expected NaN is checked with isnan.
        if (std::isnan(c.d)) {
          EXPECT_TRUE(std::isnan(dst.dblVal));
        } else {
          EXPECT_EQ(dst.dblVal, c.d);
        }
        break;
      case VT_BSTR:
        ASSERT_NE(dst.bstrVal, nullptr);
        // The string is built from the length field, so embedded NULs and a short result both show
        // up.
        EXPECT_EQ(std::wstring(dst.bstrVal, SysStringLen(dst.bstrVal)), c.text);
        break;
      case VT_LPSTR:
        // A null expected text means the conversion must give a null pszVal, as lpstr_null expects
        // from a null BSTR.
        if (c.utf8) {
          ASSERT_NE(dst.pszVal, nullptr);
          EXPECT_STREQ(dst.pszVal, c.utf8);
        } else {
          EXPECT_EQ(dst.pszVal, nullptr);
        }
        break;
      default:
        break;
    }
  }
  VariantClear(&dst);
  VariantClear(&src);
}

constexpr long long kMin64 = std::numeric_limits<long long>::min();
constexpr long long kMax64 = std::numeric_limits<long long>::max();

// Each helper fills ChangeCase by position: ok_int sets i, ok_dbl passes 0 for i and then d,
// ok_text adds the expected text after two zeros.
ChangeCase ok_int(const char* name, Source s, VARTYPE t, long long v) { return {name, s, t, S_OK, v}; }
ChangeCase ok_dbl(const char* name, Source s, VARTYPE t, double v) { return {name, s, t, S_OK, 0, v}; }
ChangeCase ok_text(const char* name, Source s, const wchar_t* text) { return {name, s, VT_BSTR, S_OK, 0, 0, text}; }
ChangeCase refused(const char* name, Source s, VARTYPE t) { return {name, s, t, E_INVALIDARG}; }
// A value outside the target's range: never cut, never the nearest limit.
ChangeCase overflow(const char* name, Source s, VARTYPE t) { return {name, s, t, DISP_E_OVERFLOW}; }
// A fallback case fails with E_INVALIDARG and also names the number for the expected notice, given
// in the last field.
ChangeCase gap(const char* name, Source s, VARTYPE t, int line) {
  return {name, s, t, E_INVALIDARG, 0, 0, nullptr, nullptr, line};
}

// The text goes into Source's fourth field, after vt, i and d.
Source bstr(const wchar_t* text) { return {VT_BSTR, 0, 0, text}; }

// Number texts longer than any ordinary number.
const std::wstring kSeventyDigits = L"1" + std::wstring(69, L'0');
// The value is 10^399, past the largest double (about 1.8e308), so the row using it expects
// overflow.
const std::wstring kFourHundredDigits = L"1" + std::wstring(399, L'0');
// A 1 in the 401st decimal place is far below the smallest subnormal, so it reads as 0.0, not as a
// failure.
const std::wstring kTinyWithManyZeros = L"0." + std::wstring(400, L'0') + L"1";
// The vt argument lets one integer payload stand for any type held in llVal, such as VT_BOOL,
// VT_NULL or VT_UI8.
Source i8(long long v, VARTYPE vt = VT_I8) { return {vt, v}; }
Source r8(double v, VARTYPE vt = VT_R8) { return {vt, 0, v}; }
Source lpstr(const char* utf8) { return {VT_LPSTR, 0, 0, nullptr, utf8}; }

// To VT_I2 the range is -32768..32767, and values outside fail rather than wrap. (1<<32)+1 held as
// VT_I4 would give 1 if cut to 16 bits, so its overflow row shows the whole 64-bit value is
// range-checked.
INSTANTIATE_TEST_SUITE_P(
    ToI2, ChangeType,
    testing::Values(ok_int("empty", i8(0, VT_EMPTY), VT_I2, 0), overflow("i4_beyond", i8(70000, VT_I4), VT_I2),
                    overflow("i8_below", i8(-70000), VT_I2), ok_int("bool_true", i8(-1, VT_BOOL), VT_I2, -1),
                    ok_int("highest", i8(32767), VT_I2, 32767), ok_int("lowest", i8(-32768), VT_I2, -32768),
                    overflow("one_above", i8(32768), VT_I2), overflow("one_below", i8(-32769), VT_I2),
                    overflow("i4_2_32_plus_1", i8((1LL << 32) + 1, VT_I4), VT_I2),
                    overflow("text_beyond", bstr(L"70000"), VT_I2), ok_int("text_blanks", bstr(L" 12 "), VT_I2, 12),
                    refused("bad_text", bstr(L"x"), VT_I2), gap("r8", r8(1.0), VT_I2, 1509),
                    gap("ui1", i8(1, VT_UI1), VT_I2, 1509)),
    row_name);

// Integer texts allow space, tab, CR and LF around the digits but no form feed, inner blank,
// decimal point, C hex or repeated sign. 9223372036854775808 is 2^63, one past the largest 64-bit
// value, so it overflows.
INSTANTIATE_TEST_SUITE_P(
    ToI4, ChangeType,
    testing::Values(ok_int("empty", i8(0, VT_EMPTY), VT_I4, 0),
                    ok_int("i8_all_64_bits", i8(1LL << 40), VT_I4, 1LL << 40),
                    ok_int("leading_space", bstr(L" 42"), VT_I4, 42), ok_int("plus_sign", bstr(L"+7"), VT_I4, 7),
                    ok_int("tab_and_minus", bstr(L"\t-12"), VT_I4, -12),
                    overflow("beyond_64_bits_high", bstr(L"99999999999999999999"), VT_I4),
                    overflow("one_beyond_64_bits", bstr(L"9223372036854775808"), VT_I4),
                    overflow("beyond_64_bits_low", bstr(L"-9223372036854775809"), VT_I4),
                    ok_int("lowest", bstr(L"-9223372036854775808"), VT_I4, kMin64),
                    ok_int("highest", bstr(L"9223372036854775807"), VT_I4, kMax64),
                    ok_int("trailing_space", bstr(L"42 "), VT_I4, 42),
                    ok_int("blank_lines_around", bstr(L"\r\n 42\t\r\n"), VT_I4, 42),
                    refused("form_feed", bstr(L"\f42"), VT_I4), refused("blanks_only", bstr(L"  "), VT_I4),
                    refused("blank_inside", bstr(L"4 2"), VT_I4), refused("c_hex", bstr(L"0x10"), VT_I4),
                    refused("empty_text", bstr(L""), VT_I4), refused("null_text", bstr(nullptr), VT_I4),
                    refused("sign_only", bstr(L"-"), VT_I4), refused("decimal_point", bstr(L"4.0"), VT_I4),
                    refused("two_signs", bstr(L"+-4"), VT_I4), gap("bool", i8(-1, VT_BOOL), VT_I4, 1473),
                    gap("null", i8(0, VT_NULL), VT_I4, 1473), gap("i2", i8(3, VT_I2), VT_I4, 1473),
                    gap("r8", r8(3), VT_I4, 1473), gap("ui1", i8(3, VT_UI1), VT_I4, 1473)),
    row_name);

// (1<<53)+1 has more bits than a double's 53-bit significand and becomes 2^53. The ui8 -1 row
// reads 2^64-1, and its expected literal rounds to 2^64 as a double. Texts with exponents, a sign
// or a trailing point are taken, C hex, hex floats, inf and nan are refused, 1e999 overflows, and
// 1e-999 reads as 0.
INSTANTIATE_TEST_SUITE_P(
    ToR8, ChangeType,
    testing::Values(
        ok_dbl("empty", i8(0, VT_EMPTY), VT_R8, 0.0), ok_dbl("i2", i8(-5, VT_I2), VT_R8, -5.0),
        ok_dbl("i1", i8(-3, VT_I1), VT_R8, -3.0),
        ok_dbl("i4_beyond_2_53", i8((1LL << 53) + 1, VT_I4), VT_R8, 9007199254740992.0),
        ok_dbl("i8", i8(kMin64), VT_R8, -9223372036854775808.0), ok_dbl("ui1", i8(200, VT_UI1), VT_R8, 200.0),
        ok_dbl("ui2", i8(60000, VT_UI2), VT_R8, 60000.0), ok_dbl("ui4", i8(4000000000LL, VT_UI4), VT_R8, 4e9),
        ok_dbl("ui8", i8(-1, VT_UI8), VT_R8, 18446744073709551615.0),
        ok_dbl("r4", r8(0.1, VT_R4), VT_R8, static_cast<double>(0.1f)),
        ok_dbl("bool_true", i8(-1, VT_BOOL), VT_R8, -1.0), ok_dbl("bool_false", i8(0, VT_BOOL), VT_R8, 0.0),
        ok_dbl("exponent", bstr(L"1e3"), VT_R8, 1000.0), ok_dbl("signed_exponent", bstr(L"+.5E+1"), VT_R8, 5.0),
        ok_dbl("point_last", bstr(L"-1."), VT_R8, -1.0), ok_dbl("blanks_around", bstr(L" 12 "), VT_R8, 12.0),
        ok_dbl("tab_and_line_end", bstr(L"\t1.5\r\n"), VT_R8, 1.5),
        ok_dbl("below_the_smallest", bstr(L"1e-999"), VT_R8, 0.0),
        ok_dbl("many_digits", bstr(L"123456789012345678901234567890"), VT_R8, 1.2345678901234568e29),
        ok_dbl("seventy_digits", bstr(kSeventyDigits.c_str()), VT_R8, 1e69),
        ok_dbl("tiny_with_many_zeros", bstr(kTinyWithManyZeros.c_str()), VT_R8, 0.0),
        overflow("four_hundred_digits", bstr(kFourHundredDigits.c_str()), VT_R8),
        overflow("beyond_the_largest", bstr(L"1e999"), VT_R8),
        overflow("beyond_the_largest_negative", bstr(L"-1e999"), VT_R8), refused("c_hex", bstr(L" 0x10"), VT_R8),
        refused("hex_float", bstr(L"0x1p3"), VT_R8), refused("inf", bstr(L"-inf"), VT_R8),
        refused("infinity", bstr(L"Infinity"), VT_R8), refused("nan", bstr(L"nan"), VT_R8),
        refused("point_only", bstr(L"."), VT_R8), refused("exponent_without_digits", bstr(L"1e"), VT_R8),
        refused("exponent_sign_only", bstr(L"1e+"), VT_R8), refused("two_points", bstr(L"1.2.3"), VT_R8),
        refused("comma", bstr(L"1,5"), VT_R8), refused("text_after", bstr(L"1.5 x"), VT_R8),
        refused("empty_text", bstr(L""), VT_R8), gap("cy", i8(10000, VT_CY), VT_R8, 1405)),
    row_name);

// A date is its day number to every number type: as it is to VT_R8, truncated
// toward zero to the 64-bit integers, rounded half to even to the narrow ones,
// which keep their ranges.
INSTANTIATE_TEST_SUITE_P(DatesAsDayNumbers, ChangeType,
                         testing::Values(ok_dbl("r8_with_time", r8(45366.25, VT_DATE), VT_R8, 45366.25),
                                         ok_dbl("r8_before_day_zero", r8(-1.25, VT_DATE), VT_R8, -1.25),
                                         ok_int("i4_truncates", r8(45366.75, VT_DATE), VT_I4, 45366),
                                         ok_int("i8_truncates_toward_zero", r8(-1.75, VT_DATE), VT_I8, -1),
                                         ok_int("i8_whole_day", r8(1, VT_DATE), VT_I8, 1),
                                         overflow("i8_beyond_64_bits", r8(1e19, VT_DATE), VT_I8),
                                         overflow("i4_nan", r8(std::nan(""), VT_DATE), VT_I4),
                                         ok_int("i2_half_to_even_down", r8(2.5, VT_DATE), VT_I2, 2),
                                         ok_int("i2_half_to_even_up", r8(3.5, VT_DATE), VT_I2, 4),
                                         ok_int("i2_negative", r8(-100.25, VT_DATE), VT_I2, -100),
                                         overflow("i2_beyond", r8(45366, VT_DATE), VT_I2),
                                         ok_int("ui1_half_to_even", r8(254.5, VT_DATE), VT_UI1, 254),
                                         ok_int("ui1_minus_half", r8(-0.5, VT_DATE), VT_UI1, 0),
                                         overflow("ui1_rounds_past_the_top", r8(255.5, VT_DATE), VT_UI1),
                                         overflow("ui1_below_zero", r8(-0.75, VT_DATE), VT_UI1)),
                         row_name);

// A date-and-time text maps to its day number plus the fraction of the day, so a 06:00 time adds
// 0.25.
INSTANTIATE_TEST_SUITE_P(
    ToDate, ChangeType,
    testing::Values(ok_dbl("empty", i8(0, VT_EMPTY), VT_DATE, 0.0), ok_dbl("r8", r8(45000.25), VT_DATE, 45000.25),
                    ok_dbl("i8", i8(45000), VT_DATE, 45000.0),
                    ok_dbl("text", bstr(L"2023-03-15 06:00"), VT_DATE, 45000.25),
                    refused("words", bstr(L"January 2"), VT_DATE), refused("null_text", bstr(nullptr), VT_DATE),
                    gap("i4", i8(1, VT_I4), VT_DATE, 1550), gap("bool", i8(0, VT_BOOL), VT_DATE, 1550)),
    row_name);

// Empty and Null both give an empty text, and booleans give True or False. Doubles give up to 15
// significant digits with an E+nn or E-nn exponent. A date below one day and not negative gives
// only its time, a whole day gives only its date, and any other value gives both.
INSTANTIATE_TEST_SUITE_P(
    ToBstr, ChangeType,
    testing::Values(
        ok_text("empty", i8(0, VT_EMPTY), L""), ok_text("null", i8(0, VT_NULL), L""),
        ok_text("i2", i8(-5, VT_I2), L"-5"), ok_text("i4_all_64_bits", i8((1LL << 32) + 5, VT_I4), L"4294967301"),
        ok_text("bool_true", i8(-1, VT_BOOL), L"True"), ok_text("bool_false", i8(0, VT_BOOL), L"False"),
        ok_text("ui1", i8(200, VT_UI1), L"200"), ok_text("i8_lowest", i8(kMin64), L"-9223372036854775808"),
        ok_text("ui8_highest", i8(-1, VT_UI8), L"18446744073709551615"), ok_text("r8_tenth", r8(0.1), L"0.1"),
        ok_text("r8_1e20", r8(1e20), L"1E+20"),
        ok_text("r8_18_digits", r8(123456789012345678.0), L"1.23456789012346E+17"),
        ok_text("r8_1e_5", r8(1e-5), L"1E-05"), ok_text("r8_negative_zero", r8(-0.0), L"-0"),
        ok_text("date_noon", r8(0.5, VT_DATE), L"12:00:00"), ok_text("date_zero", r8(0.0, VT_DATE), L"00:00:00"),
        ok_text("date_midnight", r8(45000.0, VT_DATE), L"2023/03/15"),
        ok_text("date_and_time", r8(45000.25, VT_DATE), L"2023/03/15 06:00:00"),
        ok_text("date_before_day_zero", r8(-0.5, VT_DATE), L"1899/12/29 12:00:00"),
        ok_text("date_day_one", r8(1.0, VT_DATE), L"1899/12/31"),
        ok_text("date_past_9999", r8(2958466.5, VT_DATE), L"10000/01/01 12:00:00"),
        ok_text("date_infinite", r8(std::numeric_limits<double>::infinity(), VT_DATE), L"INF"),
        ok_text("lpstr", lpstr("h\xC3\xA9llo"), L"h\u00e9llo"), ok_text("lpstr_invalid", lpstr("\xE2\x28"), L""),
        gap("r4", r8(1.5, VT_R4), VT_BSTR, 1315), gap("cy", i8(1, VT_CY), VT_BSTR, 1315),
        gap("ui4", i8(1, VT_UI4), VT_BSTR, 1315), gap("unknown", i8(0, VT_UNKNOWN), VT_BSTR, 1315),
        gap("array", i8(0, VT_ARRAY | VT_VARIANT), VT_BSTR, 1315)),
    row_name);

// Only True and False are taken as text, in any case and with no blanks. A nonzero number gives
// -1.
INSTANTIATE_TEST_SUITE_P(
    ToBool, ChangeType,
    testing::Values(ok_int("empty", i8(0, VT_EMPTY), VT_BOOL, 0), ok_int("i8_nonzero", i8(5), VT_BOOL, -1),
                    ok_int("i8_zero", i8(0), VT_BOOL, 0), ok_int("capitals", bstr(L"TRUE"), VT_BOOL, -1),
                    ok_int("mixed_case", bstr(L"fAlSe"), VT_BOOL, 0), refused("yes", bstr(L"yes"), VT_BOOL),
                    refused("padded", bstr(L" true"), VT_BOOL), refused("empty_text", bstr(L""), VT_BOOL),
                    refused("null_text", bstr(nullptr), VT_BOOL), gap("i4", i8(1, VT_I4), VT_BOOL, 1356),
                    gap("r8", r8(1), VT_BOOL, 1356)),
    row_name);

// The UI1 range is 0..255. Doubles go to I8 truncated toward zero, so -2.7 becomes -2.
// 9223372036854775808.0 is exactly 2^63, just past the largest I8, while -2^63 still fits.
INSTANTIATE_TEST_SUITE_P(
    ToUi1I8LpstrAndOthers, ChangeType,
    testing::Values(ok_int("ui1_empty", i8(0, VT_EMPTY), VT_UI1, 0), overflow("ui1_beyond", i8(300), VT_UI1),
                    ok_int("ui1_highest", i8(255), VT_UI1, 255), overflow("ui1_one_above", i8(256), VT_UI1),
                    overflow("ui1_negative", i8(-1), VT_UI1), gap("ui1_from_text", bstr(L"5"), VT_UI1, 1523),
                    gap("ui1_from_i4", i8(5, VT_I4), VT_UI1, 1523), ok_int("i8_empty", i8(0, VT_EMPTY), VT_I8, 0),
                    ok_int("i8_from_i4", i8(-(1LL << 40), VT_I4), VT_I8, -(1LL << 40)),
                    ok_int("i8_truncates", r8(-2.7), VT_I8, -2), overflow("i8_nan", r8(std::nan("")), VT_I8),
                    overflow("i8_too_large", r8(9223372036854775808.0), VT_I8),
                    ok_int("i8_lowest", r8(-9223372036854775808.0), VT_I8, kMin64),
                    overflow("i8_too_small", r8(-1e19), VT_I8),
                    overflow("i8_infinite", r8(std::numeric_limits<double>::infinity()), VT_I8),
                    overflow("i8_text_beyond", bstr(L"9223372036854775808"), VT_I8),
                    ok_int("i8_text", bstr(L"-12"), VT_I8, -12), ok_int("i8_bool", i8(-1, VT_BOOL), VT_I8, -1),
                    ok_int("i8_ui1", i8(255, VT_UI1), VT_I8, 255), gap("i8_from_i2", i8(1, VT_I2), VT_I8, 1445),
                    ChangeCase{"lpstr", bstr(L"h\u00e9"), VT_LPSTR, S_OK, 0, 0, nullptr, "h\xC3\xA9"},
                    ChangeCase{"lpstr_null", bstr(nullptr), VT_LPSTR, S_OK},
                    gap("lpstr_from_i8", i8(1), VT_LPSTR, 1325), gap("r4_target", i8(1, VT_I4), VT_R4, 1555),
                    gap("empty_target", i8(1), VT_EMPTY, 1555), gap("cy_target", r8(1), VT_CY, 1555)),
    row_name);

// "&H" and "&O" texts: the 64-bit two's-complement value of 1 to 16 hex or 1 to
// 22 octal digits, either case, blanks around; more digits do not fit.
const std::wstring kSixteenF = L"&H" + std::wstring(16, L'F');
const std::wstring kSeventeenF = L"&H" + std::wstring(17, L'F');
const std::wstring kSeventeenWithLeadingZero = L"&H0" + std::wstring(16, L'1');
const std::wstring kOctalAllOnes = L"&O1" + std::wstring(21, L'7');  // 2^64 - 1
const std::wstring kOctalBeyond = L"&O2" + std::wstring(21, L'0');   // 2^65
// Twenty-three zeros hold the value zero yet still fail, so the limit is on the number of digits,
// not only on the value.
const std::wstring kOctalTwentyThree = L"&O" + std::wstring(23, L'0');
// Worked values: &H8BD5 is 35797, and to VT_I2 that becomes 35797 - 65536 = -29739. &H0000FFFF
// reads as 65535, as its I8 row shows, which is past the VT_I2 range, while sixteen F's read as -1
// in 64 bits and fit.
INSTANTIATE_TEST_SUITE_P(
    HexAndOctalTexts, ChangeType,
    testing::Values(
        ok_int("hex_one_digit", bstr(L"&HA"), VT_I8, 10), ok_int("hex_two_digits", bstr(L"&H41"), VT_I4, 65),
        ok_int("hex_lower_case", bstr(L"&hff"), VT_I8, 255), ok_int("hex_mixed_case", bstr(L"&hAb"), VT_I8, 171),
        // A 64-bit target reads the literal's value: 16 bits up to 4 digits, 32 up to 8.
        ok_int("hex_eight_digits", bstr(L"&HFFFFFFFF"), VT_I8, -1),
        ok_int("hex_four_digits_sign", bstr(L"&HFFFF"), VT_I8, -1),
        ok_int("hex_8000", bstr(L"&H8000"), VT_I8, -32768),
        ok_int("hex_five_digits", bstr(L"&H10000"), VT_I8, 65536),
        ok_int("hex_eight_digits_leading_zeros", bstr(L"&H0000FFFF"), VT_I8, 65535),
        ok_int("hex_nine_digits", bstr(L"&HFFFFFFFFF"), VT_I8, 68719476735LL),
        ok_dbl("hex_four_digits_r8", bstr(L"&HFFFF"), VT_R8, -1.0),
        ok_int("octal_six_digits", bstr(L"&O177777"), VT_I8, -1),
        ok_int("octal_past_sixteen_bits", bstr(L"&O200000"), VT_I8, 65536),
        // A narrow target takes the unsigned value where it fits, else the
        // bits in its own width; the 64-bit LONG keeps the unsigned value.
        ok_int("hex_eight_digits_i4_keeps_64_bits", bstr(L"&H80000000"), VT_I4, 2147483648LL),
        ok_int("hex_four_digits_i4_unsigned", bstr(L"&HFFFF"), VT_I4, 65535),
        ok_int("hex_to_i2_two_complement", bstr(L"&H8BD5"), VT_I2, -29739),
        overflow("hex_to_i2_eight_digits", bstr(L"&H0000FFFF"), VT_I2),
        ok_int("hex_to_i2_sixteen_digits", bstr(kSixteenF.c_str()), VT_I2, -1),
        overflow("hex_to_i2_past_sixteen_bits", bstr(L"&H10000"), VT_I2),
        ok_int("hex_sixteen_digits", bstr(kSixteenF.c_str()), VT_I8, -1),
        ok_int("hex_lowest", bstr(L"&H8000000000000000"), VT_I8, kMin64),
        ok_int("hex_blanks_around", bstr(L" \t&H10\r\n "), VT_I8, 16),
        ok_int("hex_to_i2", bstr(L"&H7FFF"), VT_I2, 32767), ok_int("hex_to_i2_all_ones", bstr(L"&HFFFF"), VT_I2, -1),
        overflow("hex_seventeen_digits", bstr(kSeventeenF.c_str()), VT_I8),
        overflow("hex_seventeen_with_leading_zero", bstr(kSeventeenWithLeadingZero.c_str()), VT_I8),
        overflow("hex_seventeen_digits_r8", bstr(kSeventeenF.c_str()), VT_R8),
        ok_dbl("hex_to_r8", bstr(L"&H10"), VT_R8, 16.0),
        ok_dbl("hex_sixteen_digits_r8", bstr(kSixteenF.c_str()), VT_R8, -1.0),
        ok_int("octal", bstr(L"&o17"), VT_I8, 15), ok_int("octal_upper_case", bstr(L"&O777"), VT_I4, 511),
        ok_int("octal_twenty_two_digits", bstr(kOctalAllOnes.c_str()), VT_I8, -1),
        overflow("octal_beyond_64_bits", bstr(kOctalBeyond.c_str()), VT_I8),
        overflow("octal_twenty_three_digits", bstr(kOctalTwentyThree.c_str()), VT_I8),
        ok_dbl("octal_to_r8", bstr(L" &O10 "), VT_R8, 8.0), refused("hex_without_digits", bstr(L"&H"), VT_I8),
        refused("hex_bad_digit", bstr(L"&HG1"), VT_I8), refused("hex_digit_then_letter", bstr(L"&H1G"), VT_R8),
        refused("hex_blank_inside", bstr(L"&H 10"), VT_I8),
        refused("hex_blank_between_digits", bstr(L"&H1 0"), VT_I8), refused("hex_signed", bstr(L"-&H10"), VT_R8),
        refused("hex_long_suffix", bstr(L"&H10&"), VT_I8), refused("hex_point", bstr(L"&H1.5"), VT_R8),
        refused("octal_digit_eight", bstr(L"&O18"), VT_I8), refused("c_hex", bstr(L"0x10"), VT_I8),
        refused("ampersand_only", bstr(L"&"), VT_R8), refused("binary_prefix", bstr(L"&B1"), VT_R8)),
    row_name);

// The frame around every conversion: arguments, destination release,
// references and in-place conversion.
class ChangeTypeFrame : public testing::Test {
protected:
  // Both members are cleared after every test, so a string a test leaves behind or frees twice
  // shows under the leak checker.
  void TearDown() override {
    VariantClear(&dst_);
    VariantClear(&src_);
  }
  // The destination starts out owning a text, so each test can see whether the conversion released
  // it or left it alone.
  VARIANT dst_ = make_bstr(L"old destination");
  VARIANT src_ = make_bstr(L"5");
};

TEST_F(ChangeTypeFrame, NullArgumentsTouchNothing) {
  // Null arguments are rejected before anything is released, so dst_ still holds its old text
  // afterwards.
  EXPECT_EQ(VariantChangeType(nullptr, &src_, 0, VT_I8), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&dst_, nullptr, 0, VT_I8), E_INVALIDARG);
  ASSERT_EQ(dst_.vt, VT_BSTR);
  EXPECT_STREQ(dst_.bstrVal, L"old destination");
}

TEST_F(ChangeTypeFrame, SeparateDestinationIsReleasedEvenOnFailure) {
  ASSERT_EQ(VariantChangeType(&dst_, &src_, 0, VT_I8), S_OK);
  EXPECT_EQ(dst_.vt, VT_I8);
  EXPECT_EQ(dst_.llVal, 5);
  // After the first conversion dst_ holds an I8 with nothing to free, so overwriting it here loses
  // no block.
  dst_ = make_bstr(L"old again");
  VariantClear(&src_);
  src_ = make_bstr(L"x");
  EXPECT_EQ(VariantChangeType(&dst_, &src_, 0, VT_I8), E_INVALIDARG);
  EXPECT_EQ(dst_.vt, VT_EMPTY);  // the old string was freed (a leak shows under the sanitizer)
}

TEST_F(ChangeTypeFrame, InPlaceConversionKeepsTheValueOnFailure) {
  // Converting a VARIANT into itself must read the source before the old text is released.
  ASSERT_EQ(VariantChangeType(&src_, &src_, 0, VT_I8), S_OK);
  EXPECT_EQ(src_.vt, VT_I8);
  EXPECT_EQ(src_.llVal, 5);
  VARIANT x = make_bstr(L"x");
  // Unlike a separate destination, which is emptied on failure, a failed in-place conversion
  // leaves the original value as it was.
  EXPECT_EQ(VariantChangeType(&x, &x, 0, VT_I8), E_INVALIDARG);
  ASSERT_EQ(x.vt, VT_BSTR);
  EXPECT_STREQ(x.bstrVal, L"x");
  VariantClear(&x);
}

TEST_F(ChangeTypeFrame, ReferenceIsFollowedOnceAndCopied) {
  VARIANT ref = make_ref(&src_);
  ASSERT_EQ(VariantChangeType(&dst_, &ref, 0, VT_BSTR), S_OK);
  ASSERT_EQ(dst_.vt, VT_BSTR);
  // The text is copied into a new block and not shared with the referenced value.
  EXPECT_NE(dst_.bstrVal, src_.bstrVal);
  EXPECT_STREQ(dst_.bstrVal, L"5");
  // A reference to a reference is not followed further.
  VARIANT outer = make_ref(&ref);
  testing::internal::CaptureStdout();
  // The inner referent's type is VT_BYREF|VT_VARIANT (0x400C), which no conversion takes, so the
  // notice names that type as the source.
  EXPECT_EQ(VariantChangeType(&dst_, &outer, 0, VT_I8), E_INVALIDARG);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), gap_line(1445, VT_BYREF | VT_VARIANT, VT_I8));
  VARIANT dangling = make_ref(nullptr);
  EXPECT_EQ(VariantChangeType(&dst_, &dangling, 0, VT_I8), E_INVALIDARG);
}

TEST_F(ChangeTypeFrame, ReferenceIntoTheDestinationIsReadBeforeRelease) {
  VARIANT ref = make_ref(&dst_);
  // The reference points into the destination itself, so its text must be read before the old
  // destination is released; the result carries that old text.
  ASSERT_EQ(VariantChangeType(&dst_, &ref, 0, VT_LPSTR), S_OK);
  ASSERT_EQ(dst_.vt, VT_LPSTR);
  EXPECT_STREQ(dst_.pszVal, "old destination");
}

TEST_F(ChangeTypeFrame, SameTypeIsAWholeCopy) {
  VariantClear(&src_);
  src_.vt = VT_BSTR;
  // Five characters with a NUL in the middle; the copy must keep the length 5, not stop at the
  // NUL.
  src_.bstrVal = SysAllocStringLen(L"ab\0cd", 5);
  ASSERT_EQ(VariantChangeType(&dst_, &src_, 0, VT_BSTR), S_OK);
  EXPECT_EQ(SysStringLen(dst_.bstrVal), 5u);
  // The length field decides for parsing: the embedded NUL is not the end.
  VariantClear(&src_);
  src_.vt = VT_BSTR;
  // The length is 3, so the trailing NUL counts as a character and the text is not a number.
  src_.bstrVal = SysAllocStringLen(L"12\0", 3);
  EXPECT_EQ(VariantChangeType(&dst_, &src_, 0, VT_I8), E_INVALIDARG);
}

TEST(ChangeTypeDispatch, TextIsTheDefaultValue) {
  ValueDispatch obj;
  // Per the checks below, the object is asked once for DISPID_VALUE as a property get with no
  // arguments, and its value is then converted as usual.
  obj.value = make_i8(42);
  VARIANT src = borrowed_dispatch(&obj);
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_STREQ(dst.bstrVal, L"42");
  EXPECT_EQ(obj.last_id, DISPID_VALUE);
  EXPECT_EQ(obj.last_flags, DISPATCH_PROPERTYGET);
  EXPECT_EQ(obj.last_arg_count, 0);
  EXPECT_EQ(obj.refs, 1u);
  VariantClear(&dst);

  // A failing Invoke passes its HRESULT through and leaves the destination empty.
  obj.invoke_result = DISP_E_MEMBERNOTFOUND;
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(dst.vt, VT_EMPTY);

  // Only a text target asks an object for its value.
  obj.invoke_result = S_OK;
  testing::internal::CaptureStdout();
  // A non-text target does not invoke the object. It goes to the fallback, whose notice names
  // VT_DISPATCH as the source.
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I8), E_INVALIDARG);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), gap_line(1445, VT_DISPATCH, VT_I8));

  // A dispatch VARIANT with a null pointer is refused.
  src.pdispVal = nullptr;
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), E_INVALIDARG);
}

// A join whose object had no memory for its default value (a JSON array's
// text past the run's budget) fails for lack of memory, as the value did,
// not as a value without a text.
TEST(ChangeTypeDispatch, AJoinFailsAsADefaultValueThatRanOutOfMemory) {
  ValueDispatch obj;
  obj.invoke_result = E_OUTOFMEMORY;
  VARIANT object = borrowed_dispatch(&obj);
  VARIANT word = make_bstr(L"a");
  VARIANT joined;
  VariantInit(&joined);
  // Both operand orders must pass the object's E_OUTOFMEMORY through, leave the result empty, and
  // leave the object's count at 1.
  EXPECT_EQ(VarCat(&word, &object, &joined), E_OUTOFMEMORY);
  EXPECT_EQ(VarCat(&object, &word, &joined), E_OUTOFMEMORY);
  EXPECT_EQ(joined.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1u);
  VariantClear(&word);
}

struct TextValueRow {
  const char* name;
  // Chooses SysAllocStringByteLen, where length counts bytes, over SysAllocStringLen, where it
  // counts characters.
  bool bytes;
  const char* data;  // null: a null text
  unsigned int length;
};

std::ostream& operator<<(std::ostream& os, const TextValueRow& row) { return os << row.name; }

class ChangeTypeDispatchText : public testing::TestWithParam<TextValueRow> {};

// An object's own text is its text whole: every character, a byte string as
// bytes, a null text as null; the object keeps its value.
TEST_P(ChangeTypeDispatchText, DefaultTextComesWhole) {
  const TextValueRow& row = GetParam();
  ValueDispatch obj;
  obj.value.vt = VT_BSTR;
  if (!row.data) {
    obj.value.bstrVal = nullptr;
  } else if (row.bytes) {
    obj.value.bstrVal = SysAllocStringByteLen(row.data, row.length);
  } else {
    // Each byte is widened to one wchar_t over the full length, so an embedded NUL is kept as a
    // character.
    std::wstring text(row.data, row.data + row.length);
    obj.value.bstrVal = SysAllocStringLen(text.data(), row.length);
  }
  VARIANT src = borrowed_dispatch(&obj);
  VARIANT dst;
  VariantInit(&dst);
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  VARIANT copied;
  VariantInit(&copied);
  // The expected result is a VariantCopy of the object's value, so byte strings are compared by
  // the same length rules the copy follows.
  ASSERT_EQ(VariantCopy(&copied, &obj.value), S_OK);
  if (!row.data) {
    EXPECT_EQ(dst.bstrVal, nullptr);
  } else {
    // The converted text must be a block of its own, not the object's value handed over.
    EXPECT_NE(dst.bstrVal, obj.value.bstrVal);
    ASSERT_EQ(SysStringByteLen(dst.bstrVal), SysStringByteLen(copied.bstrVal));
    ASSERT_EQ(SysStringLen(dst.bstrVal), SysStringLen(copied.bstrVal));
    // Byte strings compare their byte count; character texts compare length times sizeof(wchar_t).
    const size_t held = row.bytes ? row.length : row.length * sizeof(wchar_t);
    EXPECT_EQ(std::memcmp(dst.bstrVal, copied.bstrVal, held), 0);
  }
  EXPECT_EQ(obj.refs, 1u);
  VariantClear(&dst);
  VariantClear(&copied);
}

INSTANTIATE_TEST_SUITE_P(Values, ChangeTypeDispatchText,
                         testing::Values(TextValueRow{"text_with_nul", false, "ab\0cd", 5},
                                         TextValueRow{"empty_text", false, "", 0},
                                         TextValueRow{"byte_string", true, "abc", 3},
                                         TextValueRow{"null_text", false, nullptr, 0}),
                         row_name);

TEST(ChangeTypeDispatch, ObjectWhoseValueIsItselfFailsInsteadOfRecursing) {
  ValueDispatch obj;
  obj.value.vt = VT_DISPATCH;
  obj.value.pdispVal = &obj;  // not counted: the value is torn down by hand below
  VARIANT src = borrowed_dispatch(&obj);
  VARIANT dst;
  VariantInit(&dst);
  // Resolving the default value meets the same object again. The conversion must give up with
  // E_INVALIDARG instead of recursing without end.
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), E_INVALIDARG);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  // More than one invoke shows the value was followed at least once before the loop was detected.
  EXPECT_GT(obj.invokes, 1);
  EXPECT_EQ(obj.refs, 1u);
  obj.value.vt = VT_EMPTY;
}

struct DoubleText {
  const char* what;
  double value;
  const wchar_t* text;
};

TEST(ChangeTypeNumberText, DoubleTexts) {
  // Doubles print at 15 significant digits, rounded on their exact binary value, with fixed form
  // from 1e-4 up to just below 1e15. 0.1+0.2 is 0.30000000000000004, which rounds to "0.3";
  // 999999999999999.5 rounds up, carries to 1e15 and switches to exponent form.
  const DoubleText cases[] = {
      {"zero", 0.0, L"0"},
      {"negative zero", -0.0, L"-0"},
      {"whole number", 1234567.0, L"1234567"},
      {"price", 12.5, L"12.5"},
      {"17-digit shortest text rounds to 15", 0.1 + 0.2, L"0.3"},
      {"one third", 1.0 / 3, L"0.333333333333333"},
      {"two thirds rounds up", 2.0 / 3, L"0.666666666666667"},
      {"15 nines and a half: even rounds up and carries", 999999999999999.5, L"1E+15"},
      {"halfway, the even neighbour below", 999999999999998.5, L"999999999999998"},
      {"16-digit integer halfway, even below", 1234567890123445.0, L"1.23456789012344E+15"},
      {"16-digit integer halfway, even above", 1234567890123455.0, L"1.23456789012346E+15"},
      {"largest integer in fixed form", 999999999999999.0, L"999999999999999"},
      {"1e15 turns to exponent form", 1e15, L"1E+15"},
      {"just below one", 0.99999999999999989, L"1"},
      {"smallest fixed form", 1e-4, L"0.0001"},
      {"largest exponent form below it", 9.99999999999999e-5, L"9.99999999999999E-05"},
      {"three exponent digits", 1e100, L"1E+100"},
      {"largest double", 1.7976931348623157e308, L"1.79769313486232E+308"},
      {"smallest normal", 2.2250738585072014e-308, L"2.2250738585072E-308"},
      {"subnormal whose short text is not its 15 digits", 1e-310, L"9.99999999999997E-311"},
      {"smallest subnormal", -5e-324, L"-4.94065645841247E-324"},
      {"2^53 + 1 is stored as 2^53", 9007199254740993.0, L"9.00719925474099E+15"},
      {"amount in hundredths", 1234.56, L"1234.56"},
      {"amount next to hundredths", 1234.5600000000002, L"1234.56"},
      {"13-digit amount in hundredths", 9999999999999.99, L"9999999999999.99"},
      {"just below 1e13, past the hundredths", 9999999999999.998, L"10000000000000"},
      {"10.1 times 3", 10.1 * 3, L"30.3"},
  };
  for (const DoubleText& c : cases) {
    VARIANT src = make_r8(c.value);
    VARIANT dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK) << c.what;
    EXPECT_STREQ(dst.bstrVal, c.text) << c.what;
    VariantClear(&dst);
  }
}

// Whole numbers of every length, and either side of each power of ten.
TEST(ChangeTypeNumberText, WholeNumbersMatchPrintf) {
  std::vector<long long> values = {0, 1, -1, std::numeric_limits<long long>::min(),
                                   std::numeric_limits<long long>::max()};
  // 10^18 is the largest power of ten a long long holds. The k < 18 guard stops one more multiply
  // that would overflow.
  long long power = 1;  // up to 10^18, the largest power of ten that fits
  for (int k = 0; k <= 18; ++k) {
    // Both neighbours of each power and their negatives cover every change in digit count.
    for (long long v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (k < 18) power *= 10;
  }
  std::mt19937_64 rng(31);
  // Shifting a random word right by 0 to 63 bits spreads the values over every digit count and
  // both signs.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<long long>(rng()) >> (rng() % 64));
  for (long long v : values) {
    wchar_t expected[32];
    std::swprintf(expected, 32, L"%lld", v);
    VARIANT src = make_i8(v);
    VARIANT dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK) << v;
    ASSERT_STREQ(dst.bstrVal, expected) << v;
    VariantClear(&dst);
    // The same bits read as VT_UI8 must print as unsigned, so -1 becomes 18446744073709551615.
    src.vt = VT_UI8;
    std::swprintf(expected, 32, L"%llu", static_cast<unsigned long long>(v));
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK) << v;
    ASSERT_STREQ(dst.bstrVal, expected) << "unsigned " << v;
    VariantClear(&dst);
  }
}

// The double text matches the C library's "%.15G" byte for byte.
TEST(ChangeTypeNumberText, DoublesMatchPrintf) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1e15, 1e15 - 1, 999999999999999.4, 999999999999999.5,
                                1e-4, 1e-5, 0.000123456789012345678, 9.99999999999999e-5, 99999.99999999999, 5e-324,
                                1.7976931348623157e308, 2.2250738585072014e-308, 123456789012345.6,
                                0.30000000000000004, 1.0 / 3, 2.0 / 3, 1e16, 1e21, 1234567.0,
                                // 15 significant digits or fewer as their shortest text, and 16 or 17
                                0.1, 1234.5, -2.25, 1e22, 1e23, 123456789012345.0, 12345678901234.5,
                                1234567890123456.0, 0.1234567890123456, 9.999999999999999e22,
                                // subnormals: short shortest forms that are not their 15-digit rounding
                                1e-310, -3e-320, 2.225073858507201e-308};
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    // Random bit patterns reach every exponent, subnormals included; NaN and infinity are dropped
    // because swprintf's text for them is not a case here.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    std::uniform_real_distribution<double> small(-1e6, 1e6);
    values.push_back(small(rng));
    const double cents = std::round(small(rng) * 100) / 100;
    values.push_back(cents);
    // Next to an amount in hundredths, and amounts of 13 to 15 digits.
    values.push_back(std::nextafter(cents, rng() % 2 ? 1e308 : -1e308));
    // Amounts in hundredths with up to 15 digits in all, from -10^13 to 10^13.
    values.push_back(static_cast<double>(static_cast<long long>(rng() % 2000000000000001ULL) - 1000000000000000LL) /
                     100);
    // Halfway between two 15-digit numbers (exactly, when it can be held),
    // and the doubles either side of it.
    double half = static_cast<double>(rng() % 1000000000000000ULL * 10 + 5) *
                  std::pow(10.0, static_cast<int>(rng() % 60) - 30);
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e308));
  }
  for (double d : values) {
    wchar_t expected[64];
    // The C library's "%.15G" is the reference text for every value.
    std::swprintf(expected, 64, L"%.15G", d);
    VARIANT src = make_r8(d);
    VARIANT dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    ASSERT_STREQ(dst.bstrVal, expected) << d;
    VariantClear(&dst);
  }
}

}  // namespace

namespace {

// Date texts match the printf forms over the fields double_tm gives, years
// with more than four digits and below zero included.
TEST(ChangeTypeNumberText, DatesMatchPrintfForms) {
  // Steps of 997.37 days from about -1.5 million to 3.7 million reach years below zero and past
  // four digits. The uneven step makes the time of day vary from one date to the next.
  for (double date = -1500000.25; date < 3700000; date += 997.37) {
    struct tm t;
    double_tm(&t, date);
    wchar_t expected[64];
    long long year = t.tm_year + 1900LL;
    // Only dates in [0, 1) print as a time alone; a negative fraction such as -0.5 still prints
    // its date.
    if (date >= 0.0 && date < 1.0) {
      std::swprintf(expected, 64, L"%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    } else if (t.tm_hour || t.tm_min || t.tm_sec) {
      std::swprintf(expected, 64, L"%04lld/%02d/%02d %02d:%02d:%02d", year, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                    t.tm_min, t.tm_sec);
    } else {
      // A whole day prints only its date, and years with more digits are not cut to four.
      std::swprintf(expected, 64, L"%04lld/%02d/%02d", year, t.tm_mon + 1, t.tm_mday);
    }
    VARIANT src = make_r8(date, VT_DATE);
    VARIANT dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
    ASSERT_STREQ(dst.bstrVal, expected) << date;
    VariantClear(&dst);
  }
}

}  // namespace
