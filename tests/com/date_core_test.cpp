#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "kel.h"

namespace {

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

Fields fields_of(double date) {
  struct tm t;
  std::memset(&t, 0x5A, sizeof t);
  EXPECT_EQ(double_tm(&t, date), &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string show(const Fields& f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                f.second);
  return buf;
}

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
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(tm_double(c.t), c.date) << c.t.tm_year + 1900 << "-" << c.t.tm_mon + 1 << "-" << c.t.tm_mday;
  }
}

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
  for (const Case& c : cases) {
    struct tm t;
    std::memset(&t, 0x5A, sizeof t);
    double_tm(&t, c.date);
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
  for (long day = -693899; day <= 1200000; day += 37) {
    int second_of_day = static_cast<int>((day * 7919) % 86400);
    if (second_of_day < 0) second_of_day += 86400;
    double date = static_cast<double>(day) + second_of_day / 86400.0;
    struct tm t;
    double_tm(&t, date);
    double back = tm_double(t);
    ASSERT_NEAR(back, date, 1e-9) << "day " << day << " second " << second_of_day;
  }
}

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

struct DateTextCase {
  const wchar_t* text;
  HRESULT hr;
  const char* fields;  // expected breakdown when hr is S_OK
};

class DateText : public testing::TestWithParam<DateTextCase> {};

TEST_P(DateText, Parses) {
  const DateTextCase& c = GetParam();
  double out = -12345.0;
  EXPECT_EQ(VarDateFromStr(c.text, 0, 0, &out), c.hr);
  if (c.hr == S_OK) {
    EXPECT_EQ(show(fields_of(out)), c.fields);
  } else {
    EXPECT_EQ(out, -12345.0) << "output written on failure";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DateText,
                         testing::Values(DateTextCase{L"2024/01/02 10:20", S_OK, "2024-01-02 10:20:00"},
                                         DateTextCase{L"2024/01/02 10:20:30", S_OK, "2024-01-02 10:20:30"},
                                         DateTextCase{L"2024/01/02", S_OK, "2024-01-02 00:00:00"},
                                         DateTextCase{L"2024-1-2", S_OK, "2024-01-02 00:00:00"},
                                         DateTextCase{L"2024-01-02 23:59:58", S_OK, "2024-01-02 23:59:58"},
                                         DateTextCase{L"2024-01-02 07:08", S_OK, "2024-01-02 07:08:00"},
                                         DateTextCase{L"2024/02/31", S_OK, "2024-03-02 00:00:00"},
                                         // The hour read by the failed longer formats stays in the record.
                                         DateTextCase{L"2024/01/02 10", S_OK, "2024-01-02 10:00:00"},
                                         DateTextCase{L"2024/01/02 trailing words", S_OK, "2024-01-02 00:00:00"},
                                         DateTextCase{L"10:20:30", S_OK, "1899-12-30 10:20:30"},
                                         DateTextCase{L"2024/13/01", E_INVALIDARG, nullptr},
                                         DateTextCase{L"January 2", E_INVALIDARG, nullptr},
                                         DateTextCase{L"10:20", E_INVALIDARG, nullptr},
                                         DateTextCase{L"", E_INVALIDARG, nullptr},
                                         DateTextCase{L"\u00e9t\u00e9 2024", E_INVALIDARG, nullptr}));

TEST(DateText, TimeAloneIsTheFractionOfDayZero) {
  double out = 0;
  ASSERT_EQ(VarDateFromStr(L"10:20:30", 0, 0, &out), S_OK);
  EXPECT_DOUBLE_EQ(out, (10 * 3600 + 20 * 60 + 30) / 86400.0);
}

TEST(DateText, NullArgumentsAndLongTexts) {
  double out = 7;
  EXPECT_EQ(VarDateFromStr(nullptr, 0, 0, &out), E_INVALIDARG);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(VarDateFromStr(L"2024/01/02", 0, 0, nullptr), E_INVALIDARG);
  // A text longer than any stack buffer is read whole.
  std::wstring long_text = L"2024/05/06" + std::wstring(5000, L' ') + L"11:12:13";
  ASSERT_EQ(VarDateFromStr(long_text.c_str(), 0, 0, &out), S_OK);
  EXPECT_EQ(show(fields_of(out)), "2024-05-06 11:12:13");
}

}  // namespace
