// A read-only table of named metric texts, names in byte order: what
// Server.Metrics hands to scripts.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "kel/feature_interfaces.h"
#include "objects/counted_dispatch.h"

namespace ombrisa {

class MetricSnapshotDispatch final : public CountedDispatch<IOmbrisaMetricSnapshot> {
public:
  using Table = std::unordered_map<std::string, std::string>;

  explicit MetricSnapshotDispatch(Table values);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT get_Item(VARIANT name, VARIANT* value) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get_Key(VARIANT index, VARIANT* key) override;

private:
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT get_by_copy(DISPID id, const VARIANT& argument, VARIANT* result);

  Table values_;
  std::vector<std::string> sorted_keys_;
};

// The snapshot Server.Metrics returns: always empty. One reference.
MetricSnapshotDispatch* make_empty_metric_snapshot();

}  // namespace ombrisa
