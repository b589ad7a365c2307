// RAII wrappers over BSTR, UTF-8 text and VARIANT, and the exception that
// carries an HRESULT inside the engine and the components.
#pragma once

#include <cstdlib>
#include <utility>

#include "kel/api.h"

class _com_error {
public:
  explicit _com_error(HRESULT hr) noexcept : m_hr(hr) {}
  HRESULT Error() const noexcept { return m_hr; }

private:
  HRESULT m_hr;
};

[[noreturn]] inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

// Owns one BSTR. Null reads as the empty string.
class _bstr_t {
public:
  _bstr_t() noexcept = default;
  KEL_API _bstr_t(char const* utf8);  // exported by the server
  _bstr_t(const wchar_t* text) : m_str(SysAllocString(text)) {}
  _bstr_t(const wchar_t* text, unsigned int count) : m_str(SysAllocStringLen(text, count)) {}
  _bstr_t(const _bstr_t& other) : m_str(other.m_str ? SysAllocStringLen(other.m_str, other.length()) : nullptr) {}
  _bstr_t(_bstr_t&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  ~_bstr_t() { SysFreeString(m_str); }

  _bstr_t& operator=(const _bstr_t& other) {
    if (this != &other) {
      _bstr_t copy(other);
      std::swap(m_str, copy.m_str);
    }
    return *this;
  }
  _bstr_t& operator=(_bstr_t&& other) noexcept {
    std::swap(m_str, other.m_str);
    return *this;
  }

  // Takes ownership of an existing BSTR.
  static _bstr_t attach(BSTR s) noexcept {
    _bstr_t b;
    b.m_str = s;
    return b;
  }
  BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
  BSTR GetBSTR() const noexcept { return m_str; }
  BSTR* GetAddress() noexcept {
    SysFreeString(m_str);
    m_str = nullptr;
    return &m_str;
  }
  BSTR copy() const { return m_str ? SysAllocStringLen(m_str, length()) : nullptr; }
  unsigned int length() const noexcept { return SysStringLen(m_str); }
  const wchar_t* c_str() const noexcept { return m_str ? m_str : L""; }
  operator const wchar_t*() const noexcept { return c_str(); }
  bool operator!() const noexcept { return m_str == nullptr; }

private:
  BSTR m_str = nullptr;
};

// Owns a malloc'ed UTF-8 copy of wide text.
class _str_t {
public:
  _str_t() noexcept = default;
  KEL_API _str_t(wchar_t const* text);  // exported by the server
  _str_t(const _str_t&) = delete;
  _str_t& operator=(const _str_t&) = delete;
  _str_t(_str_t&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  _str_t& operator=(_str_t&& other) noexcept {
    std::swap(m_str, other.m_str);
    return *this;
  }
  ~_str_t() { std::free(m_str); }

  char* Detach() noexcept { return std::exchange(m_str, nullptr); }
  const char* c_str() const noexcept { return m_str ? m_str : ""; }
  operator const char*() const noexcept { return c_str(); }
  char* get() const noexcept { return m_str; }

private:
  char* m_str = nullptr;
};

// True for a value whose VariantClear frees and releases nothing (numbers,
// dates, booleans, references): clearing it only resets the type.
inline bool variant_owns_nothing(const VARIANT& v) noexcept {
  VARTYPE vt = v.vt;
  return vt <= VT_DATE || vt == VT_ERROR || vt == VT_BOOL || (vt >= VT_I1 && vt <= VT_UINT) || (vt & VT_BYREF);
}

// VariantClear without the call where it would only reset the type.
inline void variant_clear_fast(VARIANT* v) noexcept {
  if (variant_owns_nothing(*v))
    v->vt = VT_EMPTY;
  else
    VariantClear(v);
}

// Owns one VARIANT: copies with VariantCopy, releases with VariantClear.
class _variant_t : public tagVARIANT {
public:
  // Inline: the engine makes and drops one of these for nearly every step.
  _variant_t() noexcept { std::memset(static_cast<VARIANT*>(this), 0, sizeof(VARIANT)); }
  _variant_t(const VARIANT& v) {
    VariantInit(this);
    check(VariantCopy(this, &v));
  }
  _variant_t(const VARIANT* v) {
    VariantInit(this);
    if (v) check(VariantCopy(this, v));
  }
  _variant_t(const _variant_t& v) {
    VariantInit(this);
    check(VariantCopy(this, &v));
  }
  _variant_t(_variant_t&& v) noexcept {
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
    v.vt = VT_EMPTY;
  }
  // Takes the value of v without copying; v is left empty.
  _variant_t(VARIANT& v, bool copy) {
    VariantInit(this);
    if (copy) {
      check(VariantCopy(this, &v));
    } else {
      std::memcpy(static_cast<VARIANT*>(this), &v, sizeof(VARIANT));
      v.vt = VT_EMPTY;
    }
  }
  _variant_t(short s) noexcept {
    set(VT_I2);
    iVal = s;
  }
  _variant_t(int i) noexcept {
    set(VT_I8);
    llVal = i;
  }
  _variant_t(long l, VARTYPE t = VT_I4) noexcept {
    set(t);
    llVal = l;
  }
  _variant_t(long long l) noexcept {
    set(VT_I8);
    llVal = l;
  }
  _variant_t(unsigned long long l) noexcept {
    set(VT_UI8);
    ullVal = l;
  }
  _variant_t(double d, VARTYPE t = VT_R8) noexcept {
    set(t);
    dblVal = d;
  }
  _variant_t(float f) noexcept {
    set(VT_R4);
    fltVal = f;
  }
  _variant_t(bool b) noexcept {
    set(VT_BOOL);
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  }
  _variant_t(unsigned char b) noexcept {
    set(VT_UI1);
    bVal = b;
  }
  _variant_t(const wchar_t* s) {
    set(VT_BSTR);
    bstrVal = SysAllocString(s);
  }
  _variant_t(const char* utf8) {
    set(VT_BSTR);
    bstrVal = _bstr_t(utf8).Detach();
  }
  _variant_t(const _bstr_t& s) {
    set(VT_BSTR);
    bstrVal = s.copy();
  }
  _variant_t(IDispatch* d, bool addref = true) noexcept;
  _variant_t(IUnknown* u, bool addref = true) noexcept;
  // Numbers, dates, booleans and references own nothing: VariantClear would
  // only reset the type, which no one reads after destruction.
  ~_variant_t() {
    if (!variant_owns_nothing(*this)) VariantClear(this);
  }

  _variant_t& operator=(const _variant_t& v) {
    if (this != &v) check(VariantCopy(this, &v));
    return *this;
  }
  _variant_t& operator=(const VARIANT& v) {
    if (static_cast<const VARIANT*>(this) != &v) check(VariantCopy(this, &v));
    return *this;
  }
  _variant_t& operator=(_variant_t&& v) noexcept {
    if (this != &v) {
      VariantClear(this);
      std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&v), sizeof(VARIANT));
      v.vt = VT_EMPTY;
    }
    return *this;
  }

  void Clear() noexcept { VariantClear(this); }
  // Gives up the value into a plain VARIANT; this one is left empty.
  VARIANT Detach() noexcept {
    VARIANT out;
    std::memcpy(&out, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return out;
  }
  // Takes a plain VARIANT's value without copying; the source is left empty.
  void Attach(VARIANT& v) noexcept {
    VariantClear(this);
    std::memcpy(static_cast<VARIANT*>(this), &v, sizeof(VARIANT));
    v.vt = VT_EMPTY;
  }
  VARIANT& GetVARIANT() noexcept { return *this; }
  VARIANT* GetAddress() noexcept {
    VariantClear(this);
    return this;
  }
  void ChangeType(VARTYPE t, const VARIANT* src = nullptr) {
    if (!src) src = this;
    if (src == this && vt == t) return;
    VARIANT tmp;
    VariantInit(&tmp);
    HRESULT hr = VariantChangeType(&tmp, src, 0, t);
    if (FAILED(hr)) {
      VariantClear(&tmp);
      _com_issue_error(hr);
    }
    Attach(tmp);
  }

private:
  void set(VARTYPE t) noexcept {
    VariantInit(this);
    vt = t;
  }
  static void check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
  }
};
static_assert(sizeof(_variant_t) == sizeof(VARIANT));

// Ordering of values through VarCmp: true exactly when the left is less.
KEL_API bool operator<(_variant_t const& left, _variant_t const& right);

inline _variant_t::_variant_t(IDispatch* d, bool addref) noexcept {
  set(VT_DISPATCH);
  pdispVal = d;
  if (d && addref) d->AddRef();
}
inline _variant_t::_variant_t(IUnknown* u, bool addref) noexcept {
  set(VT_UNKNOWN);
  punkVal = u;
  if (u && addref) u->AddRef();
}
