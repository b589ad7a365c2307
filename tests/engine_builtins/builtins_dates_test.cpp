/*
 * Tests the date and number-format built-ins through the shared harness: each table row names a
 * built-in function, the DISPID it is called under, its script arguments in order, and the HRESULT
 * and result it must give. ole turns calendar fields into OLE date numbers so expected values read
 * as dates rather than serial numbers. kWednesday anchors most rows, and its fraction .25 is the
 * 06:00 that hour and time rows build on. Two plain tests check that Now, Date, Time and Timer
 * agree on one instant, and that built-ins routed to builtin_not_implemented print a fixed line
 * and fail with E_NOTIMPL.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include "tests/engine_builtins/builtin_harness.h"

using namespace builtin_test;

namespace {

// 2023-03-15 06:00:00, a Wednesday.
constexpr double kWednesday = 45000.25;

// SystemTimeToVariantTime ignores the day-of-week field, left 0 here; milliseconds are 0, and if
// conversion fails the result stays 0.
double ole(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME st = {static_cast<WORD>(y),  static_cast<WORD>(m), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                   static_cast<WORD>(mi), static_cast<WORD>(s), 0};
  double out = 0;
  SystemTimeToVariantTime(&st, &out);
  return out;
}

// Parameterised fixture so each row of every table below becomes its own named test.
class DatesTable : public testing::TestWithParam<Case> {};

// run_case uses a fresh Library per row, checks the HRESULT first, compares the result only on
// success and always compares captured stdout, which must be empty unless the row gives printed
// text.
TEST_P(DatesTable, Runs) { run_case(GetParam()); }

// DISPIDs 115 to 121 select year, month, day, weekday, hour, minute and second. Weekday counts
// Sunday as 1, so Wednesday is 4; with a first day f from 1 to 7 the result is (4 - f + 7) mod 7 +
// 1, so Thursday (5) gives 7. First day 0 gives the system setting, here 4; 8 and -1 are refused.
// A Null date gives Null, but a Null first day is an error. Text and plain numbers convert;
// unconvertible text is a type mismatch. The printed line of year_missing is compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Parts, DatesTable,
    testing::Values(
        Case{"year_null", builtin_date_part_field, 115, {null_value()}, S_OK, null_value()},
        Case{"weekday_null_first_day",
             builtin_date_part_field,
             118,
             {date(kWednesday), null_value()},
             kInvalidUseOfNull,
             {}},
        Case{"year", builtin_date_part_field, 115, {date(kWednesday)}, S_OK, i8(2023)},
        Case{"month", builtin_date_part_field, 116, {date(kWednesday)}, S_OK, i8(3)},
        Case{"day", builtin_date_part_field, 117, {date(kWednesday)}, S_OK, i8(15)},
        Case{"weekday", builtin_date_part_field, 118, {date(kWednesday)}, S_OK, i8(4)},
        Case{"weekday_sunday", builtin_date_part_field, 118, {date(45004)}, S_OK, i8(1)},
        // Counted from the first day given: a Wednesday is day 3 of a week from Monday.
        Case{"weekday_from_monday", builtin_date_part_field, 118, {date(kWednesday), i8(2)}, S_OK, i8(3)},
        Case{"weekday_from_itself", builtin_date_part_field, 118, {date(kWednesday), i8(4)}, S_OK, i8(1)},
        Case{"weekday_from_thursday", builtin_date_part_field, 118, {date(kWednesday), i8(5)}, S_OK, i8(7)},
        Case{"weekday_from_saturday", builtin_date_part_field, 118, {date(kWednesday), i8(7)}, S_OK, i8(5)},
        Case{"weekday_system_first_day", builtin_date_part_field, 118, {date(kWednesday), i8(0)}, S_OK, i8(4)},
        Case{"weekday_first_day_8", builtin_date_part_field, 118, {date(kWednesday), i8(8)}, E_INVALIDARG, {}},
        Case{"weekday_first_day_negative",
             builtin_date_part_field,
             118,
             {date(kWednesday), i8(-1)},
             E_INVALIDARG,
             {}},
        Case{"hour", builtin_date_part_field, 119, {date(kWednesday)}, S_OK, i8(6)},
        Case{"minute", builtin_date_part_field, 120, {date(0.5 + 90.0 / 1440)}, S_OK, i8(30)},
        Case{"second", builtin_date_part_field, 121, {date(59.0 / 86400)}, S_OK, i8(59)},
        Case{"month_of_text", builtin_date_part_field, 116, {text(L"2024/07/04")}, S_OK, i8(7)},
        Case{"year_of_number", builtin_date_part_field, 115, {r8(kWednesday)}, S_OK, i8(2023)},
        Case{"year_of_words", builtin_date_part_field, 115, {text(L"someday")}, DISP_E_TYPEMISMATCH, {}},
        Case{"year_missing",
             builtin_date_part_field,
             115,
             {},
             E_INVALIDARG,
             {},
             "###VariantChangeType: Implement here 'kel.cpp' line 1550. (vt:10->7)\n"}),
    case_name);

// DateAdd (123) takes interval, amount, date. Month, quarter and year steps keep the day but clamp
// it to the target month's last day: 2023-11-30 plus a quarter is 2024-02-29, and 2024-02-29 plus
// a year is 2025-02-28. d, w and ww add whole days, carrying across months and years; h, n and s
// add time, so 06:00 plus 19 hours is 01:00 next day. Interval letters ignore case. Amounts no
// year can reach fail with E_INVALIDARG, while INT64_MAX days is added as a plain number.
INSTANTIATE_TEST_SUITE_P(
    DateAdd, DatesTable,
    testing::Values(
        Case{"month_into_next_year",
             builtin_date_add,
             123,
             {text(L"m"), i8(1), date(ole(2023, 12, 15))},
             S_OK,
             date(ole(2024, 1, 15))},
        Case{"days_into_next_month",
             builtin_date_add,
             123,
             {text(L"d"), i8(31), date(ole(2024, 1, 1))},
             S_OK,
             date(ole(2024, 2, 1))},
        Case{"day_back_into_last_year",
             builtin_date_add,
             123,
             {text(L"d"), i8(-1), date(ole(2024, 1, 1))},
             S_OK,
             date(ole(2023, 12, 31))},
        Case{"weeks", builtin_date_add, 123, {text(L"ww"), i8(1), date(kWednesday)}, S_OK, date(kWednesday + 7)},
        Case{"weekday_interval",
             builtin_date_add,
             123,
             {text(L"w"), i8(2), date(kWednesday)},
             S_OK,
             date(kWednesday + 2)},
        Case{"year_in_capitals",
             builtin_date_add,
             123,
             {text(L"YYYY"), i8(1), date(kWednesday)},
             S_OK,
             date(ole(2024, 3, 15, 6))},
        Case{"quarter",
             builtin_date_add,
             123,
             {text(L"q"), i8(1), date(ole(2023, 11, 30))},
             S_OK,
             date(ole(2024, 2, 29))},  // February has no 30th: its last day
        Case{"month_to_shorter_month",
             builtin_date_add,
             123,
             {text(L"m"), i8(1), date(ole(2024, 1, 31, 8))},
             S_OK,
             date(ole(2024, 2, 29, 8))},
        Case{"month_back_to_shorter_month",
             builtin_date_add,
             123,
             {text(L"m"), i8(-1), date(ole(2024, 3, 31))},
             S_OK,
             date(ole(2024, 2, 29))},
        Case{"month_across_year_to_shorter_month",
             builtin_date_add,
             123,
             {text(L"m"), i8(13), date(ole(2023, 1, 31))},
             S_OK,
             date(ole(2024, 2, 29))},
        Case{"months_to_a_long_month",
             builtin_date_add,
             123,
             {text(L"m"), i8(2), date(ole(2024, 1, 31))},
             S_OK,
             date(ole(2024, 3, 31))},
        Case{"year_from_leap_day",
             builtin_date_add,
             123,
             {text(L"yyyy"), i8(1), date(ole(2024, 2, 29))},
             S_OK,
             date(ole(2025, 2, 28))},
        Case{"years_to_leap_day",
             builtin_date_add,
             123,
             {text(L"yyyy"), i8(4), date(ole(2024, 2, 29))},
             S_OK,
             date(ole(2028, 2, 29))},
        Case{"day_past_month_end_counts_on",
             builtin_date_add,
             123,
             {text(L"d"), i8(1), date(ole(2024, 1, 31))},
             S_OK,
             date(ole(2024, 2, 1))},
        Case{"hours_carry",
             builtin_date_add,
             123,
             {text(L"h"), i8(19), date(kWednesday)},
             S_OK,
             date(ole(2023, 3, 16, 1))},
        Case{"minutes",
             builtin_date_add,
             123,
             {text(L"n"), i8(90), date(kWednesday)},
             S_OK,
             date(ole(2023, 3, 15, 7, 30))},
        Case{"seconds",
             builtin_date_add,
             123,
             {text(L"s"), i8(5), date(kWednesday)},
             S_OK,
             date(ole(2023, 3, 15, 6, 0, 5))},
        // Amounts that would take a field below 0 or past 16 bits count as dates should.
        Case{"days_below_zero",
             builtin_date_add,
             123,
             {text(L"d"), i8(-2), date(ole(2024, 1, 1))},
             S_OK,
             date(ole(2023, 12, 30))},
        Case{"months_below_zero",
             builtin_date_add,
             123,
             {text(L"m"), i8(-14), date(ole(2024, 1, 15))},
             S_OK,
             date(ole(2022, 11, 15))},
        Case{"months_past_14",
             builtin_date_add,
             123,
             {text(L"m"), i8(25), date(ole(2024, 1, 15))},
             S_OK,
             date(ole(2026, 2, 15))},
        Case{"seconds_past_16_bits",
             builtin_date_add,
             123,
             {text(L"s"), i8(86400 * 2), date(kWednesday)},
             S_OK,
             date(kWednesday + 2)},
        // Amounts near the ends of 64 bits: refused where no year can hold them,
        // counted as time where the date can.
        Case{"months_past_any_year",
             builtin_date_add,
             123,
             {text(L"m"), i8(INT64_MAX), date(kWednesday)},
             E_INVALIDARG,
             {}},
        Case{"months_before_any_year",
             builtin_date_add,
             123,
             {text(L"m"), i8(INT64_MIN), date(kWednesday)},
             E_INVALIDARG,
             {}},
        Case{"years_past_any_year",
             builtin_date_add,
             123,
             {text(L"yyyy"), i8(INT64_MAX), date(kWednesday)},
             E_INVALIDARG,
             {}},
        Case{"days_at_64_bit_end",
             builtin_date_add,
             123,
             {text(L"d"), i8(INT64_MAX), date(kWednesday)},
             S_OK,
             date(kWednesday + 9223372036854775807.0)},
        Case{"unknown_interval", builtin_date_add, 123, {text(L"x"), i8(1), date(kWednesday)}, E_INVALIDARG, {}},
        Case{"i4_number", builtin_date_add, 123, {text(L"d"), i4(1), date(kWednesday)}, S_OK, date(kWednesday + 1)},
        Case{"text_date", builtin_date_add, 123, {text(L"d"), i8(1), text(L"2024/01/01")}, S_OK, date(45293)},
        Case{"null_date", builtin_date_add, 123, {text(L"d"), i8(1), null_value()}, kInvalidUseOfNull, {}}),
    case_name);

// FormatNumber (132) takes value, digits after the point, leading digit and parentheses. With no
// options it gives two digits and no grouping separator. Halves round up in these rows: 0.5 to 0
// digits is 1, 0.25 to 1 digit is .3. Leading digit 0 drops the zero and true keeps it;
// parentheses true writes -1 as (1.00). Options accept integer, boolean and double forms, text
// values are parsed, Null is a type mismatch and 10 digits is refused.
INSTANTIATE_TEST_SUITE_P(
    FormatNumber, DatesTable,
    testing::Values(
        Case{"defaults", builtin_format_number, 132, {r8(1234.5)}, S_OK, text(L"1234.50")},
        Case{"zero_digits", builtin_format_number, 132, {r8(0.5), i8(0)}, S_OK, text(L"1")},
        Case{"no_leading_digit", builtin_format_number, 132, {r8(0.25), i8(1), i8(0)}, S_OK, text(L".3")},
        Case{"leading_digit_true", builtin_format_number, 132, {r8(0.25), i8(1), boolean(true)}, S_OK, text(L"0.3")},
        Case{"parentheses_true",
             builtin_format_number,
             132,
             {r8(-1), i8(2), i8(-2), boolean(true)},
             S_OK,
             text(L"(1.00)")},
        Case{"text_value", builtin_format_number, 132, {text(L"1.5e2"), i8(0)}, S_OK, text(L"150")},
        Case{"i4_digits", builtin_format_number, 132, {r8(1), i4(2)}, S_OK, text(L"1.00")},
        Case{"r8_option", builtin_format_number, 132, {r8(1), i8(2), r8(0)}, S_OK, text(L"1.00")},
        Case{"null_value", builtin_format_number, 132, {null_value()}, DISP_E_TYPEMISMATCH, {}},
        Case{"ten_digits", builtin_format_number, 132, {r8(1), i8(10)}, E_INVALIDARG, {}}),
    case_name);

// Now is read before and after Date and Time; only when both reads match can all four be compared
// as one instant, so up to three attempts are made before the test fails.
TEST(BuiltinDates, NowDateAndTimeAgree) {
  Library lib;
  for (int attempt = 0; attempt < 3; ++attempt) {
    double now = lib.call(builtin_now, 112, {}).result.date;
    Outcome d = lib.call(builtin_date, 113, {});
    Outcome t = lib.call(builtin_time, 114, {});
    ASSERT_EQ(d.result.vt, VT_DATE);
    ASSERT_EQ(t.result.vt, VT_DATE);
    double again = lib.call(builtin_now, 112, {}).result.date;
    if (now != again) continue;  // the clock moved to the next second: look again
    EXPECT_EQ(d.result.date, std::floor(now));
    EXPECT_NEAR(d.result.date + t.result.date, now, 1e-9);
    EXPECT_NEAR(now * 86400, std::round(now * 86400), 1e-3);  // whole seconds
    // Timer must be seconds since midnight, a double in [0, 86400).
    Outcome timer = lib.call(builtin_timer, 122, {});
    ASSERT_EQ(timer.result.vt, VT_R8);
    EXPECT_GE(timer.result.dblVal, 0.0);
    EXPECT_LT(timer.result.dblVal, 86400.0);
    // Timer is read after the second Now and may keep a fraction, so two seconds of slack cover a
    // tick in between.
    EXPECT_NEAR(timer.result.dblVal, t.result.date * 86400, 2.0);
    return;
  }
  FAIL() << "the clock never held still";
}

// Each listed DISPID goes to builtin_not_implemented with the same three arguments; every call
// must fail with E_NOTIMPL, leave the result empty and print a line whose start names the row's
// tag and whose end is fixed, while the line number between them is not checked.
TEST(BuiltinDates, NameOnlyFunctionsPrintTheirLineAndFail) {
  struct Row {
    DISPID id;
    const char* tag;
  } rows[] = {{124, "vbDateDiff"},       {125, "vbDatePart"},       {126, "vbDateSerial"},
              {127, "vbDateValue"},      {128, "vbTimeSerial"},     {129, "vbTimeValue"},
              {130, "vbFormatCurrency"}, {131, "vbFormatDateTime"}, {133, "vbFormatPercent"}};
  Library lib;
  for (const Row& r : rows) {
    Outcome out = lib.call(builtin_not_implemented, r.id, {text(L"d"), date(1), date(2)});
    EXPECT_EQ(out.hr, E_NOTIMPL);
    EXPECT_EQ(out.result.vt, VT_EMPTY);
    std::string prefix = std::string("###") + r.tag + ": Implement here 'quonce.cpp' line ";
    // rfind from position 0 can only match at the very start, so this is a starts-with check.
    EXPECT_EQ(out.printed.rfind(prefix, 0), 0u) << out.printed;
    EXPECT_EQ(out.printed.substr(out.printed.size() - 5), ". ()\n") << out.printed;
  }
}

}  // namespace
