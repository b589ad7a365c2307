// SYSTEMTIME conversions, the local clock, and DECIMAL to double.
#include <sys/time.h>

#include <ctime>

#include "kel.h"

extern "C" {

// Returns 1 whether or not the pointers are null; with either one null nothing is written. The
// caller's wDayOfWeek is never read, since only the date and time-of-day fields are copied.
int SystemTimeToVariantTime(const SYSTEMTIME* st, double* out) {
  if (!st || !out) return 1;
  // Milliseconds do not count; the fields are not validated.
  struct tm t = {};
  // struct tm counts years from 1900 and months from 0, so wMonth 1 becomes tm_mon 0.
  t.tm_year = st->wYear - 1900;
  t.tm_mon = st->wMonth - 1;
  t.tm_mday = st->wDay;
  t.tm_hour = st->wHour;
  t.tm_min = st->wMinute;
  t.tm_sec = st->wSecond;
  *out = tm_double(t);
  return 1;
}

int VariantTimeToSystemTime(double date, SYSTEMTIME* out) {
  if (!out) return 1;
  struct tm t = {};
  double_tm(&t, date);
  out->wYear = static_cast<WORD>(t.tm_year + 1900);
  out->wMonth = static_cast<WORD>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  out->wDay = static_cast<WORD>(t.tm_mday);
  out->wHour = static_cast<WORD>(t.tm_hour);
  out->wMinute = static_cast<WORD>(t.tm_min);
  out->wSecond = static_cast<WORD>(t.tm_sec);
  // struct tm has no field below the second, so no fraction can come back through `t`, and
  // milliseconds are always 0.
  out->wMilliseconds = 0;
  return 1;
}

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  // localtime_r fills a caller-owned struct, so concurrent callers do not share a result. It
  // applies the local time zone.
  localtime_r(&now.tv_sec, &local);
  out->wYear = static_cast<WORD>(local.tm_year + 1900);
  out->wMonth = static_cast<WORD>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  out->wDay = static_cast<WORD>(local.tm_mday);
  out->wHour = static_cast<WORD>(local.tm_hour);
  out->wMinute = static_cast<WORD>(local.tm_min);
  out->wSecond = static_cast<WORD>(local.tm_sec);
  // Integer division truncates, so 999999 microseconds give 999 milliseconds, not 1000.
  out->wMilliseconds = static_cast<WORD>(now.tv_usec / 1000);
}

HRESULT VarR8FromDec(const DECIMAL* dec, double* out) {
  if (!dec || !out) return E_INVALIDARG;
  // Formed and scaled in extended precision (64-bit significand), rounded to
  // double once at the end.
  long double value = static_cast<long double>(dec->Hi32) * 18446744073709551616.0L +
                      static_cast<long double>(dec->Lo64);
  // The 96-bit integer is Hi32 times 2^64 plus Lo64. Hi32 1, Lo64 0 and scale 2 give 2^64 / 100.
  // Scale 0 leaves the integer as it is.
  for (unsigned i = 0; i < dec->scale; ++i) value /= 10.0L;
  if (dec->sign & DECIMAL_NEG) value = -value;
  *out = static_cast<double>(value);
  return S_OK;
}

}  // extern "C"
