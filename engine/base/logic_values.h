// Not, And, Or, Xor, Eqv and Imp as the dialect combines values: Booleans
// give a Boolean, numbers combine bit by bit as whole numbers, and Null
// either decides nothing (Null) or is decided by the other side (`False And
// Null` is False, `True Or Null` True). The instructions, the computed
// expressions and the fast paths all take their results from here.
#pragma once

#include <cstdint>

#include "kel.h"

enum class LogicOp : uint8_t { And, Or, Xor, Eqv, Imp };

// The bits of `a op b`: what two whole numbers of one width give.
inline int64_t logic_bits(LogicOp op, int64_t a, int64_t b) noexcept {
  switch (op) {
    case LogicOp::And:
      return a & b;
    case LogicOp::Or:
      return a | b;
    case LogicOp::Xor:
      return a ^ b;
    case LogicOp::Eqv:
      return ~(a ^ b);
    case LogicOp::Imp:
      return ~a | b;
  }
  return 0;
}

// `left op right` into `result`, which owns nothing on entry and is
// overwritten. The operands are values: references followed and objects'
// default values read by the caller. Two Booleans (or a Boolean beside
// Empty) give a Boolean. Otherwise each side becomes a whole number (a
// Boolean -1 or 0, Empty 0, a double, date or number text rounded half to
// even) and the result is typed as the wider side: Byte < Integer < Long <
// 64-bit, where a VT_I8 (and a VT_I4 beyond 32 bits) is as wide as its value
// needs and a double, date or text counts as a Long at least; the result is
// a VT_I8 unless a side of another type is that wide (two Integers give an
// Integer, `2.5 And 3` a Long). DISP_E_TYPEMISMATCH for a side that is no
// number (a text that reads as none, an array, an object, an error value),
// DISP_E_OVERFLOW for one beyond the 64-bit range.
HRESULT logic_of_values(LogicOp op, const VARIANT& left, const VARIANT& right, VARIANT* result) noexcept;

// The commonest case, two VT_I8, at once; everything else as above.
inline HRESULT logic_binary(LogicOp op, const VARIANT& left, const VARIANT& right, VARIANT* result) noexcept {
  if (left.vt == VT_I8 && right.vt == VT_I8) {
    const int64_t bits = logic_bits(op, left.llVal, right.llVal);
    result->vt = VT_I8;
    result->wReserved1 = result->wReserved2 = result->wReserved3 = 0;
    result->llVal = bits;
    return S_OK;
  }
  return logic_of_values(op, left, right, result);
}

// `Not operand`, as above: a Boolean's complement, a whole number's bits
// complemented in its own width (`Not CByte(5)` is the Byte 250), Null for
// Null, and -1 for Empty.
HRESULT logic_not(const VARIANT& operand, VARIANT* result) noexcept;
