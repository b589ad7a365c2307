// The creatable Command, the shared parameter list, the Parameters
// collection with its live enumerator, and the Parameter object.
#pragma once

#include <string>

#include "components/keldb/db_parameter.h"
#include "components/keldb/dual_object.h"
#include "components/keldb/enumerator.h"

namespace keldb {

class CommandObject final : public DualObject<IKELDBCommand> {
public:
  CommandObject();

  HRESULT get_ActiveConnection(IKELDBConnection** out) override;
  HRESULT putref_ActiveConnection(IKELDBConnection* connection) override;
  HRESULT put_ActiveConnection(VARIANT connection) override;
  HRESULT get_CommandText(BSTR* out) override;
  HRESULT put_CommandText(BSTR text) override;
  HRESULT get_CommandType(int64_t* out) override;
  HRESULT put_CommandType(int64_t type) override;
  HRESULT CreateParameter(BSTR name, int64_t type, int64_t direction, int64_t size, VARIANT value,
                          IKELDBParameter** out) override;
  HRESULT get_Parameters(IKELDBParameters** out) override;
  HRESULT Execute(VARIANT* records_affected, VARIANT* parameters, int64_t options, IKELDBRecordset** out) override;

  IKELDBConnection* connection() const { return connection_; }
  const std::wstring& text() const { return text_; }
  int64_t type() const { return type_; }
  const ParameterListRef& parameters() const { return parameters_; }

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~CommandObject() override;
  void store_connection(IKELDBConnection* connection, IDispatch* dispatch);
  HRESULT open_own_connection(BSTR text);
  HRESULT invoke_execute(Call& call);
  HRESULT invoke_create_parameter(Call& call);

  IKELDBConnection* connection_ = nullptr;
  IDispatch* connection_dispatch_ = nullptr;
  std::wstring text_;
  int64_t type_ = 8;
  ParameterListRef parameters_;
  // Kept and read back, without effect: a statement waits as long as the
  // script timeout lets it, and statements with values are always prepared.
  int64_t command_timeout_ = 30, prepared_ = 0;
};

class ParameterObject final : public DualObject<IKELDBParameter> {
public:
  explicit ParameterObject(DbParameterRef parameter);

  HRESULT get_Name(BSTR* out) override;
  HRESULT put_Name(BSTR name) override;
  HRESULT get_Value(VARIANT* out) override;
  HRESULT put_Value(VARIANT value) override;
  HRESULT get_Type(int64_t* out) override;
  HRESULT put_Type(int64_t type) override;
  HRESULT get_Direction(int64_t* out) override;
  HRESULT put_Direction(int64_t direction) override;
  HRESULT get_Size(int64_t* out) override;
  HRESULT put_Size(int64_t size) override;

  const DbParameterRef& record() const { return parameter_; }

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ParameterObject() override = default;
  DbParameterRef parameter_;
};

class ParametersObject final : public DualObject<IKELDBParameters> {
public:
  explicit ParametersObject(ParameterListRef list);

  HRESULT get_Count(int64_t* out) override;
  HRESULT get_Item(VARIANT index, IKELDBParameter** out) override;
  HRESULT get__NewEnum(IEnumVARIANT** out) override;
  HRESULT Append(IDispatch* parameter) override;
  HRESULT Delete(VARIANT index) override;

protected:
  HRESULT invoke_member(DISPID id, Call& call) override;

private:
  ~ParametersObject() override = default;
  ParameterListRef list_;
};

// For Each walks the entries as they stood when the walk began.
class ParametersEnumerator final : public EnumeratorBase {
public:
  ParametersEnumerator(const ParameterListRef& list, size_t position);

private:
  IDispatch* item(size_t position) override;
  EnumeratorBase* copy() const override;
  size_t size() const override { return list_->size(); }

  ParameterListRef list_;  // a copy of the command's list
};

// The entry a name (without case) or a 0-based position selects.
HRESULT resolve_parameter_index(const ParameterList& list, const VARIANT& index, size_t* out);

}  // namespace keldb
