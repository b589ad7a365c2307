// The locales the system builds, one row each, and each thread's choice
// among them. Adding a locale is adding a row (and its names, when its
// language is new); the locale test's table of expected texts gets a row too.
#include "com/src/locale_data.h"

namespace kel {

namespace {

// Each set of names holds the twelve months, their abbreviations, the seven weekdays starting with
// Sunday, and the weekdays' abbreviations. Rows point at a set, so en-US, en-GB and the server row
// all share this English set.
constexpr LocaleNames kEnglish = {
    {L"January", L"February", L"March", L"April", L"May", L"June", L"July", L"August", L"September", L"October",
     L"November", L"December"},
    {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"},
    {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"},
    {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"},
};

constexpr LocaleNames kGerman = {
    {L"Januar", L"Februar", L"M\u00e4rz", L"April", L"Mai", L"Juni", L"Juli", L"August", L"September", L"Oktober",
     L"November", L"Dezember"},
    {L"Jan", L"Feb", L"M\u00e4r", L"Apr", L"Mai", L"Jun", L"Jul", L"Aug", L"Sep", L"Okt", L"Nov", L"Dez"},
    {L"Sonntag", L"Montag", L"Dienstag", L"Mittwoch", L"Donnerstag", L"Freitag", L"Samstag"},
    {L"So", L"Mo", L"Di", L"Mi", L"Do", L"Fr", L"Sa"},
};

constexpr LocaleNames kFrench = {
    {L"janvier", L"f\u00e9vrier", L"mars", L"avril", L"mai", L"juin", L"juillet", L"ao\u00fbt", L"septembre",
     L"octobre", L"novembre", L"d\u00e9cembre"},
    {L"janv.", L"f\u00e9vr.", L"mars", L"avr.", L"mai", L"juin", L"juil.", L"ao\u00fbt", L"sept.", L"oct.", L"nov.",
     L"d\u00e9c."},
    {L"dimanche", L"lundi", L"mardi", L"mercredi", L"jeudi", L"vendredi", L"samedi"},
    {L"dim.", L"lun.", L"mar.", L"mer.", L"jeu.", L"ven.", L"sam."},
};

constexpr LocaleNames kItalian = {
    {L"gennaio", L"febbraio", L"marzo", L"aprile", L"maggio", L"giugno", L"luglio", L"agosto", L"settembre",
     L"ottobre", L"novembre", L"dicembre"},
    {L"gen", L"feb", L"mar", L"apr", L"mag", L"giu", L"lug", L"ago", L"set", L"ott", L"nov", L"dic"},
    {L"domenica", L"luned\u00ec", L"marted\u00ec", L"mercoled\u00ec", L"gioved\u00ec", L"venerd\u00ec", L"sabato"},
    {L"dom", L"lun", L"mar", L"mer", L"gio", L"ven", L"sab"},
};

constexpr LocaleNames kDutch = {
    {L"januari", L"februari", L"maart", L"april", L"mei", L"juni", L"juli", L"augustus", L"september", L"oktober",
     L"november", L"december"},
    {L"jan", L"feb", L"mrt", L"apr", L"mei", L"jun", L"jul", L"aug", L"sep", L"okt", L"nov", L"dec"},
    {L"zondag", L"maandag", L"dinsdag", L"woensdag", L"donderdag", L"vrijdag", L"zaterdag"},
    {L"zo", L"ma", L"di", L"wo", L"do", L"vr", L"za"},
};

constexpr LocaleNames kPortuguese = {
    {L"janeiro", L"fevereiro", L"mar\u00e7o", L"abril", L"maio", L"junho", L"julho", L"agosto", L"setembro",
     L"outubro", L"novembro", L"dezembro"},
    {L"jan", L"fev", L"mar", L"abr", L"mai", L"jun", L"jul", L"ago", L"set", L"out", L"nov", L"dez"},
    {L"domingo", L"segunda-feira", L"ter\u00e7a-feira", L"quarta-feira", L"quinta-feira", L"sexta-feira",
     L"s\u00e1bado"},
    {L"dom", L"seg", L"ter", L"qua", L"qui", L"sex", L"s\u00e1b"},
};

constexpr LocaleNames kSpanish = {
    {L"enero", L"febrero", L"marzo", L"abril", L"mayo", L"junio", L"julio", L"agosto", L"septiembre", L"octubre",
     L"noviembre", L"diciembre"},
    {L"ene", L"feb", L"mar", L"abr", L"may", L"jun", L"jul", L"ago", L"sep", L"oct", L"nov", L"dic"},
    {L"domingo", L"lunes", L"martes", L"mi\u00e9rcoles", L"jueves", L"viernes", L"s\u00e1bado"},
    {L"dom", L"lun", L"mar", L"mi\u00e9", L"jue", L"vie", L"s\u00e1b"},
};

// These are the first_day values GetLocaleWeekRules hands out. Every row uses one of these two.
constexpr int kSunday = 1, kMonday = 2;
// These are the first_week values GetLocaleWeekRules hands out. For example, the row for 2057
// (en-GB) yields first_day 2 and first_week 2.
constexpr int kWeekOfJanuary1 = 1, kFirstFourDays = 2;
// The French group separator is this character. fr-FR's currency forms also put it between the
// number and the symbol.
constexpr wchar_t kNoBreakSpace = L'\u00a0';

// clang-format off
constexpr LocaleRow kLocales[] = {
    // lcid  tag       short date     long date                          long time     am     pm
    //   decimal group  currency positive negative  first day first week  names
    {2048, "server", L"yyyy/MM/dd", L"dddd, MMMM d, yyyy", L"HH:mm:ss", L"AM", L"PM",
     L'.', 0,    L"$",   L"$n",  L"-$n", kSunday, kWeekOfJanuary1, &kEnglish},
    {1033, "en-US", L"M/d/yyyy", L"dddd, MMMM d, yyyy", L"h:mm:ss tt", L"AM", L"PM",
     L'.', L',', L"$",   L"$n",  L"($n)", kSunday, kWeekOfJanuary1, &kEnglish},
    {2057, "en-GB", L"dd/MM/yyyy", L"dd MMMM yyyy", L"HH:mm:ss", L"AM", L"PM",
     L'.', L',', L"\u00a3", L"$n", L"-$n", kMonday, kFirstFourDays, &kEnglish},
    {1031, "de-DE", L"dd.MM.yyyy", L"dddd, d. MMMM yyyy", L"HH:mm:ss", L"", L"",
     L',', L'.', L"\u20ac", L"n $", L"-n $", kMonday, kFirstFourDays, &kGerman},
    {1036, "fr-FR", L"dd/MM/yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"", L"",
     L',', kNoBreakSpace, L"\u20ac", L"n\u00a0$", L"-n\u00a0$", kMonday, kFirstFourDays, &kFrench},
    {1040, "it-IT", L"dd/MM/yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"", L"",
     L',', L'.', L"\u20ac", L"$ n", L"-$ n", kMonday, kFirstFourDays, &kItalian},
    {1043, "nl-NL", L"d-M-yyyy", L"dddd d MMMM yyyy", L"HH:mm:ss", L"", L"",
     L',', L'.', L"\u20ac", L"$ n", L"$ -n", kMonday, kFirstFourDays, &kDutch},
    {1046, "pt-BR", L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"HH:mm:ss", L"", L"",
     L',', L'.', L"R$", L"$ n", L"-$ n", kSunday, kWeekOfJanuary1, &kPortuguese},
    {3082, "es-ES", L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"H:mm:ss", L"", L"",
     L',', L'.', L"\u20ac", L"n $", L"-n $", kMonday, kFirstFourDays, &kSpanish},
    // Spanish with the traditional sort order: the same forms.
    {1034, "es-ES_tradnl", L"dd/MM/yyyy", L"dddd, d' de 'MMMM' de 'yyyy", L"H:mm:ss", L"", L"",
     L',', L'.', L"\u20ac", L"n $", L"-n $", kMonday, kFirstFourDays, &kSpanish},
};
// clang-format on

}  // namespace

namespace detail {
// Null stands for the server's row, because SetThreadLocale never stores &kLocales[0]. With
// constinit, every thread starts at null without any dynamic initialization. The initial-exec
// model reads the variable at a fixed offset, with no lookup call.
[[gnu::tls_model("initial-exec")]] constinit thread_local const LocaleRow* t_locale = nullptr;
}  // namespace detail

// Whichever row comes first is the server's. New rows go after it, or SetThreadLocale's null test
// would refer to a different locale.
const LocaleRow& server_locale() noexcept { return kLocales[0]; }

// This is a linear search that returns the first row with that lcid, so a later duplicate is never
// found. An unknown lcid gives null. The search has no special case for 0 or LOCALE_USER_DEFAULT.
const LocaleRow* find_locale(LCID lcid) noexcept {
  for (const LocaleRow& row : kLocales)
    if (row.lcid == lcid) return &row;
  return nullptr;
}

// 0 and LOCALE_USER_DEFAULT resolve to the calling thread's current choice and never give null.
// Any other lcid must appear in the table.
const LocaleRow* locale_for(LCID lcid) noexcept {
  if (lcid == 0 || lcid == LOCALE_USER_DEFAULT) return &thread_locale();
  return find_locale(lcid);
}

}  // namespace kel

extern "C" {

// The flags argument is ignored. Any lcid in the table is valid, including 2048, the server's own.
int IsValidLocale(LCID lcid, DWORD) { return kel::find_locale(lcid) != nullptr; }

// An unknown lcid returns 0 and leaves the thread's choice as it was. Choosing 2048 stores null,
// the same state a new thread starts in.
int SetThreadLocale(LCID lcid) {
  const kel::LocaleRow* row = kel::find_locale(lcid);
  if (!row) return 0;
  // The server's own is kept as null: the conversions test for it first.
  kel::detail::t_locale = row == &kel::server_locale() ? nullptr : row;
  return 1;
}

LCID GetThreadLocale(void) { return kel::thread_locale().lcid; }

// The lcid goes through locale_for, so 0 or LOCALE_USER_DEFAULT report the calling thread's rules.
// Either output pointer may be null to skip that value. An unknown lcid returns 0 and writes
// nothing.
int GetLocaleWeekRules(LCID lcid, int* first_day, int* first_week) {
  const kel::LocaleRow* row = kel::locale_for(lcid);
  if (!row) return 0;
  if (first_day) *first_day = row->first_day;
  if (first_week) *first_week = row->first_week;
  return 1;
}

}  // extern "C"
