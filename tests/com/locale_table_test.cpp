// Every locale the system builds, written and read through the layer's own
// functions under the thread's locale: one row of expected texts per
// locale, so that a new locale is a new row here.
#include <gtest/gtest.h>

#include <string>

#include "kel.h"
#include "test_objects.h"

namespace {

// Expected texts for one locale, each made from a fixed input, so WritesItsForms and
// ReadsWhatItWrites can compare the whole row under that locale.
struct LocaleTexts {
  const char* name;
  LCID lcid;
  const wchar_t* general_date;  // 2024-03-15 14:05:09
  const wchar_t* long_date;
  const wchar_t* long_time;
  const wchar_t* number;    // FormatNumber(1234567.5, 2)
  const wchar_t* currency;  // FormatCurrency(1234.5)
  const wchar_t* negative;  // FormatCurrency(-1234.5)
  const wchar_t* percent;   // FormatPercent(0.256, 1)
  const wchar_t* month;     // MonthName(3), MonthName(12, True)
  const wchar_t* month_short;
  const wchar_t* weekday;      // WeekdayName(6) counted from Sunday
  const wchar_t* number_text;  // a text that reads as 1234.5
  const wchar_t* date_text;    // a text that reads as 2024-03-15
  // This is compared with the first day that GetLocaleWeekRules reports for the thread's locale.
  int first_day;               // 1 Sunday, 2 Monday
};

// clang-format off
const LocaleTexts kLocales[] = {
    {"server_2048", 2048, L"2024/03/15 14:05:09", L"Friday, March 15, 2024", L"14:05:09", L"1234567.50",
     L"$1234.50", L"-$1234.50", L"25.6%", L"March", L"Dec", L"Friday", L"1234.5", L"2024-03-15", 1},
    {"en_US_1033", 1033, L"3/15/2024 2:05:09 PM", L"Friday, March 15, 2024", L"2:05:09 PM", L"1,234,567.50",
     L"$1,234.50", L"($1,234.50)", L"25.6%", L"March", L"Dec", L"Friday", L"1,234.5", L"3/15/2024", 1},
    {"en_GB_2057", 2057, L"15/03/2024 14:05:09", L"15 March 2024", L"14:05:09", L"1,234,567.50",
     L"\u00a31,234.50", L"-\u00a31,234.50", L"25.6%", L"March", L"Dec", L"Friday", L"1,234.5", L"15/03/2024", 2},
    {"de_DE_1031", 1031, L"15.03.2024 14:05:09", L"Freitag, 15. M\u00e4rz 2024", L"14:05:09", L"1.234.567,50",
     L"1.234,50 \u20ac", L"-1.234,50 \u20ac", L"25,6%", L"M\u00e4rz", L"Dez", L"Freitag", L"1.234,5", L"15.03.2024", 2},
    {"fr_FR_1036", 1036, L"15/03/2024 14:05:09", L"vendredi 15 mars 2024", L"14:05:09", L"1\u00a0234\u00a0567,50",
     L"1\u00a0234,50\u00a0\u20ac", L"-1\u00a0234,50\u00a0\u20ac", L"25,6%", L"mars", L"d\u00e9c.", L"vendredi",
     L"1\u00a0234,5", L"15/03/2024", 2},
    {"it_IT_1040", 1040, L"15/03/2024 14:05:09", L"venerd\u00ec 15 marzo 2024", L"14:05:09", L"1.234.567,50",
     L"\u20ac 1.234,50", L"-\u20ac 1.234,50", L"25,6%", L"marzo", L"dic", L"venerd\u00ec", L"1.234,5", L"15/03/2024",
     2},
    {"nl_NL_1043", 1043, L"15-3-2024 14:05:09", L"vrijdag 15 maart 2024", L"14:05:09", L"1.234.567,50",
     L"\u20ac 1.234,50", L"\u20ac -1.234,50", L"25,6%", L"maart", L"dec", L"vrijdag", L"1.234,5", L"15-3-2024", 2},
    {"pt_BR_1046", 1046, L"15/03/2024 14:05:09", L"sexta-feira, 15 de mar\u00e7o de 2024", L"14:05:09",
     L"1.234.567,50", L"R$ 1.234,50", L"-R$ 1.234,50", L"25,6%", L"mar\u00e7o", L"dez", L"sexta-feira", L"1.234,5",
     L"15/03/2024", 1},
    {"es_ES_3082", 3082, L"15/03/2024 14:05:09", L"viernes, 15 de marzo de 2024", L"14:05:09", L"1.234.567,50",
     L"1.234,50 \u20ac", L"-1.234,50 \u20ac", L"25,6%", L"marzo", L"dic", L"viernes", L"1.234,5", L"15/03/2024", 2},
    {"es_ES_traditional_1034", 1034, L"15/03/2024 14:05:09", L"viernes, 15 de marzo de 2024", L"14:05:09",
     L"1.234.567,50", L"1.234,50 \u20ac", L"-1.234,50 \u20ac", L"25,6%", L"marzo", L"dic", L"viernes", L"1.234,5",
     L"15/03/2024", 2},
};
// clang-format on

constexpr double kMarch15At140509 = 45366.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;

// Takes ownership of `text` and frees it. Copying by SysStringLen keeps embedded nulls, and a null
// result becomes "(null)" so the comparison fails visibly instead of crashing.
std::wstring taken(BSTR text) {
  std::wstring out = text ? std::wstring(text, SysStringLen(text)) : L"(null)";
  SysFreeString(text);
  return out;
}

VARIANT date_value(double when) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = when;
  return v;
}

// A failed format yields "(failed)", which no row expects, so the failure shows up in the
// comparison output.
std::wstring date_form(double when, int form) {
  VARIANT v = date_value(when);
  BSTR out = nullptr;
  if (FAILED(VarFormatDateTime(&v, form, 0, &out))) return L"(failed)";
  return taken(out);
}

using Formatter = HRESULT (*)(VARIANT*, int, int, int, int, ULONG, BSTR*);
// The three int options between digits and flags get -2 in every call. Currency is asked with -1
// digits, and its rows expect two decimals.
std::wstring number_form(Formatter format, double value, int digits) {
  VARIANT v = make_r8(value);
  BSTR out = nullptr;
  if (FAILED(format(&v, digits, -2, -2, -2, 0, &out))) return L"(failed)";
  return taken(out);
}

class EveryLocale : public testing::TestWithParam<LocaleTexts> {};

TEST_P(EveryLocale, WritesItsForms) {
  const LocaleTexts& row = GetParam();
  // Sets the row's locale on this thread. The assert then confirms it took before any text is
  // compared.
  kel::ThreadLocaleScope locale(row.lcid);
  ASSERT_EQ(GetThreadLocale(), row.lcid);
  EXPECT_EQ(date_form(kMarch15At140509, kel::kGeneralDate), row.general_date);
  EXPECT_EQ(date_form(kMarch15At140509, kel::kLongDate), row.long_date);
  EXPECT_EQ(date_form(kMarch15At140509, kel::kLongTime), row.long_time);
  // The short time has no row field because every locale expects the same "14:05".
  EXPECT_EQ(date_form(kMarch15At140509, kel::kShortTime), L"14:05");
  EXPECT_EQ(number_form(VarFormatNumber, 1234567.5, 2), row.number);
  EXPECT_EQ(number_form(VarFormatCurrency, 1234.5, -1), row.currency);
  EXPECT_EQ(number_form(VarFormatCurrency, -1234.5, -1), row.negative);
  EXPECT_EQ(number_form(VarFormatPercent, 0.256, 1), row.percent);
  BSTR name = nullptr;
  ASSERT_EQ(VarMonthName(3, 0, 0, &name), S_OK);
  EXPECT_EQ(taken(name), row.month);
  ASSERT_EQ(VarMonthName(12, 1, 0, &name), S_OK);
  EXPECT_EQ(taken(name), row.month_short);
  // Weekday 6, counted from Sunday because the first-day argument is 1, is Friday, and the row
  // gives its name in that locale.
  ASSERT_EQ(VarWeekdayName(6, 0, 1, 0, &name), S_OK);
  EXPECT_EQ(taken(name), row.weekday);
  int first_day = 0, first_week = 0;
  // A nonzero return is success. With 0 as the locale, the first day must match the locale set
  // above.
  ASSERT_NE(GetLocaleWeekRules(0, &first_day, &first_week), 0);
  EXPECT_EQ(first_day, row.first_day);
}

// What a locale writes it reads back: its number with groups, its numeric
// date, and the text the layer makes of a number and a date.
TEST_P(EveryLocale, ReadsWhatItWrites) {
  const LocaleTexts& row = GetParam();
  kel::ThreadLocaleScope locale(row.lcid);
  VARIANT text = make_bstr(row.number_text);
  VARIANT number;
  VariantInit(&number);
  // The row's number text uses that locale's group and decimal symbols, so reading it as a double
  // checks both at once, for example "1.234,5" under 1031 reading as 1234.5.
  ASSERT_EQ(VariantChangeType(&number, &text, 0, VT_R8), S_OK);
  EXPECT_EQ(number.dblVal, 1234.5);
  VariantClear(&text);

  double date = 0;
  ASSERT_EQ(VarDateFromStr(row.date_text, 0, 0, &date), S_OK);
  // The date text has no time part, so the serial is the whole day 45366.
  EXPECT_EQ(date, 45366.0);

  VARIANT when = date_value(kMarch15At140509);
  VARIANT written;
  VariantInit(&written);
  // A date converted to text takes the locale's general date form, the same text WritesItsForms
  // expects from VarFormatDateTime.
  ASSERT_EQ(VariantChangeType(&written, &when, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::wstring(written.bstrVal), row.general_date);
  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(VariantChangeType(&back, &written, 0, VT_DATE), S_OK);
  // The time of day is 50709/86400 of a day and is not exact in binary, so the round trip is
  // checked to 1e-9 of a day.
  EXPECT_NEAR(back.date, kMarch15At140509, 1e-9);
  VariantClear(&written);
}

// Each row's name becomes the test's name, so names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Locales, EveryLocale, testing::ValuesIn(kLocales),
                         [](const testing::TestParamInfo<LocaleTexts>& row) { return std::string(row.param.name); });

// Outside the table nothing changes: the thread keeps its locale, and the
// server's own forms hold where no locale was set.
TEST(Locales, AnLcidOutsideTheTableIsRefused) {
  // 0, two ids not in the table, and 1033's id with a bit above the 16-bit language part set are
  // all refused.
  const LCID refused[] = {0, 9999, 1049, 0x0409 | 0x10000};
  for (LCID lcid : refused) {
    EXPECT_EQ(IsValidLocale(lcid, 0), 0) << lcid;
  }
  kel::ThreadLocaleScope de(1031);
  for (LCID lcid : refused) {
    // A refused id must leave the thread's German locale in place, not reset it.
    EXPECT_EQ(SetThreadLocale(lcid), 0) << lcid;
    EXPECT_EQ(GetThreadLocale(), 1031u) << lcid;
  }
}

// A locale whose group symbol is "." reads "1.234" as a whole number; where
// "." is the decimal symbol or stands nowhere it stays the point.
TEST(Locales, TheDotReadsAsTheLocaleSays) {
  struct Row {
    const char* name;
    LCID lcid;
    const wchar_t* text;
    double value;
  } rows[] = {
      {"german_group", 1031, L"1.234", 1234.0},
      {"german_decimal", 1031, L"1,5", 1.5},
      {"french_point_is_no_group", 1036, L"1.5", 1.5},
      {"english_group", 1033, L"1,234.5", 1234.5},
      {"server_point", 2048, L"1.5", 1.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row sets its own locale inside the loop body, so rows do not inherit one another's.
    kel::ThreadLocaleScope locale(row.lcid);
    VARIANT text = make_bstr(row.text);
    VARIANT number;
    VariantInit(&number);
    ASSERT_EQ(VariantChangeType(&number, &text, 0, VT_R8), S_OK);
    EXPECT_EQ(number.dblVal, row.value);
    VariantClear(&text);
  }
  kel::ThreadLocaleScope server(2048);
  VARIANT comma = make_bstr(L"1,5");
  VARIANT number;
  VariantInit(&number);
  // Under 2048 the comma is neither group nor decimal symbol, so "1,5" does not convert at all.
  EXPECT_TRUE(FAILED(VariantChangeType(&number, &comma, 0, VT_R8)));
  VariantClear(&comma);
}

}  // namespace
