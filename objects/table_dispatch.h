// The common shape of the intrinsic objects that answer a fixed member table:
// the composite base's IUnknown and run binding, names looked up in the
// table, no type information (DISP_E_BADINDEX for an index other than 0).
#pragma once

#include <span>

#include "objects/composite_dispatch.h"
#include "objects/dispatch_toolkit.h"

namespace ombrisa {

class TableDispatch : public CompositeDispatch {
protected:
  // `names` must outlive the object (a static table).
  TableDispatch(std::span<const DispatchName> names, const std::weak_ptr<int>& run_token)
      : CompositeDispatch(run_token), names_(names) {}
  TableDispatch(std::span<const DispatchName> names, FreeOfRun free) : CompositeDispatch(free), names_(names) {}

  HRESULT type_info(UINT index, LCID, ITypeInfo** info) override { return no_type_info(index, info); }
  HRESULT ids_of_names(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return ids_from_table(names_, names, count, ids);
  }

private:
  std::span<const DispatchName> names_;
};

}  // namespace ombrisa
