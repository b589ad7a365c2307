// A connection's Errors collection: the driver's records of the last call
// on the connection that failed, each with the number ADO gives its
// SQLSTATE, so that pages which test `conn.Errors(0).Number` (or Err.Number)
// for a duplicate key or a missing table find the numbers they test for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/keldb/dual_object.h"
#include "components/keldb/enumerator.h"
#include "components/keldb/odbc_connection.h"

namespace keldb {

class ConnectionObject;

// Plain late-bound interfaces: their members are reached through Invoke only.
inline constexpr IID IID_IKELDBErrors = {
    0x42DC9E52, 0x44C7, 0x4D12, {0x8D, 0x82, 0xA3, 0x8D, 0x65, 0xF1, 0x53, 0xEC}};
inline constexpr IID IID_IKELDBError = {
    0xC715275A, 0xD5CB, 0x4387, {0x9F, 0xCF, 0x6F, 0xF8, 0x78, 0x23, 0x09, 0x29}};

#define KELDB_LATE_BOUND_INTERFACE(name)                                                                           \
  struct name : IUnknown {                                                                                         \
    virtual ~name() = default;                                                                                     \
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;                                                           \
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;                                  \
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0; \
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,      \
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;                        \
  };
KELDB_LATE_BOUND_INTERFACE(IKELDBErrors)
KELDB_LATE_BOUND_INTERFACE(IKELDBError)
#undef KELDB_LATE_BOUND_INTERFACE

// One entry of the collection.
struct ErrorRecord {
  HRESULT number = 0;
  int32_t native = 0;
  std::wstring sqlstate, description, source;
};
using ErrorList = std::vector<ErrorRecord>;
using ErrorListRef = std::shared_ptr<const ErrorList>;  // replaced whole, never changed

// The HRESULT ADO reports for a driver's SQLSTATE (0x80040E2F for an
// integrity violation, 0x80040E37 for a missing table, ...), E_FAIL for
// the rest.
HRESULT ado_error_number(const std::string& sqlstate);

// The entries for a failure: one per driver record, each numbered by its
// SQLSTATE; without records, one entry of `hr` and `text` (a leading
// "SQLSTATE: " read as its state).
ErrorListRef error_entries(HRESULT hr, const DriverErrors& errors, const std::wstring& text, const wchar_t* source);

class ErrorsObject final : public DualObject<IKELDBErrors> {
public:
  explicit ErrorsObject(ConnectionObject* connection);

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ErrorsObject() override;
  ConnectionObject* connection_;  // referenced
};

class ErrorObject final : public DualObject<IKELDBError> {
public:
  ErrorObject(ErrorListRef list, size_t index);

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ErrorObject() override = default;
  ErrorListRef list_;
  size_t index_;
};

// For Each walks the entries as they stood when the walk began.
class ErrorsEnumerator final : public EnumeratorBase {
public:
  ErrorsEnumerator(ErrorListRef list, size_t position) : EnumeratorBase(position), list_(std::move(list)) {}

private:
  IDispatch* item(size_t position) override { return (new ErrorObject(list_, position))->dispatch(); }
  EnumeratorBase* copy() const override { return new ErrorsEnumerator(list_, position_); }
  size_t size() const override { return list_ ? list_->size() : 0; }

  ErrorListRef list_;
};

}  // namespace keldb
