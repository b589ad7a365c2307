// The ASPError object Server.GetLastError returns: a read-only copy of one
// error record, by dispatch names and by the typed IASPError getters. It is
// never changed after construction, so any thread may read it.
#pragma once

#include "compiler/asp_error_data.h"
#include "kel.h"
#include "objects/counted_dispatch.h"

namespace ombrisa {

class AspErrorDispatch : public CountedDispatch<IASPError> {
public:
  enum : DISPID {
    kItem = 0,
    kASPCode,
    kNumber,
    kSource,
    kCategory,
    kFile,
    kLine,
    kColumn,
    kDescription,
    kASPDescription,
  };

  // Count 1, a copy of the record.
  explicit AspErrorDispatch(const AspErrorData& error) : error_(error) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT get_ASPCode(BSTR* code) override;
  HRESULT get_Number(long* number) override;
  HRESULT get_Category(BSTR* category) override;
  HRESULT get_File(BSTR* file) override;
  HRESULT get_Line(long* line) override;
  HRESULT get_Description(BSTR* description) override;
  HRESULT get_ASPDescription(BSTR* description) override;
  HRESULT get_Column(long* column) override;
  HRESULT get_Source(BSTR* source) override;

  const AspErrorData& error() const { return error_; }

private:
  const AspErrorData error_;
};

}  // namespace ombrisa
