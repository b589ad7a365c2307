// The Session object. It holds no session data: every member runs a callback
// the runtime bound for this run, so one class serves real sessions, global
// event handlers and pages without session state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objects/composite_dispatch.h"
#include "objects/contents.h"
#include "runtime/intrinsic_objects.h"

namespace ombrisa {

class SessionDispatch final : public CompositeDispatch, public ContentsAccess {
public:
  // DISPIDs of the members.
  enum Member : DISPID {
    kItem = 0,
    kAbandon = 1,
    kSessionId = 2,
    kTimeout = 3,
    kCodePage = 4,
    kRenew = 5,
    kContents = 6,
  };

  // The callables and the id are moved out of `callbacks`. The Contents
  // handle, its three callbacks and the code-page lookup start empty.
  explicit SessionDispatch(SessionObjectCallbacks callbacks);

  // Replaces the Contents handle and callbacks (the old ones go first).
  void set_contents_callbacks(SessionContentsCallbacks callbacks);
  void set_code_page_notify(std::function<void(unsigned)> notify) { code_page_notify_ = std::move(notify); }
  // When it answers true, its code page is what CodePage reads. Set, it
  // takes the place of the callbacks' own lookup.
  std::function<bool(unsigned*)> session_code_page_lookup;

  // A kept object takes over a fresh one's bindings for the next run:
  // every callable, the id, the enabled flag, the Contents handle and the
  // code-page lookup. The run binding is left as it is.
  void rebind_from(const SessionDispatch& other);

  const std::string& session_id() const { return session_id_; }

  // For an object its maker keeps between runs: retire() lets go of every
  // callable and handle, refill() then takes new ones as the constructor
  // would (the Contents handle and the lookup stay empty).
  void retire();
  void refill(SessionObjectCallbacks callbacks);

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
  // A write the store had no room for raises error 7 through `excep` (or
  // answers E_OUTOFMEMORY without one).
  HRESULT invoke_item(WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT store_object(const VARIANT* value, const VARIANT* key_argument, VARIANT* result, EXCEPINFO* excep);
  HRESULT store_value(const VARIANT* value, const VARIANT* key_argument, VARIANT* result, EXCEPINFO* excep);
  HRESULT read_item(const VARIANT* key_argument, VARIANT* result);
  HRESULT invoke_timeout(WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT invoke_code_page(WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT invoke_renew(WORD flags, VARIANT* result);
  // S_OK when the Contents members may run now.
  HRESULT check_contents() const;
  // The run, the enabled flag and the handle, as every ContentsAccess member checks them.
  HRESULT contents_ready() const;

  // The callables are shared with the fresh object they came from: a kept
  // object takes them over for every run without copying each one. What
  // one object changes (the id on Renew, the code-page notice) is its own.
  std::shared_ptr<const SessionObjectCallbacks> callbacks_;
  std::string session_id_;
  std::function<void(unsigned)> code_page_notify_;
  std::shared_ptr<const SessionContentsCallbacks> contents_;  // none until set
};

}  // namespace ombrisa
