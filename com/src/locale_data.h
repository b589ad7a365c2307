// One locale's forms, as the table of locale_table.cpp holds them, and the
// calling thread's locale. Dates and times are written from pictures in the
// usual notation: d dd ddd dddd (day, two digits, abbreviated and full name),
// M MM MMM MMMM (month), yy yyyy (year), h hh (12-hour), H HH (24-hour), mm,
// ss, tt (the AM/PM designator) and 'quoted' literal text; any other
// character stands for itself.
#pragma once

#include "kel.h"

namespace kel {

// Month and day names in one language.
struct LocaleNames {
  const wchar_t* months[12];  // January first
  const wchar_t* month_abbreviations[12];
  const wchar_t* days[7];  // Sunday first
  const wchar_t* day_abbreviations[7];
};

struct LocaleRow {
  LCID lcid;
  const char* tag;            // BCP 47 name, for messages and tests
  const wchar_t* short_date;  // also how a numeric date text is read
  const wchar_t* long_date;   //
  const wchar_t* long_time;   // the general date is short date, blank, long time
  const wchar_t* am;          // designators of a 12-hour long time ("" for none)
  const wchar_t* pm;          //
  wchar_t decimal;            // decimal symbol
  wchar_t group;              // group symbol between thousands; 0: never grouped
  const wchar_t* currency;    // currency symbol
  const wchar_t* positive;    // amount pictures: '$' the symbol, 'n' the number,
  const wchar_t* negative;    //   anything else as it stands
  int first_day;              // first day of the week, 1 Sunday .. 7 Saturday
  int first_week;             // 1 week of January 1, 2 first four-day week, 3 first full week
  const LocaleNames* names;   // in the locale's language
};

// The server's own locale: the forms the system writes when no locale is set.
const LocaleRow& server_locale() noexcept;
// The row of `lcid`, or null when the table has none.
const LocaleRow* find_locale(LCID lcid) noexcept;

namespace detail {
// The thread's row; null stands for the server's own.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local const LocaleRow* t_locale;
}  // namespace detail

// The calling thread's locale. Null for the server's own, which every
// conversion tests for first: it keeps today's forms at no extra cost.
inline const LocaleRow* thread_locale_or_null() noexcept { return detail::t_locale; }
inline const LocaleRow& thread_locale() noexcept {
  const LocaleRow* row = detail::t_locale;
  return row ? *row : server_locale();
}

// The row an LCID argument names: 0 and LOCALE_USER_DEFAULT the thread's,
// another LCID its own row; null when the table has none.
const LocaleRow* locale_for(LCID lcid) noexcept;

}  // namespace kel
