/*
 * Tests the date core in three layers: tm_double and double_tm convert between a struct tm and a
 * day number (whole days since 1899-12-30, with the time of day as the fraction), VarDateFromStr
 * reads date text into such a number, and VariantChangeType does the same for a BSTR held in a
 * VARIANT. The helpers build a tm from calendar values and turn a day number back into comparable
 * text through double_tm. ZoneGuard sets TZ for a single test, so the offsets in zoned texts are
 * turned into a known local time.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "kel.h"

namespace {

// Takes the calendar year and a 1-based month and stores tm's offsets (year - 1900, month - 1).
// The memset zeroes every field not set here, so tm_wday, tm_yday and tm_isdst are 0 rather than
// stack contents.
struct tm make_tm(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

struct Fields {
  int year, month, day, hour, minute, second;
};

// The non-zero fill means that a field double_tm fails to write shows up as a wrong value instead
// of a chance zero. The check confirms that double_tm returns the pointer it was given. The year
// and month are then turned back into calendar form for show.
Fields fields_of(double date) {
  struct tm t;
  std::memset(&t, 0x5A, sizeof t);
  EXPECT_EQ(double_tm(&t, date), &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Every expected text in the tables is compared in this zero-padded form, so for example
// 2024-01-02 09:05:00 is distinct from 2024-1-2 9:5:0.
std::string show(const Fields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return buf;
}

// The time of day is added to the day number even before day 0. For example, 1899-12-29 06:00 is
// day -1 plus 6/24, which gives -0.75, not -1.25. The last row is day 2958465 plus 86399/86400,
// the fraction for 23:59:59.
TEST(DateDayNumbers, FromCalendarFields) {
  struct Case {
    struct tm t;
    double date;
  } cases[] = {
      {make_tm(1899, 12, 30), 0.0},
      {make_tm(2023, 3, 15, 6, 0, 0), 45000.25},
      {make_tm(1900, 3, 1), 61.0},
      {make_tm(1899, 12, 29, 6, 0, 0), -0.75},
      {make_tm(2024, 2, 29), 45351.0},   // leap day
      {make_tm(2024, 2, 31), 45353.0},   // folds into March 2
      {make_tm(2024, 0, 1), 45261.0},    // month 0 is December of the year before
      {make_tm(1600, 3, 1), -109511.0},  // first day of a 400-year era
      {make_tm(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400},
  };
  // On failure, the message shows the case's calendar date rather than its tm offsets.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(tm_double(c.t), c.date) << c.t.tm_year + 1900 << "-" << c.t.tm_mon + 1 << "-" << c.t.tm_mday;
  }
}

// The weekday counts from 6 on day 0 and steps by one per day, mod 7. For example, day 61 gives (6
// + 61) % 7 = 4, day 59 gives 65 % 7 = 2, and day -109511 gives 3. Day 59 is 1900-02-27 because
// day 60 is 02-28 and day 61 is 03-01, so no 1900-02-29 is counted.
TEST(DateDayNumbers, ToCalendarFields) {
  struct Case {
    double date;
    const char* text;
    int weekday;
  } cases[] = {
      {0.0, "1899-12-30 00:00:00", 6},
      {-0.75, "1899-12-29 06:00:00", 5},
      {-0.5, "1899-12-29 12:00:00", 5},
      {0.99999999, "1899-12-30 23:59:59", 6},  // rounding never reaches the next day
      {45000.999996, "2023-03-15 23:59:59", 3},
      {45000.25, "2023-03-15 06:00:00", 3},
      {61.0, "1900-03-01 00:00:00", 4},
      {59.0, "1900-02-27 00:00:00", 2},  // 1900 is not a leap year
      {45351.5, "2024-02-29 12:00:00", 4},
      {-109511.0, "1600-03-01 00:00:00", 3},
      {-109512.0, "1600-02-29 00:00:00", 2},  // 1600 is a leap year
      {2958465.0, "9999-12-31 00:00:00", 5},
      {-693899.0, "0000-03-01 00:00:00", 3},
  };
  // The fill makes the later checks prove that double_tm itself wrote -1 to tm_yday and tm_isdst
  // and null to tm_zone.
  for (const Case& c : cases) {
    struct tm t;
    std::memset(&t, 0x5A, sizeof t);
    double_tm(&t, c.date);
    // The text comes from a second conversion through fields_of. The weekday and the other fields
    // come from t.
    EXPECT_EQ(show(fields_of(c.date)), c.text) << c.date;
    EXPECT_EQ(t.tm_wday, c.weekday) << c.date;
    EXPECT_EQ(t.tm_yday, -1);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(t.tm_zone, nullptr);
  }
}

// Every day from 0000-03-01 to past 5000 AD (on both sides of day 0), at
// whole seconds, comes back unchanged through the calendar fields.
TEST(DateDayNumbers, RoundTripFromYearZero) {
  // A step of 37 samples about 51,000 days across both signs. Each day gets its own second of the
  // day from day * 7919 mod 86400. In C++ the % operator keeps the dividend's sign, so a negative
  // day gives a negative remainder, and the next line moves it into 0..86399. For example, day -1
  // gives -7919, which becomes 78481.
  for (long day = -693899; day <= 1200000; day += 37) {
    int second_of_day = static_cast<int>((day * 7919) % 86400);
    if (second_of_day < 0) second_of_day += 86400;
    // As with -0.75 above, the fraction is added to the day number even when the day is negative.
    double date = static_cast<double>(day) + second_of_day / 86400.0;
    struct tm t;
    double_tm(&t, date);
    double back = tm_double(t);
    // A tolerance of 1e-9 days is about 86 microseconds, far below the one-second spacing being
    // checked.
    ASSERT_NEAR(back, date, 1e-9) << "day " << day << " second " << second_of_day;
  }
}

// For NaN, the infinities and ±1e300, only the ranges of month, day, hour and weekday are held.
// For ±1e300 the year must also grow past a million in the matching direction.
TEST(DateDayNumbers, NonFiniteAndFarDatesStayInRange) {
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e300, -1e300};
  for (double d : odd) {
    struct tm t;
    double_tm(&t, d);
    EXPECT_GE(t.tm_mon, 0) << d;
    EXPECT_LE(t.tm_mon, 11) << d;
    EXPECT_GE(t.tm_mday, 1) << d;
    EXPECT_LE(t.tm_mday, 31) << d;
    EXPECT_GE(t.tm_hour, 0) << d;
    EXPECT_LE(t.tm_hour, 23) << d;
    EXPECT_GE(t.tm_wday, 0) << d;
    EXPECT_LE(t.tm_wday, 6) << d;
  }
  struct tm hi, lo;
  double_tm(&hi, 1e300);
  double_tm(&lo, -1e300);
  EXPECT_GT(hi.tm_year, 1000000);
  EXPECT_LT(lo.tm_year, -1000000);
}

// fields is null in every row that expects a failure.
struct DateTextCase {
  const wchar_t* text;
  HRESULT hr;
  const char* fields;  // expected breakdown when hr is S_OK
  const char* why;     // names the case
};

// Each character other than a letter or digit becomes '_', so "one-digit month and day" turns into
// one_digit_month_and_day. The cast to unsigned char keeps isalnum defined for bytes above 127.
std::string case_name(const char* why) {
  std::string name;
  for (const char* p = why; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

class DateText : public testing::TestWithParam<DateTextCase> {};

// The sentinel -12345 lets the failure branch show that a refused text leaves the output
// untouched.
TEST_P(DateText, Parses) {
  const DateTextCase& c = GetParam();
  double out = -12345.0;
  EXPECT_EQ(VarDateFromStr(c.text, 0, 0, &out), c.hr) << c.why;
  if (c.hr == S_OK) {
    EXPECT_EQ(show(fields_of(out)), c.fields);
  } else {
    EXPECT_EQ(out, -12345.0) << "output written on failure";
  }
}

// Every form the reader takes, whole, and the texts it refuses.
INSTANTIATE_TEST_SUITE_P(
    Table, DateText,
    testing::Values(
        DateTextCase{L"2024/01/02", S_OK, "2024-01-02 00:00:00", "slashes"},
        DateTextCase{L"2024-1-2", S_OK, "2024-01-02 00:00:00", "one-digit month and day"},
        DateTextCase{L"2024/01/02 10:20", S_OK, "2024-01-02 10:20:00", "blank then hours and minutes"},
        DateTextCase{L"2024/01/02 10:20:30", S_OK, "2024-01-02 10:20:30", "blank then seconds"},
        DateTextCase{L"2024-01-02 9:05", S_OK, "2024-01-02 09:05:00", "one-digit hour"},
        DateTextCase{L"2024-03-15T10:30", S_OK, "2024-03-15 10:30:00", "T then a time, as datetime-local sends it"},
        DateTextCase{L"2024-03-15T10:30:45", S_OK, "2024-03-15 10:30:45", "T then seconds"},
        DateTextCase{L"2024-03-16 10:30:00.123", S_OK, "2024-03-16 10:30:00", "a database timestamp's fraction"},
        DateTextCase{L"2024-03-16 10:30:00.6", S_OK, "2024-03-16 10:30:01",
                     "a fraction rounds to the nearest second"},
        DateTextCase{L"2024-03-16 10:30:00.4999", S_OK, "2024-03-16 10:30:00",
                     "a fraction below a half rounds down"},
        DateTextCase{L"2024-12-31T23:59:59.5", S_OK, "2025-01-01 00:00:00", "rounding carries into the next year"},
        DateTextCase{L"  2024-01-02  ", S_OK, "2024-01-02 00:00:00", "blanks on either side"},
        DateTextCase{L"\t2024-01-02 10:20\t", S_OK, "2024-01-02 10:20:00", "tabs on either side"},
        DateTextCase{L"2024-02-29", S_OK, "2024-02-29 00:00:00", "a leap day"},
        DateTextCase{L"2000-02-29", S_OK, "2000-02-29 00:00:00", "a leap day of a fourth century"},
        DateTextCase{L"2024-04-30 23:59:59", S_OK, "2024-04-30 23:59:59", "the last second of a 30-day month"},
        DateTextCase{L"10:20:30", S_OK, "1899-12-30 10:20:30", "a time alone is on day 0"},
        DateTextCase{L" 7:05:09 ", S_OK, "1899-12-30 07:05:09", "a time alone with blanks and a one-digit hour"},
        DateTextCase{L"1/2/2003", E_INVALIDARG, nullptr, "month first"},
        DateTextCase{L"1/2/03", E_INVALIDARG, nullptr, "a two-digit year"},
        DateTextCase{L"03/15/2024", E_INVALIDARG, nullptr, "month first with a full year"},
        DateTextCase{L"15.03.2024", E_INVALIDARG, nullptr, "dots"},
        DateTextCase{L"2024-02-30", E_INVALIDARG, nullptr, "the 30th of February"},
        DateTextCase{L"2024/02/31", E_INVALIDARG, nullptr, "the 31st of February"},
        DateTextCase{L"2023-02-29", E_INVALIDARG, nullptr, "a leap day in a common year"},
        DateTextCase{L"1900-02-29", E_INVALIDARG, nullptr, "a leap day in a century year"},
        DateTextCase{L"2024/13/01", E_INVALIDARG, nullptr, "month 13"},
        DateTextCase{L"2024-00-10", E_INVALIDARG, nullptr, "month 0"},
        DateTextCase{L"2024-01-00", E_INVALIDARG, nullptr, "day 0"},
        DateTextCase{L"2024-04-31", E_INVALIDARG, nullptr, "the 31st of April"},
        DateTextCase{L"2024-03-10abc", E_INVALIDARG, nullptr, "trailing text"},
        DateTextCase{L"2024/01/02 trailing words", E_INVALIDARG, nullptr, "trailing words"},
        DateTextCase{L"2024-03-10 10:61", E_INVALIDARG, nullptr, "minute 61"},
        DateTextCase{L"2024-03-10 24:00", E_INVALIDARG, nullptr, "hour 24"},
        DateTextCase{L"2024-03-10 10:30:60", E_INVALIDARG, nullptr, "second 60"},
        DateTextCase{L"2024/01/02 10", E_INVALIDARG, nullptr, "an hour without minutes"},
        DateTextCase{L"2024-03-10 10:3", E_INVALIDARG, nullptr, "a one-digit minute"},
        DateTextCase{L"2024-03-10 10:30:5", E_INVALIDARG, nullptr, "a one-digit second"},
        DateTextCase{L"2024-03-10 10:30.5", E_INVALIDARG, nullptr, "a fraction without seconds"},
        DateTextCase{L"2024-03-10 10:30:00.", E_INVALIDARG, nullptr, "a point without digits"},
        DateTextCase{L"2024-03-10  10:30", E_INVALIDARG, nullptr, "two blanks before the time"},
        DateTextCase{L"2024-03-10t10:30", E_INVALIDARG, nullptr, "a lower-case t"},
        DateTextCase{L"2024-03-10T", E_INVALIDARG, nullptr, "T without a time"},
        DateTextCase{L"2024/03-10", E_INVALIDARG, nullptr, "mixed separators"},
        DateTextCase{L"24-03-10", E_INVALIDARG, nullptr, "a two-digit year first"},
        DateTextCase{L"20240-03-10", E_INVALIDARG, nullptr, "a five-digit year"},
        DateTextCase{L"2024-003-10", E_INVALIDARG, nullptr, "a three-digit month"},
        DateTextCase{L"2024-03-10Z", E_INVALIDARG, nullptr, "a zone without a time"},
        DateTextCase{L"2024-03-10 10:30+1", E_INVALIDARG, nullptr, "a one-digit zone hour"},
        DateTextCase{L"2024-03-10 10:30+01:0", E_INVALIDARG, nullptr, "a one-digit zone minute"},
        DateTextCase{L"2024-03-10 10:30+013", E_INVALIDARG, nullptr, "a three-digit zone"},
        DateTextCase{L"2024-03-10 10:30+24", E_INVALIDARG, nullptr, "zone hour 24"},
        DateTextCase{L"2024-03-10 10:30 +01", E_INVALIDARG, nullptr, "a blank before the zone"},
        DateTextCase{L"2024-03-10T10:30:00Zabc", E_INVALIDARG, nullptr, "text after the zone"},
        DateTextCase{L"10:20", E_INVALIDARG, nullptr, "a time alone without seconds"},
        DateTextCase{L"10:20:30.5", E_INVALIDARG, nullptr, "a time alone with a fraction"},
        DateTextCase{L"10:20:30Z", E_INVALIDARG, nullptr, "a time alone with a zone"},
        DateTextCase{L"January 2", E_INVALIDARG, nullptr, "a month name"},
        DateTextCase{L"", E_INVALIDARG, nullptr, "the empty text"},
        DateTextCase{L"   ", E_INVALIDARG, nullptr, "blanks only"},
        DateTextCase{L"\u00e9t\u00e9 2024", E_INVALIDARG, nullptr, "letters"}),
    [](const testing::TestParamInfo<DateTextCase>& row) { return case_name(row.param.why); });

// A time alone keeps day 0 as its whole part. For example, 10:20:30 is 37230 seconds, so the
// result is 37230 / 86400, about 0.4309.
TEST(DateText, TimeAloneIsTheFractionOfDayZero) {
  double out = 0;
  ASSERT_EQ(VarDateFromStr(L"10:20:30", 0, 0, &out), S_OK);
  EXPECT_DOUBLE_EQ(out, (10 * 3600 + 20 * 60 + 30) / 86400.0);
}

// With a null text, the output keeps its 7. With a null output pointer, the call is refused before
// anything is written.
TEST(DateText, NullArgumentsAndLongTexts) {
  double out = 7;
  EXPECT_EQ(VarDateFromStr(nullptr, 0, 0, &out), E_INVALIDARG);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(VarDateFromStr(L"2024/01/02", 0, 0, nullptr), E_INVALIDARG);
  // Long runs of blanks are read to their end: around a date they are fine,
  // between a date and its time they are text that does not belong there.
  std::wstring padded = std::wstring(5000, L' ') + L"2024/05/06" + std::wstring(5000, L' ');
  ASSERT_EQ(VarDateFromStr(padded.c_str(), 0, 0, &out), S_OK);
  EXPECT_EQ(show(fields_of(out)), "2024-05-06 00:00:00");
  std::wstring spread = L"2024/05/06" + std::wstring(5000, L' ') + L"11:12:13";
  out = 7;
  EXPECT_EQ(VarDateFromStr(spread.c_str(), 0, 0, &out), E_INVALIDARG);
  EXPECT_EQ(out, 7);
}

// Sets the process's time zone for one test and puts the old one back.
class ZoneGuard {
public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // be overwritten when TZ changes. tzset makes the C library read the new TZ.
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // The destructor either puts the old TZ back or removes TZ if none was set, then calls tzset
  // again so later tests see the process's zone.
  ~ZoneGuard() {
    if (m_had) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

private:
  bool m_had = false;
  std::string m_old;
};

// Each offset is first removed to reach UTC, then the zone's two hours are added. For example,
// 10:30-0130 is 12:00 UTC, which is 14:00 local. The last row rounds 23:59:59.7Z to 2025-01-01
// 00:00:00 UTC and then gives 02:00 local.
TEST(DateText, ZonedTimesBecomeLocalTime) {
  ZoneGuard zone("XST-2");  // two hours east of UTC, no daylight saving
  struct Case {
    const wchar_t* text;
    const char* local;
  } cases[] = {
      {L"2024-03-16T10:30:00Z", "2024-03-16 12:30:00"},
      {L"2024-03-16T10:30:00+02:00", "2024-03-16 10:30:00"},
      {L"2024-03-16 10:30:00.123+01", "2024-03-16 11:30:00"},  // a PostgreSQL timestamptz
      {L"2024-03-16T10:30-0130", "2024-03-16 14:00:00"},
      {L"2024-03-16T23:30:00-01:00", "2024-03-17 02:30:00"},  // across midnight
      {L"2024-03-01T00:30:00+05:00", "2024-02-29 21:30:00"},  // back into a leap day
      {L" 2024-12-31T23:59:59.7Z ", "2025-01-01 02:00:00"},
  };
  for (const Case& c : cases) {
    double out = 0;
    ASSERT_EQ(VarDateFromStr(c.text, 0, 0, &out), S_OK) << c.local;
    EXPECT_EQ(show(fields_of(out)), c.local);
  }
}

}  // namespace

namespace {

// SysAllocStringLen copies all 14 characters, so the NUL and "abc" sit inside the BSTR's length.
// The VARIANT order is destination first, then source.
TEST(DateText, ConvertedTextIsReadToItsLength) {
  // A NUL inside a text ends what the reader sees; the conversion refuses
  // such a text instead of reading a date from its first part.
  const wchar_t with_nul[] = L"2024-03-10\0abc";
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(with_nul, 14);
  VARIANT date;
  VariantInit(&date);
  EXPECT_EQ(VariantChangeType(&date, &text, 0, VT_DATE), E_INVALIDARG);
  SysFreeString(text.bstrVal);
  text.bstrVal = SysAllocString(L"2024-03-10T08:09");
  ASSERT_EQ(VariantChangeType(&date, &text, 0, VT_DATE), S_OK);
  EXPECT_EQ(date.vt, VT_DATE);
  EXPECT_EQ(show(fields_of(date.date)), "2024-03-10 08:09:00");
  // Clearing text frees the second BSTR. The first was freed by hand before it was replaced, and
  // date holds only a VT_DATE.
  VariantClear(&text);
}

}  // namespace
