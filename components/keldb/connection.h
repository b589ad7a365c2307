// The creatable Connection: an ODBC connection opened from a connection
// string, statements run directly on it, and the recordsets it produced,
// which its Close detaches.
#pragma once

#include <string>
#include <vector>

#include "components/keldb/driver_errors.h"
#include "components/keldb/dual_object.h"
#include "components/keldb/odbc_connection.h"

namespace keldb {

class RecordsetObject;

class ConnectionObject final : public DualObject<IKELDBConnection> {
public:
  ConnectionObject();

  HRESULT get_ConnectionString(BSTR* out) override;
  HRESULT put_ConnectionString(BSTR text) override;
  HRESULT get_State(int64_t* out) override;
  HRESULT Open(BSTR connection_string, BSTR user, BSTR password, int64_t options) override;
  HRESULT Close() override;
  HRESULT Execute(BSTR command_text, VARIANT* records_affected, int64_t options, IKELDBRecordset** out) override;

  bool is_open() const { return state_ == 1 && odbc_; }
  const OdbcConnection* odbc() const { return odbc_; }
  void register_recordset(RecordsetObject* recordset);
  void unregister_recordset(RecordsetObject* recordset);

  // What the Errors collection lists: the entries of the last call on this
  // connection that failed, none once a later call began.
  const ErrorListRef& errors() const { return errors_; }
  void clear_errors() {
    if (errors_) errors_.reset();
  }
  // Records a failure of the driver (its records, else `text`) as the
  // collection's entries; returns the HRESULT the failure is reported by:
  // the number ADO gives the first record's SQLSTATE, else `fallback`.
  HRESULT note_failure(HRESULT fallback, const DriverErrors& errors, const std::wstring& text);

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ConnectionObject() override;
  void detach_recordsets();
  // Hands the driver connection back to the pool, a transaction still open
  // rolled back and autocommit restored first (else it is closed, not kept).
  void release_odbc();
  HRESULT begin_transaction(int64_t* level);
  HRESULT end_transaction(bool commit);
  HRESULT invoke_default(Call& call);
  HRESULT invoke_execute(Call& call);
  HRESULT invoke_transaction(DISPID id, Call& call);

  // What ConnectionString reads: the text connected with, less the password.
  std::wstring connection_string_;
  // The text connected with, password included, kept so Open without
  // arguments reconnects; never shown.
  std::string connect_text_;
  OdbcConnection* odbc_ = nullptr;
  uint8_t state_ = 0;
  bool in_transaction_ = false;  // BeginTrans turned autocommit off
  std::vector<RecordsetObject*> open_recordsets_;
  ErrorListRef errors_;
  // Kept and read back, without effect: rows are always read whole into
  // memory, and statements wait as long as the script timeout lets them.
  int64_t cursor_location_ = 2, command_timeout_ = 30, connection_timeout_ = 15;
};

}  // namespace keldb
