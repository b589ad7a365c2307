// The objects behind the named items ASP, ObjectContext and
// ScriptingNamespace. ASP shows the five intrinsic objects, a CreateObject
// shortcut and the merged members of the page's script engines; the
// ScriptingNamespace objects show only the engines' members, so that one
// script section reaches the procedures and variables of another;
// ObjectContext offers the two transaction members, which do nothing.
//
// All four take the composite base's reference counting, run binding,
// intrinsic slots, children and merged DISPIDs (from 0x20000), and replace
// its names and calls.
#pragma once

#include "objects/composite_dispatch.h"
#include "objects/table_dispatch.h"

namespace ombrisa {

class AspDispatch final : public CompositeDispatch {
public:
  static constexpr DISPID kCreateObject = 6;
  // The Server member that CreateObject forwards to.
  static constexpr DISPID kServerCreateObject = 10;

  explicit AspDispatch(const std::weak_ptr<int>& run_token = {}) : CompositeDispatch(run_token) {}

protected:
  HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;
};

class ObjectContextDispatch final : public TableDispatch {
public:
  static constexpr DISPID kSetComplete = 1;
  static constexpr DISPID kSetAbort = 2;
  static constexpr DispatchName kNames[] = {{"SetComplete", kSetComplete}, {"SetAbort", kSetAbort}};

  explicit ObjectContextDispatch(const std::weak_ptr<int>& run_token = {}) : TableDispatch(kNames, run_token) {}

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;
};

// The children's members only, each under a merged DISPID. The intrinsic
// slots are held for the executor but never shown.
class ScriptingNamespaceDispatch : public CompositeDispatch {
public:
  explicit ScriptingNamespaceDispatch(const std::weak_ptr<int>& run_token = {}) : CompositeDispatch(run_token) {}

protected:
  HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

  // Every name through the merged map: the first child that knows it wins.
  HRESULT get_merged_ids(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
};

// With one child, that child's own DISPIDs pass through unchanged; with more,
// it merges as ScriptingNamespaceDispatch does.
class ScriptingNamespaceItemDispatch final : public ScriptingNamespaceDispatch {
public:
  explicit ScriptingNamespaceItemDispatch(const std::weak_ptr<int>& run_token = {})
      : ScriptingNamespaceDispatch(run_token) {}

protected:
  HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
};

}  // namespace ombrisa
