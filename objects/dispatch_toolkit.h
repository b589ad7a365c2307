// What every hand-written IDispatch of the intrinsic objects needs: arguments in
// script order with references followed, results in the forms scripts expect,
// errors raised through EXCEPINFO, case-insensitive name tables and the guard
// that keeps C++ exceptions inside a COM method.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kel.h"
#include "kel/com_guard.h"
#include "kel/late_binding.h"

namespace ombrisa {

// ---- Arguments -------------------------------------------------------------

// Longest chain of VT_BYREF|VT_VARIANT references that is followed.
constexpr int kMaxReferenceDepth = 16;

// The value behind a chain of VT_BYREF|VT_VARIANT references (the argument
// itself when it is none); null for a null reference or a chain longer than
// kMaxReferenceDepth.
const VARIANT* follow_reference(const VARIANT* argument);

// The arguments of one Invoke in the order the script wrote them. The
// DISPPARAMS array is reversed: the first script argument is its last entry.
// A null DISPPARAMS, or a null array, counts as no arguments.
class ScriptArgs {
public:
  explicit ScriptArgs(const DISPPARAMS* params)
      : args_(params && params->rgvarg ? params->rgvarg : nullptr),
        count_(params && params->rgvarg ? params->cArgs : 0) {}

  UINT count() const { return count_; }
  bool given() const { return count_ != 0; }
  // DISP_E_BADPARAMCOUNT when fewer than n arguments were passed.
  HRESULT require(UINT n) const { return count_ >= n ? S_OK : DISP_E_BADPARAMCOUNT; }

  // Argument i (0 = first written) as passed, references included.
  VARIANT* raw(UINT i) const { return &args_[count_ - 1 - i]; }
  VARIANT* raw_first() const { return raw(0); }
  VARIANT* raw_last() const { return &args_[0]; }

  // Argument i with references followed; DISP_E_TYPEMISMATCH for a null
  // reference or an over-long chain.
  HRESULT get(UINT i, const VARIANT*& out) const { return value_of(raw(i), out); }
  HRESULT first(const VARIANT*& out) const { return value_of(raw_first(), out); }
  HRESULT last(const VARIANT*& out) const { return value_of(raw_last(), out); }

  static HRESULT value_of(const VARIANT* argument, const VARIANT*& out) {
    out = follow_reference(argument);
    return out ? S_OK : DISP_E_TYPEMISMATCH;
  }

private:
  VARIANT* args_;
  UINT count_;
};

// The type without the VT_BYREF and VT_ARRAY bits, after references were
// followed: a script variable holding "3" reads as VT_BSTR.
inline VARTYPE base_type(const VARIANT* value) { return static_cast<VARTYPE>(value->vt & ~(VT_BYREF | VT_ARRAY)); }

// The value as a number: whole numbers as they are, anything else through
// VariantChangeType to VT_I4 (which refuses a fraction: an index given as a
// double is a name) and the whole 64-bit value read back. References are
// followed first.
HRESULT variant_to_int64(const VARIANT* value, int64_t& out);
// The value a property taking a whole number stores: variant_to_int64's,
// but a fraction rounded half to even (DISP_E_OVERFLOW beyond 64 bits).
HRESULT variant_to_whole_number(const VARIANT* value, int64_t& out);
// An LCID the locale table holds (E_INVALIDARG, error 5 in a script, for
// any other number).
HRESULT variant_to_lcid(const VARIANT* value, LCID& out);

// A BSTR's whole text by its length as UTF-8: a NUL inside it is kept.
std::string counted_bstr_to_utf8(BSTR text);
// The same text appended to `out`.
void append_counted_bstr_utf8(std::string& out, BSTR text);
// The text of a value: a copy converted to VT_BSTR (a null BSTR is the empty
// text), then UTF-8. A failure is returned and `out` left as it was.
HRESULT variant_to_utf8(const VARIANT* value, std::string& out);

// An object value: VT_DISPATCH or VT_UNKNOWN with a non-null pointer, or a
// by-reference one whose reference and target are both non-null.
bool is_object_variant(const VARIANT* value);

// ---- Results ---------------------------------------------------------------

// A BSTR of UTF-8 text; ill-formed bytes become U+FFFD, NUL bytes are kept.
// Null only when memory runs out.
BSTR bstr_from_utf8(std::string_view utf8);

// The result initialised and set; the BSTR forms give E_OUTOFMEMORY when the
// string cannot be made (the result stays VT_EMPTY then).
void set_empty(VARIANT* result);
// VT_I4 filling the whole 8-byte value, as every reader of VT_I4 expects.
void set_i4(VARIANT* result, int64_t value);
void set_bool(VARIANT* result, bool value);
HRESULT set_bstr(VARIANT* result, std::string_view utf8);
// Takes the caller's reference on `object` (null is allowed).
void set_dispatch(VARIANT* result, IDispatch* object);

// ---- Errors raised to scripts ----------------------------------------------

// Fills the caller's EXCEPINFO (cleared first, wCode 0) with a source, a
// description and an scode, and returns DISP_E_EXCEPTION. A null record only
// gets the return value.
HRESULT raise_exception(EXCEPINFO* info, std::string_view source, std::string_view description, SCODE scode = 0);

// ---- Name tables -----------------------------------------------------------

struct DispatchName {
  const char* name;  // ASCII
  DISPID id;
};

// True when the wide name equals the ASCII name with ASCII letters folded.
bool wide_iequals_ascii(const wchar_t* wide, const char* ascii);

// The DISPID of one name in the table, or DISPID_UNKNOWN.
DISPID find_dispatch_name(std::span<const DispatchName> table, const wchar_t* name);

// GetIDsOfNames over a fixed table: a zero count or a null array gives
// E_INVALIDARG; each name in order gets its DISPID; an unknown (or null) name
// gives DISP_E_UNKNOWNNAME with the earlier DISPIDs written. With
// `null_name_invalid` a null name gives E_INVALIDARG instead.
HRESULT ids_from_table(std::span<const DispatchName> table, LPOLESTR* names, UINT count, DISPID* ids,
                       bool null_name_invalid = false);

// GetTypeInfoCount and GetTypeInfo of an object without type information.
HRESULT no_type_info_count(UINT* count);
// E_POINTER for a null out pointer, which is cleared; DISP_E_BADINDEX for an
// index other than 0, else E_NOTIMPL.
HRESULT no_type_info(UINT index, ITypeInfo** info);

}  // namespace ombrisa
