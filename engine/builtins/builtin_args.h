// Reading the script's arguments of a built-in and writing its result.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/builtins/builtins.h"

// The script's arguments of one built-in call. Reading an argument follows
// references to script variables (at most 16 links) and, for the built-ins
// that take values, replaces a non-null object by its default value.
class BuiltinArgs {
public:
  explicit BuiltinArgs(const BuiltinCall& call) noexcept;
  BuiltinArgs(const BuiltinArgs&) = delete;
  BuiltinArgs& operator=(const BuiltinArgs&) = delete;

  UINT count() const noexcept { return m_count; }
  bool given(UINT k) const noexcept { return k < m_count; }

  // The k-th script argument (0-based) as it is, references followed; the
  // VT_ERROR placeholder when it is missing. DISP_E_TYPEMISMATCH for a
  // reference that points nowhere or a chain that is too long.
  HRESULT raw(UINT k, const VARIANT** out) const noexcept;
  // The same read without a reader (for a built-in's in-place short path):
  // null for a missing argument and for a broken reference.
  static const VARIANT* in_place(const BuiltinCall& call, UINT k) noexcept {
    if (!call.args || k >= call.count) return nullptr;
    const VARIANT* v = &call.arg(k);
    for (int links = 0; v->vt == (VT_BYREF | VT_VARIANT); ++links) {
      if (links == kMaxReferenceLinks || !v->pvarVal) return nullptr;
      v = v->pvarVal;
    }
    return v;
  }
  // The same with a non-null object replaced by its default value (a failing
  // default-value call is the result) and an integer narrower than VT_I8
  // (VT_UI1, VT_I2, VT_I4) given as the VT_I8 of its value. Arguments past the
  // eighth are given as they are.
  HRESULT value(UINT k, const VARIANT** out);
  // Moves out the value value() made for argument k (an object's default
  // value, a widened integer), which no one else holds; false, leaving `out`
  // alone, when value() gave the argument as it is.
  bool take_resolved(UINT k, VARIANT* out) noexcept {
    if (k >= kResolved || !m_has_resolved[k]) return false;
    *out = m_resolved[k].Detach();
    m_has_resolved[k] = false;
    return true;
  }

  // value() for a parameter: an object without a default value (its default
  // value call finds no member) is DISP_E_TYPEMISMATCH, like any value of the
  // wrong kind.
  HRESULT parameter(UINT k, const VARIANT** out);
  // Parameter readers: one conversion step per kind of parameter, and
  // DISP_E_TYPEMISMATCH for a value that does not convert (an array, an object
  // without a default value, a text that is no number or date); E_INVALIDARG
  // for a missing argument; kInvalidUseOfNull for Null where a number or a
  // date is needed.
  // Text as CStr gives it; Empty reads as the empty text, and so does Null
  // unless `null_passes`, where Null is kNullText (the built-in gives Null).
  // A null string is the empty text.
  HRESULT text(UINT k, std::wstring_view* out, bool null_passes = false);
  // A whole number: Empty is 0, a Boolean -1 or 0, a double, a date or a
  // text that reads as one rounds half to even as CLng does; Null is refused.
  HRESULT integer(UINT k, int64_t* out);
  // A number as VT_I8 or VT_R8 (a text that reads as an integer is VT_I8);
  // Empty is 0, Null is refused. `out` owns nothing.
  HRESULT number(UINT k, VARIANT* out);
  // A date: what CDate converts; Null is refused.
  HRESULT date(UINT k, double* out);
  // The same, with a default for a missing argument.
  HRESULT text_or(UINT k, std::wstring_view fallback, std::wstring_view* out);
  HRESULT integer_or(UINT k, int64_t fallback, int64_t* out);

  // Converting readers: the argument converted with VariantChangeType; a value
  // that cannot be converted is the empty text or 0. A number with a fraction
  // (a double, a date, a text that reads as one) rounds half to even. The
  // result is still the failure of a default-value call or of a broken
  // reference; an array is refused (DISP_E_TYPEMISMATCH). Null is kNullText
  // for the text (the family gives Null for it) and error 94 for a number.
  HRESULT converted_text(UINT k, std::wstring_view* out);
  HRESULT converted_integer(UINT k, int64_t* out);

private:
  static constexpr UINT kResolved = 8;
  static constexpr int kMaxReferenceLinks = 16;
  static constexpr UINT kDigits = 24;  // room for the text of any 64-bit whole number

  // The text of a whole-number argument, written into its own digit buffer:
  // the text CStr gives, without allocating a string for it.
  std::wstring_view whole_number_text(UINT k, int64_t n) noexcept;

  const BuiltinCall& m_call;
  UINT m_count;
  _variant_t m_resolved[kResolved];  // default values and converted texts, by argument
  bool m_has_resolved[kResolved] = {};
  wchar_t m_digits[kResolved][kDigits];
};

// What the text readers give for Null where the built-in lets it through:
// success, with the empty text, and the built-in's result is then Null.
constexpr HRESULT kNullText = S_FALSE;
inline HRESULT null_result(const BuiltinCall& call) noexcept {
  call.result->vt = VT_NULL;
  return S_OK;
}

// The placeholder a missing argument reads as.
const VARIANT& missing_argument() noexcept;

// The failure a built-in reports when converting `from` failed with `hr`: a
// text that reads as no number or date, an object or an array is a type
// mismatch; an overflow, running out of memory, and the failures of other
// values (Null, a conversion the layer lacks) keep their status.
HRESULT conversion_failure(HRESULT hr, const VARIANT& from) noexcept;

// The text of a value read as a text parameter reads it: a text as it is (up
// to its length), Empty and Null as the empty text, numbers, Booleans and
// dates as CStr writes them, an object as the text of its default value.
// `holder` keeps a converted text alive for the view. DISP_E_TYPEMISMATCH for
// any other value (E_INVALIDARG for a missing argument).
HRESULT text_parameter(const VARIANT& v, _variant_t& holder, std::wstring_view* out);

// Long built-ins ask this between slices of their work; once the engine is
// interrupted they stop at once and fail with kStoppedByInterrupt, which the
// run never reports (it ends as the interrupt ends it).
class InterruptPoll {
public:
  explicit InterruptPoll(const BuiltinCall& call) noexcept : m_engine(call.state.engine) {}
  // Counts `work` units (characters, elements, comparisons) and looks at the
  // interrupt once per slice.
  bool stop(uint64_t work = 1) noexcept {
    m_work += work;
    if (m_work < kSlice) return false;
    m_work = 0;
    return engine_interrupted(m_engine);
  }
  static constexpr uint64_t kSlice = uint64_t(1) << 16;

private:
  IDispatch* m_engine;
  uint64_t m_work = 0;
};
constexpr HRESULT kStoppedByInterrupt = E_ABORT;

// Whether a default-value call failed because the object has none.
bool no_default_value(HRESULT hr);


// Results. The put_* functions overwrite the result place without releasing
// what it held (the interpreter passes an empty one); replace_result releases
// it first and then takes `value`, leaving `value` empty.
void put_i8(VARIANT* result, int64_t value) noexcept;
void put_r8(VARIANT* result, double value) noexcept;
void put_bool(VARIANT* result, bool value) noexcept;
void put_text(VARIANT* result, const wchar_t* text, size_t length);
void put_text(VARIANT* result, std::wstring_view text);
void replace_result(VARIANT* result, VARIANT& value) noexcept;

// CStr of one object (a non-null VT_DISPATCH): its default value, a text of
// its own taken as the result as it is, anything else converted to text.
// The result, failure and description CStr gives for that argument, without
// its call record and argument reader. `result` and `described` are
// overwritten, not released.
HRESULT text_of_object(const VARIANT& object, VARIANT* result, EXCEPINFO* described) noexcept;

// The gap line of the engine's name-only functions: "###<tag>: Implement here
// 'quonce.cpp' line <line>. ()" on standard output.
void engine_gap_report(const char* tag, int line);

// Text results longer than this are refused with E_INVALIDARG.
constexpr uint64_t kMaxResultChars = uint64_t(1) << 28;
