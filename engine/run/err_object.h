// The Err object that scripts see, and the record the interpreter fills
// when a run or a call fails.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/base/error_texts.h"
#include "kel.h"

// An EXCEPINFO record with an IDispatch face. The interpreter passes the
// EXCEPINFO base to callees and pushes the IDispatch base onto the stack.
class Error : public EXCEPINFO, public IDispatch {
public:
  Error();
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~Error();

  EXCEPINFO* info() noexcept { return this; }
  IDispatch* dispatch() noexcept { return this; }
  // The script's error number (signed, 32 bits) and setting it.
  int32_t number() const noexcept { return error_number(*this); }
  void set_number(int32_t number) noexcept { set_error_number(*this, number); }
  // Sets the number, the engine's source and the number's own text (or
  // `text` when given), replacing what the record held.
  void describe(int32_t number, const wchar_t* text = nullptr);
  // Replaces source and description (the previous strings freed).
  void set_texts(const wchar_t* source, const wchar_t* description);
  // Back to the state of a new Err object. Inline: a script object's end
  // clears its record each time, and most records hold no texts.
  void clear_all() noexcept {
    if (bstrSource || bstrDescription || bstrHelpFile) [[unlikely]]
      free_texts();
    std::memset(static_cast<EXCEPINFO*>(this), 0, sizeof(EXCEPINFO));
    m_hr = E_FAIL;
    m_argErr = 0;
  }

  int32_t m_ref = 1;
  HRESULT m_hr = E_FAIL;  // status of the interpreter's last member call or arithmetic
  UINT m_argErr = 0;
  // The kind, line and text the record held before a failed activation's
  // end wrote its own (end_of_failed_run): an error carried on from a
  // Function run inside a statement is handled as the words handle it, with
  // these (clock_throw_nested).
  SCODE m_scodeBefore = 0;
  DWORD m_lineBefore = 0;
  void* m_textBefore = nullptr;

private:
  HRESULT raise_into(DISPPARAMS* params, EXCEPINFO* excep);
  void free_texts() noexcept;  // the record's texts freed (the record is zeroed after)
};

// A copy of an Err record, put back when it goes: around a Class_Terminate,
// which runs wherever an object's last reference goes (while a statement's
// error is being handled too), so that what it does to the run's one Err
// does not change the error the page is about to read.
class ErrorRecordKept {
public:
  explicit ErrorRecordKept(Error& err) noexcept;
  ~ErrorRecordKept();
  ErrorRecordKept(const ErrorRecordKept&) = delete;
  ErrorRecordKept& operator=(const ErrorRecordKept&) = delete;

private:
  Error& err_;
  EXCEPINFO info_{};
  HRESULT hr_;
  UINT arg_err_;
};
