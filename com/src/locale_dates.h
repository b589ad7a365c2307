// Dates and times in a locale's forms (locale_dates.cpp).
#pragma once

#include <cstddef>

#include "com/src/date_core.h"
#include "com/src/locale_data.h"

namespace kel {

// Room for any date text of the table's pictures, with its terminator.
constexpr size_t kDateTextMax = 128;

// `c` written by `picture` (the notation of locale_data.h) in the locale's
// names, into `out` (`room` characters with the terminator); the length.
size_t write_date_picture(const wchar_t* picture, const CivilTime& c, const LocaleRow& locale, wchar_t* out,
                          size_t room);
// The general date: the long time alone for a value in [0, 1), the short
// date alone at midnight, else the short date, a blank and the long time.
size_t write_general_date(double date, const LocaleRow& locale, wchar_t* out, size_t room);
// The locale's numeric date, with or without a time, or a time alone (with
// an optional AM or PM), read whole or not at all.
bool read_local_date(const wchar_t* text, const LocaleRow& locale, double* out);

}  // namespace kel
