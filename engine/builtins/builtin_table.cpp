// The functions of the built-in library, one row each: its name, its id and
// its function. A built-in is written as a plain function (builtins.h) in
// engine/builtins/builtins_*.cpp and listed here once: the library's names,
// its Invoke and the interpreter's direct calls all find it in this table.
#include <cstddef>

#include "engine/builtins/builtins.h"
#include "engine/builtins/vbscript_library.h"

namespace {

// The library's handler of every plain built-in.
HRESULT invoke_plain(VBScript& lib, DISPID id, REFIID, LCID lcid, WORD, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excep, UINT* argErr) {
  // The pointers reach the library's own generator and last value, so a Randomize in one call is
  // seen by Rnd in later calls; the processor pointer is copied as it stands.
  BuiltinState state{&lib.m_random, &lib.m_lastRandom, lib.m_engine};
  // The plain function is looked up again from the id rather than fixed per row, so this one
  // handler serves every row whose function is set.
  return run_builtin(plain_builtin(id), state, id, lcid, params, result, excep, argErr);
}

// What the plan may do with a call of the built-in.
constexpr uint8_t kPure = 1;         // its answer depends on its arguments only (builtin_is_pure)
// The flags are bits, joined with | in the rows and tested with &. For example, CBool's rows carry
// 1 | 2 = 3, which sets both.
constexpr uint8_t kReadsValues = 2;  // it reads each argument's value at once (builtin_reads_values)

// Ids follow the constants, in row order (checked below). Eval, Execute and
// ExecuteGlobal hand their text back to the processor: no plain function.
constexpr BuiltinFunctionRow kFunctions[] = {
    {L"CreateObject", 49, builtin_create_object, invoke_plain, 0},
    {L"GetObject", 50, builtin_get_object, invoke_plain, 0},
    {L"TypeName", 51, builtin_type_name, invoke_plain, kPure},
    {L"VarDump", 52, builtin_var_dump, invoke_plain, 0},
    {L"VarType", 53, builtin_var_type, invoke_plain, kPure},
    {L"IsArray", 54, builtin_is_array, invoke_plain, 0},
    {L"IsObject", 55, builtin_is_object, invoke_plain, 0},
    {L"IsEmpty", 56, builtin_is_empty, invoke_plain, kPure},
    {L"IsNull", 57, builtin_is_null, invoke_plain, kPure},
    {L"IsDate", 58, builtin_is_date, invoke_plain, kPure},
    {L"IsNumeric", 59, builtin_is_numeric, invoke_plain, kPure},
    {L"CBool", 60, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CByte", 61, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CCur", 62, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CDate", 63, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CDbl", 64, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CInt", 65, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CLng", 66, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CLnglng", 67, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CSng", 68, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"CStr", 69, builtin_convert, invoke_plain, kPure | kReadsValues},
    {L"LBound", 70, builtin_lbound, invoke_plain, 0},
    {L"UBound", 71, builtin_ubound, invoke_plain, 0},
    {L"Array", 72, builtin_array, invoke_plain, 0},
    {L"Randomize", 73, builtin_randomize, invoke_plain, 0},
    {L"Rnd", 74, builtin_rnd, invoke_plain, 0},
    {L"Int", 75, builtin_int, invoke_plain, kPure},
    {L"Fix", 76, builtin_fix, invoke_plain, kPure},
    {L"Round", 77, builtin_round, invoke_plain, kPure},
    {L"Sgn", 78, builtin_sgn, invoke_plain, kPure},
    {L"Abs", 79, builtin_abs, invoke_plain, kPure},
    {L"Sqr", 80, builtin_sqr, invoke_plain, kPure},
    {L"Sin", 81, builtin_elementary, invoke_plain, kPure},
    {L"Cos", 82, builtin_elementary, invoke_plain, kPure},
    {L"Tan", 83, builtin_elementary, invoke_plain, kPure},
    {L"Atn", 84, builtin_elementary, invoke_plain, kPure},
    {L"Log", 85, builtin_elementary, invoke_plain, kPure},
    {L"Exp", 86, builtin_elementary, invoke_plain, kPure},
    {L"Len", 87, builtin_len, invoke_plain, kPure | kReadsValues},
    {L"Left", 88, builtin_left, invoke_plain, kPure | kReadsValues},
    {L"Right", 89, builtin_right, invoke_plain, kPure | kReadsValues},
    {L"Mid", 90, builtin_mid, invoke_plain, kPure | kReadsValues},
    {L"LCase", 91, builtin_lcase, invoke_plain, kPure | kReadsValues},
    {L"UCase", 92, builtin_ucase, invoke_plain, kPure | kReadsValues},
    {L"LTrim", 93, builtin_ltrim, invoke_plain, kPure | kReadsValues},
    {L"RTrim", 94, builtin_rtrim, invoke_plain, kPure | kReadsValues},
    {L"Trim", 95, builtin_trim, invoke_plain, kPure | kReadsValues},
    {L"InStr", 96, builtin_instr, invoke_plain, kPure},
    {L"InStrRev", 97, builtin_instrrev, invoke_plain, kPure},
    {L"StrComp", 98, builtin_strcomp, invoke_plain, kPure},
    {L"Replace", 99, builtin_replace, invoke_plain, kPure},
    {L"StrReverse", 100, builtin_strreverse, invoke_plain, kPure},
    {L"String", 101, builtin_string, invoke_plain, kPure},
    {L"Space", 102, builtin_space, invoke_plain, kPure},
    {L"Chr", 103, builtin_chr, invoke_plain, kPure},
    {L"ChrW", 104, builtin_chrw, invoke_plain, kPure},
    {L"Asc", 105, builtin_asc, invoke_plain, kPure},
    {L"AscW", 106, builtin_ascw, invoke_plain, kPure},
    {L"Oct", 107, builtin_oct, invoke_plain, kPure},
    {L"Hex", 108, builtin_hex, invoke_plain, kPure},
    {L"Join", 109, builtin_join, invoke_plain, 0},
    {L"Split", 110, builtin_split, invoke_plain, 0},
    {L"Filter", 111, builtin_filter, invoke_plain, 0},
    {L"Now", 112, builtin_now, invoke_plain, 0},
    {L"Date", 113, builtin_date, invoke_plain, 0},
    {L"Time", 114, builtin_time, invoke_plain, 0},
    {L"Year", 115, builtin_date_part_field, invoke_plain, kPure},
    {L"Month", 116, builtin_date_part_field, invoke_plain, kPure},
    {L"Day", 117, builtin_date_part_field, invoke_plain, kPure},
    {L"Weekday", 118, builtin_date_part_field, invoke_plain, kPure},
    {L"Hour", 119, builtin_date_part_field, invoke_plain, kPure},
    {L"Minute", 120, builtin_date_part_field, invoke_plain, kPure},
    {L"Second", 121, builtin_date_part_field, invoke_plain, kPure},
    {L"Timer", 122, builtin_timer, invoke_plain, 0},
    {L"DateAdd", 123, builtin_date_add, invoke_plain, kPure},
    {L"DateDiff", 124, builtin_date_diff, invoke_plain, kPure},
    {L"DatePart", 125, builtin_date_part, invoke_plain, kPure},
    {L"DateSerial", 126, builtin_date_serial, invoke_plain, kPure},
    {L"DateValue", 127, builtin_date_value, invoke_plain, kPure},
    {L"TimeSerial", 128, builtin_time_serial, invoke_plain, kPure},
    {L"TimeValue", 129, builtin_time_value, invoke_plain, kPure},
    {L"FormatCurrency", 130, builtin_format_currency, invoke_plain, kPure | kReadsValues},
    {L"FormatDateTime", 131, builtin_format_date_time, invoke_plain, kPure},
    {L"FormatNumber", 132, builtin_format_number, invoke_plain, kPure | kReadsValues},
    {L"FormatPercent", 133, builtin_format_percent, invoke_plain, kPure | kReadsValues},
    {L"MonthName", 134, builtin_month_name, invoke_plain, kPure},
    {L"WeekdayName", 135, builtin_weekday_name, invoke_plain, kPure},
    {L"Escape", 136, builtin_escape, invoke_plain, kPure | kReadsValues},
    {L"Unescape", 137, builtin_unescape, invoke_plain, kPure | kReadsValues},
    {L"LenB", 138, builtin_lenb, invoke_plain, kPure | kReadsValues},
    // The run's locale: read and changed, so neither is pure.
    {L"SetLocale", 139, builtin_set_locale, invoke_plain, 0},
    {L"GetLocale", 140, builtin_get_locale, invoke_plain, 0},
    // Changes the variable it is given.
    {L"Erase", 141, builtin_erase, invoke_plain, 0},
    {L"Eval", 142, nullptr, builtin_eval, 0},
    {L"Execute", 143, nullptr, builtin_execute, 0},
    {L"ExecuteGlobal", 144, nullptr, builtin_executeglobal, 0},
};
// The row count comes from the array's size. With ids 49 through 144 in the rows, that gives 96.
constexpr std::size_t kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]);
// Adding or removing a row without moving the id constants stops the build here rather than
// shifting every later id.
static_assert(kFunctionCount == kBuiltinIds - kFirstBuiltinFunction);
// The lambda runs at compile time. Its first loop proves that row i has id kFirstBuiltinFunction +
// i, which is what lets row_of and plain_builtin index the array by subtraction instead of
// searching. Its second loop proves that no row from kFirstTextBuiltin on has a plain function.
static_assert([] {
  for (std::size_t i = 0; i < kFunctionCount; ++i)
    if (kFunctions[i].id != kFirstBuiltinFunction + static_cast<DISPID>(i)) return false;
  // The loop starts at the index of the first text built-in, so it checks only the rows that
  // plain_builtin never reads.
  for (std::size_t i = kFirstTextBuiltin - kFirstBuiltinFunction; i < kFunctionCount; ++i)
    if (kFunctions[i].function != nullptr) return false;
  return true;
}());

// Bounds are checked against the whole table, text built-ins included. For example, id 51 gives
// index 51 - 49 = 2, the TypeName row. Ids below the first function, such as constants, and ids
// past the last row give null.
const BuiltinFunctionRow* row_of(DISPID id) noexcept {
  if (id < kFirstBuiltinFunction || id >= kBuiltinIds) return nullptr;
  return &kFunctions[id - kFirstBuiltinFunction];
}

}  // namespace

// The array converts to a span of all its rows, in id order, for the library to read names and ids
// from.
std::span<const BuiltinFunctionRow> builtin_function_rows() noexcept { return kFunctions; }

// The upper bound here is kFirstTextBuiltin, not kBuiltinIds. Eval, Execute and ExecuteGlobal
// therefore give null without their rows being read, and the static_assert above shows those rows
// hold null anyway.
PlainBuiltin plain_builtin(DISPID id) noexcept {
  if (id < kFirstBuiltinFunction || id >= kFirstTextBuiltin) return nullptr;
  return kFunctions[id - kFirstBuiltinFunction].function;
}

// An id outside the table finds no row and so counts as not pure. For example, id 51 (TypeName) is
// pure, while id 49 (CreateObject), whose traits are 0, is not.
bool builtin_is_pure(DISPID id) noexcept {
  const BuiltinFunctionRow* row = row_of(id);
  return row && (row->traits & kPure);
}

// This works like builtin_is_pure but tests the second bit. For example, id 87 (Len) gives true,
// while id 96 (InStr), which carries only kPure, gives false.
bool builtin_reads_values(DISPID id) noexcept {
  const BuiltinFunctionRow* row = row_of(id);
  return row && (row->traits & kReadsValues);
}

// The handler that Invoke runs for an id is invoke_plain for every row but the last three, which
// name builtin_eval, builtin_execute and builtin_executeglobal. An id outside the table gives
// null.
Builtin builtin_function(DISPID id) noexcept {
  const BuiltinFunctionRow* row = row_of(id);
  return row ? row->handler : nullptr;
}
