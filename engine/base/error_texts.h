// The run-time error numbers scripts read in Err.Number and the texts classic
// pages expect for them in Err.Description: one table, so that an error the
// engine raises, an Err.Raise without a description and a failure status a
// member call returns all read the same.
#pragma once

#include <cstdint>

#include "kel.h"

// The source of every error the engine describes itself (Err.Source).
inline constexpr wchar_t kEngineSource[] = L"Quonce";

// Err.Raise of a number no row names, and without a description.
inline constexpr const wchar_t kUnknownRuntimeError[] = L"Unknown runtime error";

// The text of a run-time error number, or null when the table has none.
const wchar_t* error_text(int32_t number) noexcept;

// A status of the control facility (0x800Annnn): its low word is a script's
// error number (the engine's own errors, and ADO's 3021 or 3704).
inline bool of_control_facility(HRESULT hr) noexcept {
  return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u;
}

// The script's error number for a failure status: the low word of a status
// of the control facility (0x800Annnn), the number of a status that has a
// run-time error of its own (DISP_E_DIVBYZERO is 11), else 0.
int32_t error_number_of_status(HRESULT hr) noexcept;

// The number a called object's description of its failure gives: its wCode
// (with wReserved as the high word, where the engine's own record carries a
// 32-bit number), else its failure scode as a script reads it (the low word
// for the control facility, the whole status otherwise: -2147217873), else 0.
int32_t described_error_number(const EXCEPINFO& described) noexcept;

// The number an EXCEPINFO of this engine carries: wCode, with wReserved as
// its high word.
inline int32_t error_number(const EXCEPINFO& e) noexcept {
  return static_cast<int32_t>((static_cast<uint32_t>(e.wReserved) << 16) | e.wCode);
}

inline void set_error_number(EXCEPINFO& e, int32_t number) noexcept {
  const auto bits = static_cast<uint32_t>(number);
  e.wCode = static_cast<WORD>(bits & 0xFFFFu);
  e.wReserved = static_cast<WORD>(bits >> 16);
}
