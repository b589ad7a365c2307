// Locales: how dates, times, numbers and amounts are written and read under
// each locale the system builds. The forms come from one table in the layer
// (com/src/locale_table.cpp), never from the C library: the process stays in
// the "C" locale. Each thread follows its own locale: a page run sets its
// page's for the run, and a thread that set none (or set 2048) writes and
// reads the server's own forms, which KELDB, Plix, the stores and JSON keep.
//
// What follows the thread's locale: VariantChangeType between texts and
// numbers or dates, the operators that read or write texts (VarCat, VarAdd
// and the rest, comparisons that convert), VarDateFromStr with LCID 0 or
// LOCALE_USER_DEFAULT, VarFormatNumber and the format functions below.
#pragma once

#include "kel/types.h"

// The server's own forms (ISO dates, "." and no grouping): the default.
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;
// The thread's locale, where a function takes an LCID.
constexpr LCID LOCALE_USER_DEFAULT = 0x400;

extern "C" {

// Nonzero when `lcid` names a locale of the table (flags are not looked at).
KEL_API int IsValidLocale(LCID lcid, DWORD flags);
// Makes `lcid` the calling thread's locale: nonzero on success; 0, with the
// locale left as it was, for an LCID the table does not hold.
KEL_API int SetThreadLocale(LCID lcid);
KEL_API LCID GetThreadLocale(void);
// The week rules of a locale (0 or LOCALE_USER_DEFAULT: the thread's): its
// first day of the week (1 Sunday .. 7 Saturday) and its first week of the
// year (1 the week of January 1, 2 the first with four days, 3 the first
// full week). Nonzero on success.
KEL_API int GetLocaleWeekRules(LCID lcid, int* first_day, int* first_week);

// FormatCurrency and FormatPercent: VarFormatNumber's options (digits -1
// for the locale's two, the others -2 for the locale's choice, -1 yes, 0
// no), written with the thread's locale's currency form or a "%" after the
// number (the value times 100). `flags` are not looked at.
KEL_API HRESULT VarFormatCurrency(VARIANT* value, int digits, int leading_digit, int parentheses, int grouping,
                                  ULONG flags, BSTR* out);
KEL_API HRESULT VarFormatPercent(VARIANT* value, int digits, int leading_digit, int parentheses, int grouping,
                                 ULONG flags, BSTR* out);
// FormatDateTime: the value as a date in one of the named formats
// (kel::DateForm; the short time is "HH:mm" in every locale); E_INVALIDARG
// for another format.
KEL_API HRESULT VarFormatDateTime(VARIANT* value, int named_format, ULONG flags, BSTR* out);
// The name of month 1-12, or of weekday 1-7 counted from `first_day`
// (1 Sunday .. 7 Saturday, 0 the locale's first day), in the thread's
// locale's language; E_INVALIDARG out of range.
KEL_API HRESULT VarMonthName(int month, int abbreviate, ULONG flags, BSTR* out);
KEL_API HRESULT VarWeekdayName(int weekday, int abbreviate, int first_day, ULONG flags, BSTR* out);

}  // extern "C"

namespace kel {

// FormatDateTime's named formats (vbGeneralDate .. vbShortTime).
enum DateForm : int { kGeneralDate = 0, kLongDate = 1, kShortDate = 2, kLongTime = 3, kShortTime = 4 };

// Sets the thread's locale for a scope and puts the one before it back,
// whatever the scope changed it to meanwhile (ThreadLocaleScope of
// GetThreadLocale() only keeps it). A component that keeps the server's own
// forms while a page with a locale of its own calls it holds
// ServerLocaleScope over its work.
class ThreadLocaleScope {
public:
  explicit ThreadLocaleScope(LCID lcid) noexcept : previous_(GetThreadLocale()) {
    if (lcid != previous_) SetThreadLocale(lcid);
  }
  ~ThreadLocaleScope() {
    if (GetThreadLocale() != previous_) SetThreadLocale(previous_);
  }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

private:
  LCID previous_;
};

class ServerLocaleScope : public ThreadLocaleScope {
public:
  ServerLocaleScope() noexcept : ThreadLocaleScope(LOCALE_SYSTEM_DEFAULT) {}
};

}  // namespace kel
