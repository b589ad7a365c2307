// The functions of the built-in library, written as plain functions over the
// arguments of the library object's Invoke. The library's dispatch binds each
// id to one of them with bind_builtin<> (or, for the functions that use the
// library's own state, with the bind_* templates at the end).
#pragma once

#include <cstdint>
#include <random>

#include "kel.h"

class VBScript;

// The library object's state that a few built-ins use: the random generator
// and its last value (Randomize, Rnd) and the processor the library addresses
// (null while no script is attached).
struct BuiltinState {
  std::mt19937_64* generator = nullptr;
  double* last_random = nullptr;
  IDispatch* engine = nullptr;
};

// One call of a built-in: the arguments of Invoke that the built-ins use.
// The script's arguments are `count` values from `args` on: in reverse order
// when they come through Invoke (`reversed`), in script order when the
// interpreter hands over its own stack slots.
struct BuiltinCall {
  DISPID id;
  LCID lcid;
  VARIANT* args;  // null when there are none
  UINT count;
  bool reversed;
  VARIANT* result;    // never null: a scratch place when the caller gave none
  EXCEPINFO* excep;   // may be null
  UINT* argErr;       // may be null
  bool result_given;  // whether the caller gave a result place
  BuiltinState state;

  // The k-th script argument (0-based, k < count), as it was given.
  VARIANT& arg(UINT k) const noexcept { return args[reversed ? count - 1 - k : k]; }
};

using PlainBuiltin = HRESULT (*)(const BuiltinCall& call);

// The plain function of a built-in function id; null for a constant, an id
// out of range and the three that hand text back to the processor (Eval,
// Execute, ExecuteGlobal), which only run through the library's Invoke.
PlainBuiltin plain_builtin(DISPID id) noexcept;

// Whether a built-in's answer depends on its arguments only: it changes
// nothing and makes no object or array (a computed expression may call it).
bool builtin_is_pure(DISPID id) noexcept;
// Whether the built-in reads each argument as its value at once (an
// object's default value), so that it may be given that value instead.
bool builtin_reads_values(DISPID id) noexcept;

// Runs a built-in on a prepared call so that no exception leaves it.
HRESULT call_builtin(PlainBuiltin fn, const BuiltinCall& call) noexcept;

// What the built-ins ask of the processor they work for. The processor lives
// in the run, a room above the built-ins: the run installs these answers
// when it loads, and until then there is no processor to ask.
struct ProcessorQueries {
  // Whether the processor must stop (its engine was interrupted and it is
  // not running a Class_Terminate).
  bool (*interrupted)(IDispatch* engine) noexcept;
  // The name a script class was declared with, when `object` is an instance
  // of one (`length` characters, not terminated); null for any other object.
  const wchar_t* (*class_name)(IDispatch* object, std::size_t* length) noexcept;
};
void install_processor_queries(const ProcessorQueries& queries) noexcept;

// The installed answers; false and null without a processor.
bool engine_interrupted(IDispatch* engine) noexcept;
const wchar_t* script_class_name(IDispatch* object, std::size_t* length) noexcept;

// Runs a built-in so that no exception leaves it, with a parameter block and a
// result place always present.
HRESULT run_builtin(PlainBuiltin fn, const BuiltinState& state, DISPID id, LCID lcid, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, UINT* argErr) noexcept;

// The library's handler for one built-in: `&bind_builtin<hand_text_back>` has
// the library's handler type. A template over the library class so that this
// header needs only its name; it is instantiated where the class is complete.
template <PlainBuiltin F, class Lib = VBScript>
HRESULT bind_builtin(Lib& lib, DISPID id, REFIID, LCID lcid, WORD, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excep, UINT* argErr) {
  BuiltinState state{&lib.m_random, &lib.m_lastRandom, lib.m_engine};
  return run_builtin(F, state, id, lcid, params, result, excep, argErr);
}

// Objects, types, conversions and arrays.
HRESULT builtin_create_object(const BuiltinCall& call);
HRESULT builtin_get_object(const BuiltinCall& call);
HRESULT builtin_type_name(const BuiltinCall& call);
HRESULT builtin_var_dump(const BuiltinCall& call);
HRESULT builtin_var_type(const BuiltinCall& call);
HRESULT builtin_is_array(const BuiltinCall& call);
HRESULT builtin_is_object(const BuiltinCall& call);
HRESULT builtin_is_empty(const BuiltinCall& call);
HRESULT builtin_is_null(const BuiltinCall& call);
HRESULT builtin_is_date(const BuiltinCall& call);
HRESULT builtin_is_numeric(const BuiltinCall& call);
// CBool, CByte, CCur, CDate, CDbl, CInt, CLng, CLnglng, CSng and CStr: the
// target type comes from the call's id.
HRESULT builtin_convert(const BuiltinCall& call);
HRESULT builtin_lbound(const BuiltinCall& call);
HRESULT builtin_ubound(const BuiltinCall& call);
HRESULT builtin_array(const BuiltinCall& call);
// Erase: takes its arguments by reference and changes them.
HRESULT builtin_erase(const BuiltinCall& call);

// Math.
HRESULT builtin_int(const BuiltinCall& call);
HRESULT builtin_fix(const BuiltinCall& call);
HRESULT builtin_abs(const BuiltinCall& call);
HRESULT builtin_round(const BuiltinCall& call);
HRESULT builtin_sgn(const BuiltinCall& call);
HRESULT builtin_sqr(const BuiltinCall& call);
// Sin, Cos, Tan, Atn, Log and Exp: the function comes from the call's id.
HRESULT builtin_elementary(const BuiltinCall& call);

// Random numbers over the library's generator and last value.
// The next number of the generator in [0, 1) with 53 bits.
double random_draw(std::mt19937_64& generator);
HRESULT builtin_randomize(const BuiltinCall& call);
HRESULT builtin_rnd(const BuiltinCall& call);

// Strings.
HRESULT builtin_len(const BuiltinCall& call);
HRESULT builtin_left(const BuiltinCall& call);
HRESULT builtin_right(const BuiltinCall& call);
HRESULT builtin_mid(const BuiltinCall& call);
HRESULT builtin_lcase(const BuiltinCall& call);
HRESULT builtin_ucase(const BuiltinCall& call);
HRESULT builtin_ltrim(const BuiltinCall& call);
HRESULT builtin_rtrim(const BuiltinCall& call);
HRESULT builtin_trim(const BuiltinCall& call);
HRESULT builtin_instr(const BuiltinCall& call);
HRESULT builtin_instrrev(const BuiltinCall& call);
HRESULT builtin_strcomp(const BuiltinCall& call);
HRESULT builtin_replace(const BuiltinCall& call);
HRESULT builtin_strreverse(const BuiltinCall& call);
HRESULT builtin_string(const BuiltinCall& call);
HRESULT builtin_space(const BuiltinCall& call);
HRESULT builtin_chr(const BuiltinCall& call);
HRESULT builtin_chrw(const BuiltinCall& call);
HRESULT builtin_asc(const BuiltinCall& call);
HRESULT builtin_ascw(const BuiltinCall& call);
HRESULT builtin_oct(const BuiltinCall& call);
HRESULT builtin_hex(const BuiltinCall& call);
HRESULT builtin_join(const BuiltinCall& call);
HRESULT builtin_split(const BuiltinCall& call);
HRESULT builtin_filter(const BuiltinCall& call);

// Dates, times and formatting.
HRESULT builtin_now(const BuiltinCall& call);
HRESULT builtin_date(const BuiltinCall& call);
HRESULT builtin_time(const BuiltinCall& call);
// Year, Month, Day, Weekday, Hour, Minute and Second: the field comes from the id.
HRESULT builtin_date_part_field(const BuiltinCall& call);
HRESULT builtin_timer(const BuiltinCall& call);
HRESULT builtin_date_add(const BuiltinCall& call);
HRESULT builtin_format_number(const BuiltinCall& call);
HRESULT builtin_format_currency(const BuiltinCall& call);
HRESULT builtin_format_percent(const BuiltinCall& call);
HRESULT builtin_format_date_time(const BuiltinCall& call);
HRESULT builtin_month_name(const BuiltinCall& call);
HRESULT builtin_weekday_name(const BuiltinCall& call);
// The run's locale (the thread's while the run lasts).
HRESULT builtin_set_locale(const BuiltinCall& call);
HRESULT builtin_get_locale(const BuiltinCall& call);
// Calendar arithmetic (builtins_calendar.cpp).
HRESULT builtin_date_serial(const BuiltinCall& call);
HRESULT builtin_time_serial(const BuiltinCall& call);
HRESULT builtin_date_value(const BuiltinCall& call);
HRESULT builtin_time_value(const BuiltinCall& call);
HRESULT builtin_date_diff(const BuiltinCall& call);
HRESULT builtin_date_part(const BuiltinCall& call);

// Escaped texts and byte lengths (builtins_escape.cpp).
HRESULT builtin_escape(const BuiltinCall& call);
HRESULT builtin_unescape(const BuiltinCall& call);
HRESULT builtin_lenb(const BuiltinCall& call);
