// The site every engine of a page run gets: it hands out the intrinsic
// objects as named items and turns the engine's error reports into the run's
// error record, mapped back to the page source line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "compiler/asp_error_data.h"
#include "kel.h"
#include "pages/script_line_map.h"
#include "runtime/setting_defaults.h"

namespace ombrisa {

class RunScope;

// The objects a site holds, each with one reference of the site's own.
struct SiteObjects {
  IDispatch* response = nullptr;
  IDispatch* request = nullptr;
  IDispatch* server = nullptr;
  IDispatch* session = nullptr;
  IDispatch* application = nullptr;
  IDispatch* asp = nullptr;
  IDispatch* object_context = nullptr;
  IDispatch* spare = nullptr;
  IDispatch* scripting_namespace = nullptr;
};

class ActiveScriptSite final : public IActiveScriptSite {
public:
  ActiveScriptSite(const SiteObjects& objects, AspErrorData* error_data, LCID lcid, bool line_mapping,
                   uint32_t named_item_mask);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetLCID(LCID* plcid) override;
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
  HRESULT GetDocVersionString(BSTR* version) override;
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }

  // A reused site: objects swapped, settings replaced, error state cleared;
  // the line maps stay.
  void rebind(const SiteObjects& objects, AspErrorData* error_data, LCID lcid, bool line_mapping,
              uint32_t named_item_mask);
  void set_namespace_item(IDispatch* item);
  // Where the named items come from for the top-level run under way: the
  // script gets that run's forwarders, never the kept objects themselves.
  // Null hands out the objects as they are.
  void set_run_scope(RunScope* scope) { scope_ = scope; }
  RunScope* run_scope() const { return scope_; }
  void store_line_map(uint32_t cookie, ScriptLineMap map);
  // Stores the map and hands back the one it replaces (empty when none).
  ScriptLineMap replace_line_map(uint32_t cookie, ScriptLineMap&& map);
  const ScriptLineMap* line_map(uint32_t cookie) const;
  // The page file and line (0-based) an engine position stands for, through
  // the cookie's line map; false (nothing changed) when it cannot be placed.
  bool map_position(DWORD cookie, ULONG line, const std::string& line_text, const std::string** file,
                    ULONG* mapped) const;

  const SiteObjects& objects() const { return objects_; }
  IDispatch* namespace_item() const { return namespace_item_; }

  std::string last_error_text;
  bool error_seen = false;
  bool error_recorded = false;
  AspErrorData* error_data = nullptr;
  LCID lcid = setting_defaults::kLcid;
  bool line_mapping = true;
  uint32_t named_item_mask = 0;

private:
  ~ActiveScriptSite();
  void replace_objects(const SiteObjects& objects);
  // The map of the cookie: its own, else the only map held.
  const ScriptLineMap* map_for(uint32_t cookie) const;

  std::atomic<int64_t> ref_{1};
  SiteObjects objects_;
  IDispatch* namespace_item_ = nullptr;
  RunScope* scope_ = nullptr;  // the run's, not owned
  std::unordered_map<uint32_t, ScriptLineMap> line_maps_;
};

// The index into a map for an engine line (0-based) and its text; -1 when the
// line cannot be placed.
int64_t find_mapped_line(const ScriptLineMap& map, uint32_t line, const std::string& text);

}  // namespace ombrisa
