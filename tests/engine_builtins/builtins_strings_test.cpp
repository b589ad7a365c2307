/*
 * Checks the string builtins through the same Library harness. Tables of Case values go to
 * run_case, and direct tests cover calls that fail while still returning a partial result. The
 * helpers build texts with an embedded NUL, a surrogate pair or an odd byte length, which a
 * builtin measuring text by a terminator or by code points would get wrong. Lengths and positions
 * count UTF-16 units, so a pair takes two places. Counts beyond 32 bits are not read as their low
 * bits by Left, Round or Replace, but Space does read them so.
 */
#include <string>

#include "tests/engine_builtins/builtin_harness.h"

using namespace builtin_test;

namespace {

// The NUL is at position 3 of five: a=1, b=2, NUL=3, c=4, d=5. So InStr finds "c" at 4 and the NUL
// at 3, Right 3 keeps the NUL, and Mid from 4 gives "cd". StrComp against ab, NUL, ce decides at
// position 5, past the NUL, and gives -1.
_variant_t embedded_nul() { return counted(std::wstring(L"ab\0cd", 5)); }

// Five bytes: read as characters, one whole character and the last byte
// with the block's padding, never as many characters as its bytes.
_variant_t byte_string() {
  // SysAllocStringByteLen takes a byte count, so Len expects 5 / 2 = 2 characters here.
  _variant_t v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringByteLen("abcde", 5);
  return v;
}

// U+1F600 as a script text holds it.
const std::wstring kGrinPair{wchar_t(0xD83D), wchar_t(0xDE00)};

// A VT_R4 value. The cases expect Len of it to give 0 and Join over it to fail, each with the
// diagnostic text given as the last field of those cases.
_variant_t typed_r4() {
  _variant_t v;
  v.vt = VT_R4;
  v.fltVal = 1.5f;
  return v;
}

// In the Converting table, a Null text passes through as Null: Len, Left, Mid, Trim, LCase, and
// InStr or StrComp with a Null operand. A Null count or start is refused with kInvalidUseOfNull,
// and StrReverse turns Null into the empty text. A Boolean converts to its word, so LCase of False
// gives "false" and Len of True gives 4.
class StringsTable : public testing::TestWithParam<Case> {};

TEST_P(StringsTable, Runs) { run_case(GetParam()); }

// The converting functions never fail on a value: what cannot be converted
// is the empty text or 0. A position or length they cannot mean (a negative
// length, a start below 1) is refused; a fractional one rounds half to even.
INSTANTIATE_TEST_SUITE_P(
    Converting, StringsTable,
    testing::Values(
        Case{"len_number", builtin_len, 87, {i8(123)}, S_OK, i8(3)},
        Case{"len_null", builtin_len, 87, {null_value()}, S_OK, null_value()},
        Case{"left_null", builtin_left, 88, {null_value(), i8(3)}, S_OK, null_value()},
        Case{"left_null_count", builtin_left, 88, {text(L"abc"), null_value()}, kInvalidUseOfNull, {}},
        Case{"mid_null", builtin_mid, 90, {null_value(), i8(1)}, S_OK, null_value()},
        Case{"instr_null_search", builtin_instr, 96, {text(L"abc"), null_value()}, S_OK, null_value()},
        Case{"instr_null_start", builtin_instr, 96, {null_value(), text(L"abc"), text(L"b")}, kInvalidUseOfNull, {}},
        Case{"strcomp_null", builtin_strcomp, 98, {text(L"a"), null_value()}, S_OK, null_value()},
        Case{"trim_null", builtin_trim, 95, {null_value()}, S_OK, null_value()},
        Case{"lcase_null", builtin_lcase, 91, {null_value()}, S_OK, null_value()},
        Case{"lcase_boolean", builtin_lcase, 91, {boolean(false)}, S_OK, text(L"false")},
        Case{"len_boolean", builtin_len, 87, {boolean(true)}, S_OK, i8(4)},
        Case{"strreverse_null", builtin_strreverse, 100, {null_value()}, S_OK, text(L"")},
        Case{"len_unconvertible",
             builtin_len,
             87,
             {typed_r4()},
             S_OK,
             i8(0),
             "###VariantChangeType: Implement here 'kel.cpp' line 1315. (vt:4->8)\n"},
        Case{"len_counts_nul", builtin_len, 87, {embedded_nul()}, S_OK, i8(5)},
        Case{"len_nul_first", builtin_len, 87, {counted(std::wstring(L"\0a", 2))}, S_OK, i8(2)},
        Case{"len_nul_last", builtin_len, 87, {counted(std::wstring(L"a\0", 2))}, S_OK, i8(2)},
        Case{"len_surrogate_pair", builtin_len, 87, {counted(L"a" + kGrinPair)}, S_OK, i8(3)},
        Case{"len_byte_string", builtin_len, 87, {byte_string()}, S_OK, i8(2)},
        Case{
            "left_through_nul", builtin_left, 88, {embedded_nul(), i8(4)}, S_OK, counted(std::wstring(L"ab\0c", 4))},
        Case{"left_cuts_a_pair",
             builtin_left,
             88,
             {counted(L"a" + kGrinPair), i8(2)},
             S_OK,
             counted(std::wstring{L'a', wchar_t(0xD83D)})},
        Case{"right_after_nul", builtin_right, 89, {embedded_nul(), i8(3)}, S_OK, counted(std::wstring(L"\0cd", 3))},
        Case{"mid_after_nul", builtin_mid, 90, {embedded_nul(), i8(4)}, S_OK, text(L"cd")},
        Case{"instr_after_nul", builtin_instr, 96, {embedded_nul(), text(L"c")}, S_OK, i8(4)},
        Case{"instr_finds_nul", builtin_instr, 96, {embedded_nul(), counted(std::wstring(1, L'\0'))}, S_OK, i8(3)},
        Case{"instr_search_with_nul",
             builtin_instr,
             96,
             {embedded_nul(), counted(std::wstring(L"b\0c", 3))},
             S_OK,
             i8(2)},
        Case{"instr_finds_pair", builtin_instr, 96, {counted(L"ab" + kGrinPair), counted(kGrinPair)}, S_OK, i8(3)},
        Case{"instrrev_before_nul", builtin_instrrev, 97, {embedded_nul(), text(L"b")}, S_OK, i8(2)},
        Case{"instrrev_after_nul", builtin_instrrev, 97, {embedded_nul(), text(L"d")}, S_OK, i8(5)},
        Case{"left", builtin_left, 88, {text(L"abcdef"), i8(2)}, S_OK, text(L"ab")},
        Case{"left_negative", builtin_left, 88, {text(L"abc"), i8(-1)}, E_INVALIDARG, {}},
        Case{"left_zero", builtin_left, 88, {text(L"abc"), i8(0)}, S_OK, text(L"")},
        Case{"left_half_up_to_even", builtin_left, 88, {text(L"abcdef"), r8(3.5)}, S_OK, text(L"abcd")},
        Case{"left_half_down_to_even", builtin_left, 88, {text(L"abcdef"), r8(2.5)}, S_OK, text(L"ab")},
        Case{"left_fraction_text", builtin_left, 88, {text(L"abcdef"), text(L"3.5")}, S_OK, text(L"abcd")},
        Case{"left_past_32_bits", builtin_left, 88, {text(L"abc"), i8(1LL << 32)}, S_OK, text(L"abc")},
        Case{"left_text_count", builtin_left, 88, {text(L"abc"), text(L"2")}, S_OK, text(L"ab")},
        Case{"right", builtin_right, 89, {text(L"abcdef"), i8(2)}, S_OK, text(L"ef")},
        Case{"right_negative", builtin_right, 89, {text(L"abc"), i8(-1)}, E_INVALIDARG, {}},
        Case{"right_fraction", builtin_right, 89, {text(L"abcdef"), r8(1.5)}, S_OK, text(L"ef")},
        Case{"right_of_number", builtin_right, 89, {i8(12345), i8(3)}, S_OK, text(L"345")},
        Case{"mid", builtin_mid, 90, {text(L"abcdef"), i8(2), i8(3)}, S_OK, text(L"bcd")},
        Case{"mid_to_end", builtin_mid, 90, {text(L"abcdef"), i8(3)}, S_OK, text(L"cdef")},
        Case{"mid_start_0", builtin_mid, 90, {text(L"abcdef"), i8(0)}, E_INVALIDARG, {}},
        Case{"mid_start_negative", builtin_mid, 90, {text(L"abcdef"), i8(-3), i8(2)}, E_INVALIDARG, {}},
        Case{"mid_length_negative", builtin_mid, 90, {text(L"abcdef"), i8(2), i8(-1)}, E_INVALIDARG, {}},
        Case{"mid_length_zero", builtin_mid, 90, {text(L"abcdef"), i8(2), i8(0)}, S_OK, text(L"")},
        Case{"mid_start_fraction", builtin_mid, 90, {text(L"abcdef"), r8(1.5), r8(2.5)}, S_OK, text(L"bc")},
        Case{"mid_start_half_rounds_to_even", builtin_mid, 90, {text(L"abcdef"), r8(0.5)}, E_INVALIDARG, {}},
        Case{"mid_past_end", builtin_mid, 90, {text(L"abc"), i8(9), i8(2)}, S_OK, text(L"")},
        Case{"instr_two", builtin_instr, 96, {text(L"abcabc"), text(L"ca")}, S_OK, i8(3)},
        Case{"instr_one", builtin_instr, 96, {text(L"abc")}, S_OK, i8(1)},
        Case{"instr_start", builtin_instr, 96, {i8(3), text(L"abcabc"), text(L"b")}, S_OK, i8(5)},
        Case{"instr_text_compare", builtin_instr, 96, {i8(1), text(L"xabcx"), text(L"ABC"), i8(1)}, S_OK, i8(2)},
        Case{"instr_exact_compare", builtin_instr, 96, {i8(1), text(L"xabcx"), text(L"ABC"), i8(0)}, S_OK, i8(0)},
        Case{"instr_empty_search", builtin_instr, 96, {i8(3), text(L"abcde"), text(L"")}, S_OK, i8(3)},
        Case{"instr_start_below_1", builtin_instr, 96, {i8(-5), text(L"abc"), text(L"a")}, E_INVALIDARG, {}},
        Case{"instr_start_0", builtin_instr, 96, {i8(0), text(L"abc"), text(L"a")}, E_INVALIDARG, {}},
        Case{"instr_start_fraction", builtin_instr, 96, {r8(1.5), text(L"abab"), text(L"a")}, S_OK, i8(3)},
        Case{"instr_start_past_end", builtin_instr, 96, {i8(9), text(L"abc"), text(L"a")}, S_OK, i8(0)},
        Case{"instr_search_longer", builtin_instr, 96, {text(L"ab"), text(L"abc")}, S_OK, i8(0)},
        Case{"instrrev", builtin_instrrev, 97, {text(L"abcabc"), text(L"bc")}, S_OK, i8(5)},
        Case{"instrrev_start", builtin_instrrev, 97, {text(L"abcabc"), text(L"bc"), i8(4)}, S_OK, i8(2)},
        // The match must end at or before start, not merely begin there.
        Case{"instrrev_match_crossing_start",
             builtin_instrrev,
             97,
             {text(L"abcabc"), text(L"bc"), i8(5)},
             S_OK,
             i8(2)},
        Case{"instrrev_match_ending_at_start",
             builtin_instrrev,
             97,
             {text(L"abcabc"), text(L"bc"), i8(6)},
             S_OK,
             i8(5)},
        Case{"instrrev_empty_search", builtin_instrrev, 97, {text(L"abc"), text(L""), i8(2)}, S_OK, i8(2)},
        Case{"instrrev_search_longer", builtin_instrrev, 97, {text(L"ab"), text(L"abc")}, S_OK, i8(0)},
        Case{"instrrev_negative_start",
             builtin_instrrev,
             97,
             {text(L"abcabc"), text(L"c"), i8(-2)},
             E_INVALIDARG,
             {}},
        Case{"instrrev_start_0", builtin_instrrev, 97, {text(L"abcabc"), text(L"c"), i8(0)}, E_INVALIDARG, {}},
        Case{"instrrev_start_from_end", builtin_instrrev, 97, {text(L"abcabc"), text(L"c"), i8(-1)}, S_OK, i8(6)},
        Case{"instrrev_start_one_past_end", builtin_instrrev, 97, {text(L"abc"), text(L"c"), i8(4)}, S_OK, i8(0)},
        Case{"instrrev_start_past_end", builtin_instrrev, 97, {text(L"abc"), text(L"c"), i8(99)}, S_OK, i8(0)},
        Case{
            "instrrev_text_compare", builtin_instrrev, 97, {text(L"aXbx"), text(L"x"), i8(-1), i8(1)}, S_OK, i8(4)}),
    case_name);

// UCase and LCase change only ASCII letters here, so the accented letters keep their case. Trim,
// LTrim and RTrim remove only blanks, so a leading tab survives. UCase of null_text() gives the
// empty text, while a call with no argument is refused.
INSTANTIATE_TEST_SUITE_P(
    CaseAndTrim, StringsTable,
    testing::Values(Case{"ucase", builtin_ucase, 92, {text(L"ab\u00e9c")}, S_OK, text(L"AB\u00e9C")},
                    Case{"lcase", builtin_lcase, 91, {text(L"AB\u00c9C")}, S_OK, text(L"ab\u00c9c")},
                    Case{"ucase_number", builtin_ucase, 92, {i8(1)}, S_OK, text(L"1")},
                    Case{"ucase_missing", builtin_ucase, 92, {}, E_INVALIDARG, {}},
                    Case{"ucase_null_text", builtin_ucase, 92, {null_text()}, S_OK, text(L"")},
                    Case{"trim_blanks", builtin_trim, 95, {text(L"   ")}, S_OK, text(L"")},
                    Case{"trim_keeps_tab", builtin_trim, 95, {text(L"\t a ")}, S_OK, text(L"\t a")},
                    Case{"ltrim", builtin_ltrim, 93, {text(L"  a  ")}, S_OK, text(L"a  ")},
                    Case{"rtrim", builtin_rtrim, 94, {text(L"  a  ")}, S_OK, text(L"  a")},
                    Case{"strreverse", builtin_strreverse, 100, {text(L"abc")}, S_OK, text(L"cba")}),
    case_name);

// StrComp compares exactly by default (a sorts after A, giving 1) and ignores case when the third
// argument is 1. A longer text with the same start sorts after, even when the extra character is a
// NUL. Replace takes start, count and compare after its three texts, and its result begins at
// start: replacing "a" with "b" once in "aaa" from 2 gives "ba". A start past the end gives the
// empty text, and a count of 0 changes nothing. A start of 0 is refused, and a start of 2^32 + 1
// is not read as 1.
INSTANTIATE_TEST_SUITE_P(
    CompareAndReplace, StringsTable,
    testing::Values(
        Case{"strcomp_less", builtin_strcomp, 98, {text(L"a"), text(L"b")}, S_OK, i8(-1)},
        Case{"strcomp_case", builtin_strcomp, 98, {text(L"a"), text(L"A")}, S_OK, i8(1)},
        Case{"strcomp_text", builtin_strcomp, 98, {text(L"a"), text(L"A"), i8(1)}, S_OK, i8(0)},
        Case{"strcomp_prefix", builtin_strcomp, 98, {text(L"ab"), text(L"a")}, S_OK, i8(1)},
        Case{"strcomp_number", builtin_strcomp, 98, {text(L"1"), i8(1)}, S_OK, i8(0)},
        Case{"strcomp_after_nul",
             builtin_strcomp,
             98,
             {embedded_nul(), counted(std::wstring(L"ab\0ce", 5))},
             S_OK,
             i8(-1)},
        Case{"strcomp_nul_longer",
             builtin_strcomp,
             98,
             {counted(std::wstring(L"ab\0", 3)), text(L"ab")},
             S_OK,
             i8(1)},
        Case{"replace_around_nul",
             builtin_replace,
             99,
             {embedded_nul(), text(L"d"), text(L"''")},
             S_OK,
             counted(std::wstring(L"ab\0c''", 6))},
        Case{"replace", builtin_replace, 99, {text(L"a-b-c"), text(L"-"), text(L"+")}, S_OK, text(L"a+b+c")},
        Case{"replace_start_count",
             builtin_replace,
             99,
             {text(L"aaa"), text(L"a"), text(L"b"), i8(2), i8(1)},
             S_OK,
             text(L"ba")},
        Case{"replace_text_compare",
             builtin_replace,
             99,
             {text(L"xAx"), text(L"a"), text(L"b"), i8(1), i8(-1), i8(1)},
             S_OK,
             text(L"xbx")},
        Case{"replace_empty_find",
             builtin_replace,
             99,
             {text(L"abc"), text(L""), text(L"z"), i8(2)},
             S_OK,
             text(L"abc")},
        Case{"replace_count_0",
             builtin_replace,
             99,
             {text(L"aaa"), text(L"a"), text(L"b"), i8(1), i8(0)},
             S_OK,
             text(L"aaa")},
        Case{
            "replace_start_0", builtin_replace, 99, {text(L"abc"), text(L"a"), text(L"b"), i8(0)}, E_INVALIDARG, {}},
        Case{"replace_start_past_end",
             builtin_replace,
             99,
             {text(L"abc"), text(L"a"), text(L"b"), i8(5)},
             S_OK,
             text(L"")},
        // Not read as its low 32 bits (which are 1).
        Case{"replace_start_beyond_32_bits",
             builtin_replace,
             99,
             {text(L"abc"), text(L"a"), text(L"b"), i8((1LL << 32) + 1)},
             S_OK,
             text(L"")},
        Case{"replace_start_after_end",
             builtin_replace,
             99,
             {text(L"abc"), text(L"a"), text(L"b"), i8(4)},
             S_OK,
             text(L"")},
        Case{"replace_i4_start",
             builtin_replace,
             99,
             {text(L"abc"), text(L"a"), text(L"b"), i4(1)},
             S_OK,
             text(L"bbc")}),
    case_name);

// String repeats one character, given as a code or as the first character of a text ("xy" gives
// "xx"), and a count of 2^28 + 1 is refused. Chr accepts 0 to 255. ChrW splits codes above U+FFFF
// into a pair and reads -3 as the Integer 0xFFFD, but refuses -32769 and 0x110000. For Hex, -5145
// as a Long is 2^32 - 5145 = FFFFEBE7, and the double -1.5 rounds half to even to -2, giving
// FFFFFFFE. Oct of INT64_MIN, which is 2^63, is 1 followed by 21 zeros.
INSTANTIATE_TEST_SUITE_P(
    BuildingAndCodes, StringsTable,
    testing::Values(
        Case{"string_code", builtin_string, 101, {i8(3), i8(65)}, S_OK, text(L"AAA")},
        Case{"string_text", builtin_string, 101, {i8(2), text(L"xy")}, S_OK, text(L"xx")},
        Case{"string_negative", builtin_string, 101, {i8(-1), i8(65)}, E_INVALIDARG, {}},
        Case{"string_too_long", builtin_string, 101, {i8((1LL << 28) + 1), i8(65)}, E_INVALIDARG, {}},
        Case{"string_double_code", builtin_string, 101, {i8(2), r8(65.4)}, S_OK, text(L"AA")},
        Case{"string_null_character", builtin_string, 101, {i8(2), null_value()}, kInvalidUseOfNull, {}},
        Case{"space", builtin_space, 102, {i8(3)}, S_OK, text(L"   ")},
        Case{"space_negative", builtin_space, 102, {i8(-3)}, E_INVALIDARG, {}},
        Case{"chr", builtin_chr, 103, {i8(65)}, S_OK, text(L"A")},
        Case{"chr_256", builtin_chr, 103, {i8(256)}, E_INVALIDARG, {}},
        Case{"chr_negative", builtin_chr, 103, {i8(-1)}, E_INVALIDARG, {}},
        Case{"chrw_256", builtin_chrw, 104, {i8(256)}, S_OK, text(L"\u0100")},
        Case{"chrw_astral", builtin_chrw, 104, {i8(0x1F600)}, S_OK, counted(kGrinPair)},
        Case{"chrw_first_astral",
             builtin_chrw,
             104,
             {i8(0x10000)},
             S_OK,
             counted(std::wstring{wchar_t(0xD800), wchar_t(0xDC00)})},
        Case{"chrw_last_astral",
             builtin_chrw,
             104,
             {i8(0x10FFFF)},
             S_OK,
             counted(std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)})},
        Case{"chrw_last_of_plane", builtin_chrw, 104, {i8(0xFFFF)}, S_OK, counted(std::wstring{wchar_t(0xFFFF)})},
        // A negative Integer is the code of its 16 bits (`ChrW(&HFFFD)`, &HFFFD being -3).
        Case{"chrw_negative_integer", builtin_chrw, 104, {i8(-3)}, S_OK, counted(std::wstring{wchar_t(0xFFFD)})},
        Case{"chrw_below_integers", builtin_chrw, 104, {i8(-32769)}, E_INVALIDARG, {}},
        Case{"chrw_beyond_unicode", builtin_chrw, 104, {i8(0x110000)}, E_INVALIDARG, {}},
        Case{"ascw_pair", builtin_ascw, 106, {counted(kGrinPair + L"x")}, S_OK, i8(0x1F600)},
        Case{"ascw_lone_high", builtin_ascw, 106, {counted(std::wstring{wchar_t(0xD83D), L'x'})}, S_OK, i8(0xD83D)},
        Case{"ascw_lone_low", builtin_ascw, 106, {counted(std::wstring{wchar_t(0xDE00)})}, S_OK, i8(0xDE00)},
        Case{"asc", builtin_asc, 105, {text(L"Abc")}, S_OK, i8(65)},
        Case{"asc_empty", builtin_asc, 105, {text(L"")}, E_INVALIDARG, {}},
        Case{"ascw_empty", builtin_ascw, 106, {text(L"")}, E_INVALIDARG, {}},
        Case{"asc_wide", builtin_asc, 105, {text(L"\u0100")}, E_INVALIDARG, {}},
        Case{"ascw_wide", builtin_ascw, 106, {text(L"\u0100")}, S_OK, i8(256)},
        Case{"hex", builtin_hex, 108, {i8(255)}, S_OK, text(L"FF")},
        // A negative number is written in its type's width: 16 bits for an
        // Integer or a Boolean, 32 down to -2^31, 64 below.
        Case{"hex_negative", builtin_hex, 108, {i8(-1)}, S_OK, text(L"FFFFFFFF")},
        Case{"hex_negative_integer", builtin_hex, 108, {i2(-1)}, S_OK, text(L"FFFF")},
        Case{"hex_true", builtin_hex, 108, {boolean(true)}, S_OK, text(L"FFFF")},
        Case{"hex_negative_long", builtin_hex, 108, {i4(-5145)}, S_OK, text(L"FFFFEBE7")},
        Case{"hex_lowest_long", builtin_hex, 108, {i8(-2147483648LL)}, S_OK, text(L"80000000")},
        Case{"hex_below_32_bits", builtin_hex, 108, {i8(-2147483649LL)}, S_OK, text(L"FFFFFFFF7FFFFFFF")},
        Case{"hex_negative_double", builtin_hex, 108, {r8(-1.5)}, S_OK, text(L"FFFFFFFE")},
        Case{"hex_null", builtin_hex, 108, {null_value()}, S_OK, null_value()},
        Case{"oct", builtin_oct, 107, {i8(8)}, S_OK, text(L"10")},
        Case{"oct_negative", builtin_oct, 107, {i8(-1)}, S_OK, text(L"37777777777")},
        Case{"oct_negative_integer", builtin_oct, 107, {i2(-1)}, S_OK, text(L"177777")},
        Case{"oct_below_32_bits", builtin_oct, 107, {i8(INT64_MIN)}, S_OK, text(L"1000000000000000000000")},
        Case{"hex_double", builtin_hex, 108, {r8(1)}, S_OK, text(L"1")}),
    case_name);

// Join converts each element to text and uses a blank when no delimiter is given; a non-array is a
// type mismatch. Split keeps empty fields, so "a,b,,c" gives four. With a count of 2 it stops
// early and leaves the rest in the last item: "a" and "b,,c". It returns no items for a count of 0
// or an empty text, and the whole text for an empty delimiter. Filter keeps the elements that
// contain the match or, with False, those that do not. An Include passed as the integer -1 is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Arrays, StringsTable,
    testing::Values(
        Case{
            "join", builtin_join, 109, {array({text(L"a"), i8(1), r8(2.5)}), text(L", ")}, S_OK, text(L"a, 1, 2.5")},
        Case{"join_default_delimiter", builtin_join, 109, {array({text(L"a"), text(L"b")})}, S_OK, text(L"a b")},
        Case{"join_failed_element",
             builtin_join,
             109,
             {array({text(L"a"), typed_r4(), text(L"c")})},
             E_INVALIDARG,
             {},
             "###VariantChangeType: Implement here 'kel.cpp' line 1315. (vt:4->8)\n"},
        Case{"join_not_array", builtin_join, 109, {text(L"a")}, DISP_E_TYPEMISMATCH, {}},
        Case{"split",
             builtin_split,
             110,
             {text(L"a,b,,c"), text(L",")},
             S_OK,
             array({text(L"a"), text(L"b"), text(L""), text(L"c")})},
        Case{"split_count_2",
             builtin_split,
             110,
             {text(L"a,b,,c"), text(L","), i8(2)},
             S_OK,
             array({text(L"a"), text(L"b,,c")})},
        Case{"split_count_0", builtin_split, 110, {text(L"a,b"), text(L","), i8(0)}, S_OK, array({})},
        Case{"split_long_delimiter",
             builtin_split,
             110,
             {text(L"ab::cd"), text(L"::")},
             S_OK,
             array({text(L"ab"), text(L"cd")})},
        Case{"split_empty_text", builtin_split, 110, {text(L"")}, S_OK, array({})},
        Case{"split_default_blank", builtin_split, 110, {text(L"a b")}, S_OK, array({text(L"a"), text(L"b")})},
        Case{"split_text_compare",
             builtin_split,
             110,
             {text(L"aXbxc"), text(L"x"), i8(-1), i8(1)},
             S_OK,
             array({text(L"a"), text(L"b"), text(L"c")})},
        Case{"split_empty_delimiter", builtin_split, 110, {text(L"abc"), text(L"")}, S_OK, array({text(L"abc")})},
        Case{"split_i4_count", builtin_split, 110, {text(L"a,b"), text(L","), i4(1)}, S_OK, array({text(L"a,b")})},
        Case{"filter_include",
             builtin_filter,
             111,
             {array({text(L"apple"), text(L"pear"), text(L"plum")}), text(L"p")},
             S_OK,
             array({text(L"apple"), text(L"pear"), text(L"plum")})},
        Case{"filter_exclude",
             builtin_filter,
             111,
             {array({text(L"apple"), text(L"pear"), text(L"kiwi")}), text(L"ea"), boolean(false)},
             S_OK,
             array({text(L"apple"), text(L"kiwi")})},
        Case{"filter_text_compare",
             builtin_filter,
             111,
             {array({text(L"Apple"), text(L"kiwi")}), text(L"a"), boolean(true), i8(1)},
             S_OK,
             array({text(L"Apple")})},
        Case{"filter_include_i8", builtin_filter, 111, {array({text(L"a")}), text(L"a"), i8(-1)}, E_INVALIDARG, {}}),
    case_name);

// Filter walks the array in order and stops at the nested array, the third element. The two texts
// before it stay in the result although the call fails, and the last "ab" is never reached. The
// empty match keeps every text it passes.
TEST(BuiltinStrings, FilterStopsAtANonTextElementKeepingWhatItFound) {
  Library lib;
  Outcome out = lib.call(builtin_filter, 111,
                         {array({text(L"ab"), text(L"cd"), array({}), text(L"ab")}), text(L"")});
  EXPECT_EQ(out.hr, DISP_E_TYPEMISMATCH);
  EXPECT_TRUE(same(out.result, array({text(L"ab"), text(L"cd")})));
}

// The partial result "a-b-" ends with the delimiter written after "b", so the caller gets
// everything joined before the failing VT_R4 element.
TEST(BuiltinStrings, JoinFailureKeepsTheTextJoinedSoFar) {
  Library lib;
  _variant_t r4;
  r4.vt = VT_R4;
  r4.fltVal = 1.5f;
  Outcome out = lib.call(builtin_join, 109, {array({text(L"a"), text(L"b"), r4}), text(L"-")});
  EXPECT_EQ(out.hr, E_INVALIDARG);
  EXPECT_TRUE(same(out.result, text(L"a-b-")));
}

TEST(BuiltinStrings, StringOfTheEmptyTextIsRefused) {
  Library lib;
  // The empty text has no character to repeat, not even for a count of 0.
  EXPECT_EQ(lib.call(builtin_string, 101, {i8(2), text(L"")}).hr, E_INVALIDARG);
  EXPECT_EQ(lib.call(builtin_string, 101, {i8(0), text(L"")}).hr, E_INVALIDARG);
  // null_text() is refused here like the empty text, although UCase treats it as the empty text.
  EXPECT_EQ(lib.call(builtin_string, 101, {i8(2), null_text()}).hr, E_INVALIDARG);
}

TEST(BuiltinStrings, ResultsAboveTheLimitAreRefused) {
  Library lib;
  // Each replacement multiplies the text; the result would pass 2^28 characters.
  std::wstring big(1 << 20, L'a');
  std::wstring with(300, L'b');
  // Each of 2^20 characters becomes 300, and 300 × 1,048,576 = 314,572,800, which is above 2^28 =
  // 268,435,456, so Replace refuses the call.
  EXPECT_EQ(lib.call(builtin_replace, 99, {text(big.c_str()), text(L"a"), text(with.c_str())}).hr, E_INVALIDARG);
  // Unlike Left, which takes a count of 2^32 as the whole text.
  EXPECT_EQ(lib.call(builtin_space, 102, {i8(1LL << 32)}).hr, S_OK);  // low 32 bits: 0 blanks
}

}  // namespace
