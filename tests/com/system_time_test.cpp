#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "kel.h"

namespace {

SYSTEMTIME system_time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

TEST(SystemTime, KnownDates) {
  struct Case {
    SYSTEMTIME st;
    double date;
  };
  const Case cases[] = {
      {system_time(1899, 12, 30), 0.0},
      {system_time(2023, 3, 15, 6), 45000.25},
      {system_time(1900, 3, 1), 61.0},
      {system_time(1899, 12, 29, 6), -0.75},
      {system_time(2024, 2, 31), 45353.0},                 // folds into 2024-03-02
      {system_time(2023, 3, 15, 6, 0, 0, 999), 45000.25},  // milliseconds do not count
  };
  for (const Case& c : cases) {
    double date = -1;
    EXPECT_EQ(SystemTimeToVariantTime(&c.st, &date), 1);
    EXPECT_EQ(date, c.date) << c.st.wYear << "-" << c.st.wMonth << "-" << c.st.wDay;
  }
}

TEST(SystemTime, BreaksDownToTheSecondOnTheSameDay) {
  SYSTEMTIME st;
  std::memset(&st, 0xFF, sizeof st);
  EXPECT_EQ(VariantTimeToSystemTime(45000.999996, &st), 1);
  EXPECT_EQ(st.wYear, 2023);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 59);
  EXPECT_EQ(st.wSecond, 59);
  EXPECT_EQ(st.wMilliseconds, 0);

  EXPECT_EQ(VariantTimeToSystemTime(-0.75, &st), 1);
  EXPECT_EQ(st.wYear, 1899);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 6);
  EXPECT_EQ(st.wDayOfWeek, 5);  // a Friday
}

// Every day from year 1 to 9999, on both sides of day 0: breaking a date down
// and building it again gives the same date, days follow each other in the
// calendar, and weekdays cycle.
TEST(SystemTime, RoundTripOverEveryDay) {
  SYSTEMTIME previous{};
  bool have_previous = false;
  for (long day = -693593; day <= 2958465; ++day) {
    // A time of day that changes from day to day, on a whole second.
    const long second = (day * 7919L % 86400 + 86400) % 86400;
    const double date = static_cast<double>(day) + static_cast<double>(second) / 86400.0;
    SYSTEMTIME st;
    ASSERT_EQ(VariantTimeToSystemTime(date, &st), 1);
    double back = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&st, &back), 1);
    ASSERT_NEAR(back, date, 0.5 / 86400) << "day " << day;
    ASSERT_EQ(std::floor(back), day) << "day " << day;
    ASSERT_EQ(st.wHour * 3600 + st.wMinute * 60 + st.wSecond, second) << "day " << day;
    ASSERT_EQ(st.wDayOfWeek, ((day % 7) + 7 + 6) % 7) << "day " << day;  // day 0 is a Saturday
    if (have_previous) {
      bool next_in_month = st.wYear == previous.wYear && st.wMonth == previous.wMonth &&
                           st.wDay == previous.wDay + 1;
      bool first_of_next_month = st.wDay == 1 &&
                                 ((st.wYear == previous.wYear && st.wMonth == previous.wMonth + 1) ||
                                  (st.wYear == previous.wYear + 1 && st.wMonth == 1 && previous.wMonth == 12));
      ASSERT_TRUE(next_in_month || first_of_next_month) << "day " << day;
    }
    previous = st;
    have_previous = true;
  }
  EXPECT_EQ(previous.wYear, 9999);
  EXPECT_EQ(previous.wMonth, 12);
  EXPECT_EQ(previous.wDay, 31);
}

// time() reads the coarse clock, which can lag the precise clock by a tick
// across a second boundary; both bounds are read from the precise clock.
static time_t precise_now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

TEST(SystemTime, LocalTimeIsTheClockNow) {
  time_t before = precise_now();
  SYSTEMTIME st;
  GetLocalTime(&st);
  time_t after = precise_now();
  struct tm t = {};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_isdst = -1;
  time_t read = mktime(&t);
  EXPECT_LE(before, read);
  EXPECT_LE(read, after);
  EXPECT_EQ(st.wDayOfWeek, t.tm_wday);
  EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(DecimalToDouble, ScalesSignsAndUsesTheWholeMantissa) {
  struct Case {
    uint32_t hi;
    uint64_t lo;
    uint8_t scale;
    uint8_t sign;
    double expected;
  };
  const Case cases[] = {
      {0, 12345, 2, DECIMAL_NEG, -123.45},
      {0, 12345, 2, 0, 123.45},
      {0, 1, 28, 0, 1e-28},
      {0xFFFFFFFFu, ~0ULL, 0, 0, 79228162514264337593543950335.0},
      {1, 0, 0, 0, 18446744073709551616.0},
      {0, 7, 0, 0x7F, 7.0},  // only the top bit of the sign byte counts
  };
  for (const Case& c : cases) {
    DECIMAL dec{};
    dec.Hi32 = c.hi;
    dec.Lo64 = c.lo;
    dec.scale = c.scale;
    dec.sign = c.sign;
    double out = 0;
    ASSERT_EQ(VarR8FromDec(&dec, &out), S_OK);
    EXPECT_EQ(out, c.expected);
  }
  double out;
  EXPECT_EQ(VarR8FromDec(nullptr, &out), E_INVALIDARG);
}

}  // namespace
