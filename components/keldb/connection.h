// The creatable Connection: an ODBC connection opened from a connection
// string, statements run directly on it, and the recordsets it produced,
// which its Close detaches.
#pragma once

#include <string>
#include <vector>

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

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ConnectionObject() override;
  void detach_recordsets();
  HRESULT invoke_default(Call& call);
  HRESULT invoke_execute(Call& call);

  // What ConnectionString reads: the text connected with, less the password.
  std::wstring connection_string_;
  // The text connected with, password included, kept so Open without
  // arguments reconnects; never shown.
  std::string connect_text_;
  OdbcConnection* odbc_ = nullptr;
  uint8_t state_ = 0;
  std::vector<RecordsetObject*> open_recordsets_;
};

}  // namespace keldb
