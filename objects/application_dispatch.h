// The Application object: values (texts and scalars, with their type) shared
// by every page of a runtime, the application lock, Application.Use and the
// Contents collection. The values and the lock live in the ApplicationState.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/composite_dispatch.h"
#include "objects/contents.h"
#include "runtime/application_state.h"

namespace ombrisa {

class ApplicationDispatch final : public CompositeDispatch, public ContentsAccess {
public:
  // DISPIDs of the members.
  enum Member : DISPID {
    kItem = 0,
    kLock = 1,
    kUnlock = 2,
    kUse = 3,
    kContents = 4,
  };

  using UseCallback = std::function<int(IDispatch* feature, std::string& error)>;

  ApplicationDispatch(std::shared_ptr<ApplicationState> state, UseCallback use);

  // A kept object takes over a fresh one's state and Use callback.
  void rebind_from(const ApplicationDispatch& other);
  const std::shared_ptr<ApplicationState>& state() const { return state_; }
  // For an object its maker keeps between runs: lets go of the state and
  // Use callback, or takes new ones as the constructor would.
  void retire();
  void refill(std::shared_ptr<ApplicationState> state, UseCallback use);

  // ContentsAccess.
  HRESULT item(const VARIANT* key, const VARIANT* value, WORD flags, VARIANT* result) override;
  HRESULT keys(std::vector<std::string>& out) override;
  HRESULT remove(const VARIANT* key) override;
  HRESULT remove_all() override;

protected:
  HRESULT type_info(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  HRESULT invoke_item(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT invoke_use(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT store_object(const VARIANT* value, const VARIANT* key, VARIANT* result, EXCEPINFO* excep);

  std::shared_ptr<ApplicationState> state_;
  UseCallback use_;
};

// The feature object an Application.Use argument names: a VT_DISPATCH, or a
// VT_UNKNOWN that answers IDispatch (references followed), AddRef'ed.
HRESULT get_application_dispatch(const VARIANT* value, IDispatch** out);

}  // namespace ombrisa
