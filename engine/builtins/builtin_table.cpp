// The functions of the built-in library by id. A built-in is written as a
// plain function (see engine/builtins.h) in engine/builtins_*.cpp and listed
// here once: the library's Invoke and the interpreter's direct calls both
// find it in this table.
#include "engine/builtins/builtins.h"
#include "engine/builtins/vbscript_library.h"

namespace {

// The library's handler of every plain built-in.
HRESULT invoke_plain(VBScript& lib, DISPID id, REFIID, LCID lcid, WORD, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excep, UINT* argErr) {
  BuiltinState state{&lib.m_random, &lib.m_lastRandom, lib.m_engine};
  return run_builtin(plain_builtin(id), state, id, lcid, params, result, excep, argErr);
}

const PlainBuiltin kFunctions[kFirstTextBuiltin - kFirstBuiltinFunction] = {
    /*  49 CreateObject */ builtin_create_object,
    /*  50 GetObject */ builtin_get_object,
    /*  51 TypeName */ builtin_type_name,
    /*  52 VarDump */ builtin_var_dump,
    /*  53 VarType */ builtin_var_type,
    /*  54 IsArray */ builtin_is_array,
    /*  55 IsObject */ builtin_is_object,
    /*  56 IsEmpty */ builtin_is_empty,
    /*  57 IsNull */ builtin_is_null,
    /*  58 IsDate */ builtin_is_date,
    /*  59 IsNumeric */ builtin_is_numeric,
    /*  60 CBool */ builtin_convert,
    /*  61 CByte */ builtin_convert,
    /*  62 CCur */ builtin_convert,
    /*  63 CDate */ builtin_convert,
    /*  64 CDbl */ builtin_convert,
    /*  65 CInt */ builtin_convert,
    /*  66 CLng */ builtin_convert,
    /*  67 CLnglng */ builtin_convert,
    /*  68 CSng */ builtin_convert,
    /*  69 CStr */ builtin_convert,
    /*  70 LBound */ builtin_lbound,
    /*  71 UBound */ builtin_ubound,
    /*  72 Array */ builtin_array,
    /*  73 Randomize */ builtin_randomize,
    /*  74 Rnd */ builtin_rnd,
    /*  75 Int */ builtin_int,
    /*  76 Fix */ builtin_fix,
    /*  77 Round */ builtin_round,
    /*  78 Sgn */ builtin_sgn,
    /*  79 Abs */ builtin_abs,
    /*  80 Sqr */ builtin_sqr,
    /*  81 Sin */ builtin_elementary,
    /*  82 Cos */ builtin_elementary,
    /*  83 Tan */ builtin_elementary,
    /*  84 Atn */ builtin_elementary,
    /*  85 Log */ builtin_elementary,
    /*  86 Exp */ builtin_elementary,
    /*  87 Len */ builtin_len,
    /*  88 Left */ builtin_left,
    /*  89 Right */ builtin_right,
    /*  90 Mid */ builtin_mid,
    /*  91 LCase */ builtin_lcase,
    /*  92 UCase */ builtin_ucase,
    /*  93 LTrim */ builtin_ltrim,
    /*  94 RTrim */ builtin_rtrim,
    /*  95 Trim */ builtin_trim,
    /*  96 InStr */ builtin_instr,
    /*  97 InStrRev */ builtin_instrrev,
    /*  98 StrComp */ builtin_strcomp,
    /*  99 Replace */ builtin_replace,
    /* 100 StrReverse */ builtin_strreverse,
    /* 101 String */ builtin_string,
    /* 102 Space */ builtin_space,
    /* 103 Chr */ builtin_chr,
    /* 104 ChrW */ builtin_chrw,
    /* 105 Asc */ builtin_asc,
    /* 106 AscW */ builtin_ascw,
    /* 107 Oct */ builtin_oct,
    /* 108 Hex */ builtin_hex,
    /* 109 Join */ builtin_join,
    /* 110 Split */ builtin_split,
    /* 111 Filter */ builtin_filter,
    /* 112 Now */ builtin_now,
    /* 113 Date */ builtin_date,
    /* 114 Time */ builtin_time,
    /* 115 Year */ builtin_date_part_field,
    /* 116 Month */ builtin_date_part_field,
    /* 117 Day */ builtin_date_part_field,
    /* 118 Weekday */ builtin_date_part_field,
    /* 119 Hour */ builtin_date_part_field,
    /* 120 Minute */ builtin_date_part_field,
    /* 121 Second */ builtin_date_part_field,
    /* 122 Timer */ builtin_timer,
    /* 123 DateAdd */ builtin_date_add,
    /* 124 DateDiff */ builtin_not_implemented,
    /* 125 DatePart */ builtin_not_implemented,
    /* 126 DateSerial */ builtin_not_implemented,
    /* 127 DateValue */ builtin_not_implemented,
    /* 128 TimeSerial */ builtin_not_implemented,
    /* 129 TimeValue */ builtin_not_implemented,
    /* 130 FormatCurrency */ builtin_not_implemented,
    /* 131 FormatDateTime */ builtin_not_implemented,
    /* 132 FormatNumber */ builtin_format_number,
    /* 133 FormatPercent */ builtin_not_implemented,
};

}  // namespace

PlainBuiltin plain_builtin(DISPID id) noexcept {
  if (id < kFirstBuiltinFunction || id >= kFirstTextBuiltin) return nullptr;
  return kFunctions[id - kFirstBuiltinFunction];
}

// By the ids kFunctions lists them under.
bool builtin_is_pure(DISPID id) noexcept {
  switch (id) {
    case 51:  // TypeName
    case 53:  // VarType
    case 56:  // IsEmpty
    case 57:  // IsNull
    case 58:  // IsDate
    case 59:  // IsNumeric
      return true;
    default:
      break;
  }
  return (id >= 60 && id <= 69)       // CBool ... CStr
         || (id >= 75 && id <= 108)   // Int ... Hex (math and strings)
         || (id >= 115 && id <= 121)  // Year ... Second
         || id == 123                 // DateAdd
         || id == 132;                // FormatNumber
}

bool builtin_reads_values(DISPID id) noexcept {
  return (id >= 60 && id <= 69)     // CBool ... CStr
         || (id >= 87 && id <= 95)  // Len, Left, Right, Mid, LCase, UCase, LTrim, RTrim, Trim
         || id == 132;              // FormatNumber
}

Builtin builtin_function(DISPID id) noexcept {
  switch (id) {
    case kFirstTextBuiltin:
      return builtin_eval;
    case kFirstTextBuiltin + 1:
      return builtin_execute;
    case kFirstTextBuiltin + 2:
      return builtin_executeglobal;
    default:
      return plain_builtin(id) ? invoke_plain : nullptr;
  }
}
