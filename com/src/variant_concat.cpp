// VarCat: the texts of two values joined.
#include <cstring>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "com/src/gap_report.h"
#include "com/src/number_text.h"
#include "com/src/variant_operands.h"

using kel::Operand;

namespace {

// Whether `s` is a byte string (a null text is none).
inline bool is_byte_string(BSTR s) { return s && (*kel::bstr_header(s) & kel::kBstrByteMark); }

// Booleans join as words, unlike their conversion to text ("-1"/"0").
// False only when out of memory: the word, a value's text or an object's
// default value (a JSON array's text past the run's budget) could not be
// made; any other value without a text is left for the caller to refuse.
bool to_text(Operand& op) {
  if (op.vt() == VT_BSTR) return true;
  if (op.vt() != VT_BOOL) return op.change(VT_BSTR) != E_OUTOFMEMORY;
  VARIANT word;
  VariantInit(&word);
  word.vt = VT_BSTR;
  word.bstrVal = SysAllocString(op.value().boolVal ? L"True" : L"False");
  if (!word.bstrVal) return false;
  op.adopt(word);
  return true;
}

// The text one side of a join gives: a number's text is written here, with
// no string of its own; any other value is converted in its operand.
struct SideText {
  wchar_t number[32];
  const wchar_t* chars = nullptr;
  size_t length = 0;
  VARTYPE vt = VT_EMPTY;  // VT_BSTR once the side has its text
};

// The text of a value that needs no conversion of its own: a text as it
// stands, a number's written into `out`. False for every other value (Null
// and Bool included: each joins in its own way).
inline bool plain_side(const VARIANT& v, SideText& out) {
  if (v.vt == VT_BSTR) {
    out.chars = v.bstrVal;
    out.length = kel::text_length(v.bstrVal);
    out.vt = VT_BSTR;
    return true;
  }
  // plain_text writes no Bool; Null it would write as nothing.
  if (v.vt == VT_NULL || !kel::plain_text(v, out.number, &out.length)) return false;
  out.chars = out.number;
  out.vt = VT_BSTR;
  return true;
}

// False when out of memory.
inline bool side_text(Operand& op, SideText& out) {
  if (plain_side(op.value(), out)) return true;
  if (!to_text(op)) return false;
  out.vt = op.vt();
  if (out.vt == VT_BSTR) {
    out.chars = op.value().bstrVal;
    out.length = kel::text_length(op.value().bstrVal);
  }
  return true;
}

// Writes the two texts joined into `result`, which may be one of the
// operands: its old value goes only once both are copied. `room`: more
// characters the block holds for appends to come. Inlined into every join:
// for short texts the call cost as much as the copies.
[[gnu::always_inline]] inline HRESULT join_chars(const wchar_t* a, size_t na, const wchar_t* b, size_t nb,
                                                 VARIANT* left, VARIANT* right, VARIANT* result, size_t room) {
  BSTR joined = room ? kel::bstr_alloc_with_room(na + nb, room) : kel::bstr_alloc_chars(na + nb);
  if (!joined) return E_OUTOFMEMORY;  // no result is written
  kel::copy_chars(joined, a, na);
  kel::copy_chars(joined + na, b, nb);
  kel::prepare_result(result, left, right);
  result->vt = VT_BSTR;
  result->bstrVal = joined;
  return S_OK;
}

inline HRESULT join_texts(const SideText& lt, const SideText& rt, VARIANT* left, VARIANT* right, VARIANT* result,
                          size_t room) {
  return join_chars(lt.chars, lt.length, rt.chars, rt.length, left, right, result, room);
}

// An object's default value may run script that changes or frees the
// variable the left text is read from: the join keeps a copy of it. Out of
// line, so that the common joins stay as short as they were. False when out
// of memory.
[[gnu::noinline]] bool keep_left_text(Operand& l, SideText& lt) {
  if (lt.vt != VT_BSTR || lt.chars == lt.number) return true;
  VARIANT own;
  VariantInit(&own);
  own.vt = VT_BSTR;
  own.bstrVal = kel::bstr_from_chars(lt.chars, lt.length);
  if (!own.bstrVal) return false;
  l.adopt(own);
  lt.chars = own.bstrVal;
  return true;
}

// Texts and numbers, the common sides, are read in place.
[[gnu::noinline]] HRESULT join_values(const VARIANT* lv, const VARIANT* rv, VARIANT* left, VARIANT* right,
                                      VARIANT* result, size_t room) {
  SideText lt, rt;
  bool left_plain = plain_side(*lv, lt), right_plain = left_plain && plain_side(*rv, rt);
  if (right_plain) return join_texts(lt, rt, left, right, result, room);
  Operand l(left), r(right);
  bool left_null = l.vt() == VT_NULL, right_null = r.vt() == VT_NULL;
  if (left_null && right_null) {
    result->vt = VT_NULL;
    return S_OK;
  }
  if (left_null || right_null) {
    // The other value's plain conversion: a boolean gives "-1" or "0" here.
    return VariantChangeType(result, left_null ? &r.value() : &l.value(), 0, VT_BSTR);
  }
  if (!left_plain && !side_text(l, lt)) return E_OUTOFMEMORY;
  if ((r.vt() == VT_DISPATCH || r.vt() == VT_UNKNOWN) && !keep_left_text(l, lt)) return E_OUTOFMEMORY;
  if (!side_text(r, rt)) return E_OUTOFMEMORY;
  if (lt.vt != VT_BSTR || rt.vt != VT_BSTR) {
    kel::gap_report_vt2("VarCat", 1179, lt.vt, rt.vt);
    return E_INVALIDARG;
  }
  return join_texts(lt, rt, left, right, result, room);
}

HRESULT concatenate(VARIANT* left, VARIANT* right, VARIANT* result, size_t room) {
  const VARIANT *lv = kel::follow_once(left), *rv = kel::follow_once(right);
  if (!lv || !rv || !result) return E_INVALIDARG;
  // Two texts, the commonest join, with nothing to convert.
  if (lv->vt == VT_BSTR && rv->vt == VT_BSTR)
    return join_chars(lv->bstrVal, kel::text_length(lv->bstrVal), rv->bstrVal, kel::text_length(rv->bstrVal), left,
                      right, result, room);
  return join_values(lv, rv, left, right, result, room);
}

}  // namespace

extern "C" HRESULT VarCat(VARIANT* left, VARIANT* right, VARIANT* result) {
  return concatenate(left, right, result, 0);
}

extern "C" HRESULT VarCatReserve(VARIANT* left, VARIANT* right, VARIANT* result, unsigned int room) {
  return concatenate(left, right, result, room);
}

namespace {

// Appends `nb` characters to the text `target` holds, growing its block in
// place when it can.
HRESULT append_chars(VARIANT* target, const wchar_t* b, size_t nb) {
  BSTR a = target->bstrVal;
  size_t na = kel::text_length(a);
  if (nb == 0 && a) return S_OK;
  if (na + nb > kel::kBstrMaxChars) return E_OUTOFMEMORY;
  if (!kel::bstr_reserve(&a, na + nb)) return E_OUTOFMEMORY;
  // The right text may be the target's own (t & t): it moved with the block.
  if (b == target->bstrVal) b = a;
  if (nb) std::memcpy(a + na, b, nb * sizeof(wchar_t));
  kel::bstr_set_length(a, na + nb);
  a[na + nb] = L'\0';
  target->bstrVal = a;
  return S_OK;
}

// Every append but a text onto a block with room for it.
[[gnu::noinline]] HRESULT append_value(VARIANT* target, VARIANT* right) {
  if (!target || !right) return E_INVALIDARG;
  // A byte string is never grown in place: the join makes a text, as VarCat's does.
  if (target->vt != VT_BSTR || is_byte_string(target->bstrVal)) {
    VARIANT joined;
    VariantInit(&joined);
    HRESULT hr = VarCat(target, right, &joined);
    if (FAILED(hr)) return hr;
    VariantClear(target);
    *target = joined;
    return S_OK;
  }
  // Text and numbers, the common right sides, are read in place.
  const VARIANT* plain = kel::follow_once(right);
  if (!plain) return E_INVALIDARG;
  SideText rt;
  if (plain_side(*plain, rt)) return append_chars(target, rt.chars, rt.length);
  // Null adds nothing to a text; Bool joins as its word, as in VarCat.
  if (plain->vt == VT_NULL) return S_OK;
  Operand r(right);
  if (!side_text(r, rt)) return E_OUTOFMEMORY;
  if (rt.vt != VT_BSTR) {
    kel::gap_report_vt2("VarCat", 1179, VT_BSTR, rt.vt);
    return E_INVALIDARG;
  }
  return append_chars(target, rt.chars, rt.length);
}

}  // namespace

namespace {

// The decimal text of `n` written to end just before `end` (what VarCat
// writes for a whole number); returns where it starts.
inline wchar_t* write_decimal(wchar_t* end, int64_t n) {
  uint64_t magnitude = n < 0 ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    *--end = static_cast<wchar_t>(L'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (n < 0) *--end = L'-';
  return end;
}

}  // namespace

extern "C" HRESULT VarCatAppend(VARIANT* target, VARIANT* right) {
  // A text or a whole number onto a block marked with room for it, the
  // commonest appends, are copied straight in.
  if (target && right && target->vt == VT_BSTR) {
    const VARIANT* plain = kel::follow_once(right);
    if (plain && plain->vt == VT_BSTR) {
      if (kel::bstr_append_in_place(target->bstrVal, plain->bstrVal, kel::text_length(plain->bstrVal))) return S_OK;
    } else if (plain && (plain->vt == VT_I8 || plain->vt == VT_I4)) {
      // A VT_I4 carries all 64 bits, as plain_text reads it.
      wchar_t digits[24];
      const wchar_t* start = write_decimal(digits + 24, plain->llVal);
      if (kel::bstr_append_in_place(target->bstrVal, start, static_cast<size_t>(digits + 24 - start))) return S_OK;
    }
  }
  return append_value(target, right);
}

extern "C" HRESULT SysAppendRepeated(BSTR* s, const wchar_t* chars, unsigned int count, uint64_t times) {
  if (!s || (count && !chars)) return E_INVALIDARG;
  if (is_byte_string(*s)) return S_FALSE;
  const size_t na = kel::text_length(*s);
  if (count == 0 || times == 0) return S_OK;
  if (times > (kel::kBstrMaxChars - na) / count) return E_OUTOFMEMORY;
  const size_t add = static_cast<size_t>(times) * count;
  BSTR a = *s;
  if (!kel::bstr_reserve(&a, na + add)) return E_OUTOFMEMORY;
  wchar_t* at = a + na;
  if (count == 1) {
    std::wmemset(at, chars[0], add);
  } else {
    // One copy, then the copies made so far copied again: each memcpy
    // doubles the run, so a short piece costs no call per copy.
    std::memcpy(at, chars, count * sizeof(wchar_t));
    for (size_t filled = count; filled < add;) {
      const size_t n = filled < add - filled ? filled : add - filled;
      std::memcpy(at + filled, at, n * sizeof(wchar_t));
      filled += n;
    }
  }
  kel::bstr_set_length(a, na + add);
  a[na + add] = L'\0';
  *s = a;
  return S_OK;
}

extern "C" HRESULT SysAppendRuns(BSTR* s, const wchar_t* const* runs, const unsigned int* lengths,
                                 unsigned int count) {
  if (!s || (count && (!runs || !lengths))) return E_INVALIDARG;
  if (is_byte_string(*s)) return S_FALSE;
  const BSTR old = *s;
  const size_t na = kel::text_length(old);
  size_t total = 0;
  for (unsigned int k = 0; k < count; ++k) total += lengths[k];
  if (total > kel::kBstrMaxChars - na) return E_OUTOFMEMORY;
  if (total == 0 && old) return S_OK;
  BSTR a = old;
  if (!kel::bstr_reserve(&a, na + total)) return E_OUTOFMEMORY;
  wchar_t* at = a + na;
  // A run of the text's own characters is read where they moved; one that
  // stayed is read from [0, na), which the copies do not touch.
  const bool moved = old && a != old;
  for (unsigned int k = 0; k < count; ++k) {
    const wchar_t* chars = runs[k];
    if (moved && chars >= old && chars < old + na) [[unlikely]]
      chars = a + (chars - old);
    kel::copy_chars(at, chars, lengths[k]);
    at += lengths[k];
  }
  kel::bstr_set_length(a, na + total);
  a[na + total] = L'\0';
  *s = a;
  return S_OK;
}

namespace {

// A value's text as it is appended to a text, read in place: a number's
// written into `number` (room for 32 characters, as SideText's), Null
// adds nothing and a boolean its word, as in append_value. False for the
// values whose text needs a conversion of its own. Nothing is initialised
// ahead: a chain reads a handful of its 32 places.
struct AppendedPiece {
  const wchar_t* chars;
  size_t length;
};

inline bool appended_piece(const VARIANT& v, wchar_t* number, AppendedPiece& out) {
  switch (v.vt) {
    case VT_BSTR:
      out.chars = v.bstrVal;
      out.length = kel::text_length(v.bstrVal);
      return true;
    case VT_BOOL:
      out.chars = v.boolVal ? L"True" : L"False";
      out.length = v.boolVal ? 4 : 5;
      return true;
    case VT_I8:
    case VT_I4:
      // Written at the end of its 32 places; a VT_I4 carries all 64 bits.
      out.chars = write_decimal(number + 32, v.llVal);
      out.length = static_cast<size_t>(number + 32 - out.chars);
      return true;
    default:
      out.chars = number;
      return kel::plain_text(v, number, &out.length);
  }
}

}  // namespace

extern "C" HRESULT VarCatAppendList(VARIANT* target, VARIANT* const* values, unsigned int count) {
  if (!target || (count && !values)) return E_INVALIDARG;
  constexpr unsigned int kAtOnce = 32;
  AppendedPiece pieces[kAtOnce];
  wchar_t numbers[kAtOnce][32];
  bool atOnce = target->vt == VT_BSTR && count <= kAtOnce && !is_byte_string(target->bstrVal);
  size_t total = 0;
  for (unsigned int k = 0; k < count && atOnce; ++k) {
    const VARIANT* v = kel::follow_once(values[k]);
    atOnce = v && appended_piece(*v, numbers[k], pieces[k]);
    if (atOnce) total += pieces[k].length;
  }
  if (!atOnce) {
    for (unsigned int k = 0; k < count; ++k)
      if (HRESULT hr = VarCatAppend(target, values[k]); FAILED(hr)) return hr;
    return S_OK;
  }
  const BSTR old = target->bstrVal;
  const size_t na = kel::text_length(old);
  if (total > kel::kBstrMaxChars - na) return E_OUTOFMEMORY;
  if (total == 0 && old) return S_OK;
  BSTR a = old;
  if (!kel::bstr_reserve(&a, na + total)) return E_OUTOFMEMORY;
  wchar_t* at = a + na;
  for (unsigned int k = 0; k < count; ++k) {
    // A value holding the target's own text reads it where it moved.
    const wchar_t* chars = old && pieces[k].chars == old ? a : pieces[k].chars;
    kel::copy_chars(at, chars, pieces[k].length);
    at += pieces[k].length;
  }
  kel::bstr_set_length(a, na + total);
  a[na + total] = L'\0';
  target->bstrVal = a;
  return S_OK;
}
