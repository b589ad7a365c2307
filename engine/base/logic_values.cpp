// The logical operators' values: how each side reads, how wide it counts,
// and how Null is decided.
#include "engine/base/logic_values.h"

#include <cstring>

#include "engine/base/round_half_even.h"

namespace {

// How wide a whole number counts, narrowest first.
enum Width : uint8_t { kByte, kInteger, kLong, kWide };

// One side read for the operator.
struct Side {
  enum Kind : uint8_t { Number, Boolean, Empty, Null } kind = Number;
  int64_t value = 0;       // a Boolean's -1 or 0, a number's whole value
  Width width = kInteger;  // for numbers, Booleans and Empty
  // Its own type names the result's: a Byte, an Integer, a Long, or a value
  // that became a whole number (a double, a date, a text). A VT_I8, a
  // Boolean and Empty are as wide as their value and name no type.
  bool typed = false;
};

Width width_of(int64_t v, Width least) noexcept {
  if (least <= kInteger && v >= INT16_MIN && v <= INT16_MAX) return kInteger;
  if (least <= kLong && v >= INT32_MIN && v <= INT32_MAX) return kLong;
  return kWide;
}

// A double, date or text side: rounded half to even, counted as a Long at least.
HRESULT rounded(double d, Side* s) noexcept {
  if (!round_half_even(d, &s->value)) return DISP_E_OVERFLOW;
  s->width = width_of(s->value, kLong);
  s->typed = true;
  return S_OK;
}

// A text reads as the number it writes (a whole number exactly, hexadecimal
// as its literal would); a text that is no number is the wrong type.
HRESULT text_side(const VARIANT& v, Side* s) noexcept {
  VARIANT n;
  VariantInit(&n);
  HRESULT hr = VariantChangeType(&n, &v, 0, VT_I8);
  if (SUCCEEDED(hr)) {
    s->value = n.llVal;
    s->width = width_of(s->value, kLong);
    s->typed = true;
    return S_OK;
  }
  if (hr == DISP_E_OVERFLOW) return hr;
  hr = VariantChangeType(&n, &v, 0, VT_R8);
  if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  return rounded(n.dblVal, s);
}

HRESULT read_side(const VARIANT& v, Side* s) noexcept {
  switch (v.vt) {
    case VT_EMPTY:
      s->kind = Side::Empty;
      return S_OK;
    case VT_NULL:
      s->kind = Side::Null;
      return S_OK;
    case VT_BOOL:
      s->kind = Side::Boolean;
      s->value = v.boolVal;
      return S_OK;
    case VT_UI1:
      s->value = v.bVal;
      s->width = kByte;
      s->typed = true;
      return S_OK;
    case VT_I2:
      s->value = v.iVal;
      s->typed = true;
      return S_OK;
    case VT_I4:
      // All 64 bits are the value; beyond 32 bits it counts as 64-bit.
      s->value = v.llVal;
      s->width = width_of(v.llVal, kLong);
      s->typed = true;
      return S_OK;
    case VT_I8:
      s->value = v.llVal;
      s->width = width_of(v.llVal, kInteger);
      return S_OK;
    case VT_R8:
    case VT_DATE:
      return rounded(v.dblVal, s);
    case VT_R4:
      return rounded(v.fltVal, s);
    case VT_BSTR:
      return text_side(v, s);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

void store_null(VARIANT* result) noexcept {
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_NULL;
}

void store_bool(VARIANT* result, int64_t bits) noexcept {
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_BOOL;
  result->boolVal = static_cast<VARIANT_BOOL>(bits);
}

// A whole number of the given width: the type of that width when `typed`,
// else the VT_I8 of the value. A Byte keeps its low eight bits.
void store_whole(VARIANT* result, int64_t bits, Width width, bool typed) noexcept {
  std::memset(result, 0, sizeof(VARIANT));
  if (width == kByte) bits &= 0xFF;
  if (!typed || width == kWide) {
    result->vt = VT_I8;
    result->llVal = bits;
    return;
  }
  switch (width) {
    case kByte:
      result->vt = VT_UI1;
      result->bVal = static_cast<uint8_t>(bits);
      return;
    case kInteger:
      result->vt = VT_I2;
      result->iVal = static_cast<int16_t>(bits);
      return;
    default:
      result->vt = VT_I4;
      result->llVal = bits;  // a VT_I4 carries all 64 bits
      return;
  }
}

// A side's bits as a number beside another number: a Boolean is -1 or 0 and
// Empty 0, both as wide as an Integer.
int64_t number_bits(const Side& s) noexcept {
  if (s.kind == Side::Boolean) return s.value != 0 ? -1 : 0;
  return s.kind == Side::Empty ? 0 : s.value;
}

// All bits of its width set: True, -1, or the Byte 255.
bool all_ones(const Side& s) noexcept {
  if (s.kind == Side::Empty) return false;
  if (s.kind == Side::Number && s.width == kByte) return s.value == 0xFF;
  return s.value == -1;
}

bool is_zero(const Side& s) noexcept { return s.kind == Side::Empty || s.value == 0; }

// The value `bits` written in the type of the side that decided it: a
// Boolean for a Boolean, a whole number of the side's width otherwise.
void store_as(const Side& s, int64_t bits, VARIANT* result) noexcept {
  if (s.kind == Side::Boolean)
    store_bool(result, bits);
  else
    store_whole(result, bits, s.width, s.typed);
}

// One side is Null, the other `known` (on the left when `known_left`): the
// known side decides where it can, as three-valued logic has it.
void decide_with_null(LogicOp op, const Side& known, bool known_left, VARIANT* result) noexcept {
  if (known.kind == Side::Null) return store_null(result);
  switch (op) {
    case LogicOp::And:
      // Nothing And-ed with a zero is anything but zero.
      if (is_zero(known)) return store_as(known, 0, result);
      break;
    case LogicOp::Or:
      if (all_ones(known)) return store_as(known, -1, result);
      break;
    case LogicOp::Imp:
      // False implies anything; anything implies True.
      if (known_left ? is_zero(known) : all_ones(known)) return store_as(known, -1, result);
      break;
    default:
      break;
  }
  store_null(result);
}

}  // namespace

HRESULT logic_of_values(LogicOp op, const VARIANT& left, const VARIANT& right, VARIANT* result) noexcept {
  Side l, r;
  HRESULT hr = read_side(left, &l);
  if (SUCCEEDED(hr)) hr = read_side(right, &r);
  if (FAILED(hr)) return hr;
  if (l.kind == Side::Null) {
    decide_with_null(op, r, false, result);
    return S_OK;
  }
  if (r.kind == Side::Null) {
    decide_with_null(op, l, true, result);
    return S_OK;
  }
  // Two Booleans, or a Boolean beside Empty (which is False there).
  const bool boolean_left = l.kind == Side::Boolean || (l.kind == Side::Empty && r.kind == Side::Boolean);
  const bool boolean_right = r.kind == Side::Boolean || (r.kind == Side::Empty && l.kind == Side::Boolean);
  if (boolean_left && boolean_right) {
    store_bool(result, logic_bits(op, l.value, r.value));
    return S_OK;
  }
  const Width width = l.width > r.width ? l.width : r.width;
  const bool typed = (l.typed && l.width == width) || (r.typed && r.width == width);
  store_whole(result, logic_bits(op, number_bits(l), number_bits(r)), width, typed);
  return S_OK;
}

HRESULT logic_not(const VARIANT& operand, VARIANT* result) noexcept {
  Side s;
  HRESULT hr = read_side(operand, &s);
  if (FAILED(hr)) return hr;
  switch (s.kind) {
    case Side::Null:
      store_null(result);
      return S_OK;
    case Side::Boolean:
      store_bool(result, ~s.value);
      return S_OK;
    case Side::Empty:
      store_whole(result, -1, kInteger, false);
      return S_OK;
    default:
      store_whole(result, ~s.value, s.width, s.typed);
      return S_OK;
  }
}
