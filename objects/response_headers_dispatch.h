// Response.Headers: the run's header list as an object. "Item", "Add" and
// "Remove" are members; any other name becomes a dynamic DISPID (from 100)
// that reads and sets the header of that name. The name maps and the counter
// outlive rebinding, so DISPIDs an engine cached stay valid.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "kel.h"
#include "objects/composite_dispatch.h"
#include "objects/counted_dispatch.h"
#include "objects/response_headers.h"

namespace ombrisa {

// The name (rgvarg[1]) and value (rgvarg[0]) of a header put or Add, both
// sanitised: the first failing conversion, or DISP_E_TYPEMISMATCH for a name
// that is empty after sanitising. The caller checked the argument count.
HRESULT header_pair_arguments(DISPPARAMS* params, std::string& name, std::string& value);

class ResponseHeadersDispatch : public CountedDispatch<IOmbrisaResponseHeaders> {
public:
  static constexpr DISPID kItem = 0;
  static constexpr DISPID kAdd = 2;
  static constexpr DISPID kRemove = 3;
  static constexpr DISPID kFirstDynamic = 100;

  ResponseHeadersDispatch(ResponseHeaderList* headers, const uint8_t* output_enabled, int32_t* committed,
                          const RunBinding& binding);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  HRESULT get_Item(VARIANT name, BSTR* value) override;
  HRESULT put_Item(VARIANT name, BSTR value) override;
  HRESULT Add(BSTR name, BSTR value) override;
  HRESULT Remove(BSTR name) override;
  virtual ~ResponseHeadersDispatch() = default;

  // Done by the Response object for each run; allocates nothing.
  void rebind(ResponseHeaderList* headers, const uint8_t* output_enabled, int32_t* committed,
              const RunBinding& binding) noexcept;

private:
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT ids_of_names(LPOLESTR* names, UINT count, DISPID* ids);
  // Changes are dropped silently once committed or while output is off.
  bool blocked() const { return (committed_ && *committed_ != 0) || (output_enabled_ && *output_enabled_ != 1); }

  ResponseHeaderList* headers_;
  const uint8_t* output_enabled_;
  int32_t* committed_;
  std::unordered_map<std::string, DISPID> ids_by_name_;  // lower-cased name
  std::unordered_map<DISPID, std::string> names_by_id_;  // first spelling seen
  DISPID next_dispid_ = kFirstDynamic;
  RunBinding binding_;
};

}  // namespace ombrisa
