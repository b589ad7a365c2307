/*
 * The callback site an Active Script engine talks to. It hands the engine the intrinsic objects as
 * named items, reports the run's LCID, and turns engine errors into error text and AspErrorData
 * fields. Objects are held as counted references through hold and drop. rebind swaps them and
 * clears the per-run error state. Line maps stored per source cookie turn engine positions in
 * generated text back into page-source lines when OnScriptError runs.
 */
#include "pages/script_site.h"

#include <cwchar>

#include "objects/ado_constants.h"
#include "objects/run_forwarder.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Returned for any name the site does not offer, including a masked-off name or one whose object
// is null.
constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x8002802Bu);

// The new object is AddRef'd before the old one is released, so re-holding an object whose only
// reference is the slot's own cannot free it. The same pointer returns early and leaves the count
// unchanged.
void hold(IDispatch*& slot, IDispatch* object) {
  if (slot == object) return;
  if (object) object->AddRef();
  IDispatch* old = slot;
  slot = object;
  if (old) old->Release();
}

// The slot is cleared before Release, so it never points at a released object.
void drop(IDispatch*& slot) {
  IDispatch* old = slot;
  slot = nullptr;
  if (old) old->Release();
}

// A null BSTR gives an empty string; the length comes from SysStringLen rather than the first
// null.
std::string bstr_to_utf8(BSTR text) {
  if (!text) return {};
  return wide_to_utf8(std::wstring(text, SysStringLen(text)));
}

// ":L:C:" in a description: the engine's own position in the generated text.
bool find_position_in_text(const std::string& text, uint64_t& line, int64_t& column) {
  // Returns the index just past the run of ASCII digits starting at `at`, or `at` itself when
  // there are none.
  auto digits = [&](size_t at) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    size_t l_end = digits(i + 1);
    if (l_end == i + 1 || l_end >= text.size() || text[l_end] != ':') continue;
    size_t c_end = digits(l_end + 1);
    if (c_end == l_end + 1 || c_end >= text.size() || text[c_end] != ':') continue;
    std::string l_text = text.substr(i + 1, l_end - i - 1);
    // More than ten digits is skipped before stoull can overflow, and the line must be between 1
    // and 2^32-1, so ":0:3:" is passed over. A column longer than 18 digits becomes INT64_MAX
    // instead of calling stoll.
    if (l_text.size() > 10) continue;
    uint64_t l = std::stoull(l_text);
    if (l < 1 || l > 4294967295ull) continue;
    std::string c_text = text.substr(l_end + 1, c_end - l_end - 1);
    int64_t c = c_text.size() > 18 ? INT64_MAX : std::stoll(c_text);
    line = l;
    column = c;
    return true;
  }
  return false;
}

}  // namespace

ActiveScriptSite::ActiveScriptSite(const SiteObjects& objects, AspErrorData* data, LCID id, bool mapping,
                                   uint32_t mask)
    : error_data(data), lcid(id), line_mapping(mapping), named_item_mask(mask) {
  line_maps_.max_load_factor(1.0f);
  replace_objects(objects);
}

ActiveScriptSite::~ActiveScriptSite() {
  drop(objects_.response);
  drop(objects_.request);
  drop(objects_.server);
  drop(objects_.session);
  drop(objects_.application);
  drop(objects_.asp);
  drop(objects_.object_context);
  drop(objects_.spare);
  drop(objects_.scripting_namespace);
  drop(namespace_item_);
}

// A null member in `o` empties the matching slot.
void ActiveScriptSite::replace_objects(const SiteObjects& o) {
  hold(objects_.response, o.response);
  hold(objects_.request, o.request);
  hold(objects_.server, o.server);
  hold(objects_.session, o.session);
  hold(objects_.application, o.application);
  hold(objects_.asp, o.asp);
  hold(objects_.object_context, o.object_context);
  hold(objects_.spare, o.spare);
  hold(objects_.scripting_namespace, o.scripting_namespace);
}

// Clearing the error text and flags keeps one run from seeing the error state of the run before
// it.
void ActiveScriptSite::rebind(const SiteObjects& objects, AspErrorData* data, LCID id, bool mapping, uint32_t mask) {
  replace_objects(objects);
  error_data = data;
  lcid = id;
  line_mapping = mapping;
  named_item_mask = mask;
  last_error_text.clear();
  error_seen = false;
  error_recorded = false;
}

void ActiveScriptSite::set_namespace_item(IDispatch* item) { hold(namespace_item_, item); }

void ActiveScriptSite::store_line_map(uint32_t cookie, ScriptLineMap map) { line_maps_[cookie] = std::move(map); }

// operator[] inserts an empty map when the cookie had none, and that empty map is what gets
// returned.
ScriptLineMap ActiveScriptSite::replace_line_map(uint32_t cookie, ScriptLineMap&& map) {
  ScriptLineMap& slot = line_maps_[cookie];
  ScriptLineMap old = std::move(slot);
  slot = std::move(map);
  return old;
}

const ScriptLineMap* ActiveScriptSite::line_map(uint32_t cookie) const {
  auto it = line_maps_.find(cookie);
  return it == line_maps_.end() ? nullptr : &it->second;
}

// An unknown cookie still resolves when exactly one map is stored; with two or more maps it gives
// null.
const ScriptLineMap* ActiveScriptSite::map_for(uint32_t cookie) const {
  if (const ScriptLineMap* own = line_map(cookie)) return own;
  if (line_maps_.size() == 1) return &line_maps_.begin()->second;
  return nullptr;
}

HRESULT ActiveScriptSite::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IActiveScriptSite) return E_NOINTERFACE;
  *ppv = static_cast<IActiveScriptSite*>(this);
  AddRef();
  return S_OK;
}

ULONG ActiveScriptSite::AddRef() { return static_cast<ULONG>(++ref_); }

ULONG ActiveScriptSite::Release() {
  int64_t left = --ref_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT ActiveScriptSite::GetLCID(LCID* plcid) {
  if (!plcid) return E_POINTER;
  *plcid = lcid;
  return S_OK;
}

// Both outputs are nulled first, so callers see null on every failure; no ITypeInfo is ever
// supplied.
HRESULT ActiveScriptSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) {
  if (item) *item = nullptr;
  if (info) *info = nullptr;
  if (!name) return kElementNotFound;
  struct Entry {
    const wchar_t* name;
    uint32_t bit;  // 0: offered whatever the mask
    IDispatch* object;
  };
  // An item set through set_namespace_item takes precedence over the one in the site objects.
  IDispatch* scripting = namespace_item_ ? namespace_item_ : objects_.scripting_namespace;
  const Entry table[] = {
      {L"Response", 0x01, objects_.response},
      {L"Request", 0x02, objects_.request},
      {L"Server", 0x04, objects_.server},
      {L"Session", 0x08, objects_.session},
      {L"Application", 0x10, objects_.application},
      {L"ASP", 0, objects_.asp},
      {L"ObjectContext", 0x20, objects_.object_context},
      // The type libraries a page names in METADATA comments: ADO's constants.
      {L"ASPGLOBALTLB", 0x40, ado_constants()},
      {L"ScriptingNamespace", 0x80, scripting},
  };
  // The item is produced only when the engine asks for IUnknown and passes a slot. With a scope
  // present it gets that scope's view of the object, and a null view gives E_OUTOFMEMORY. The
  // AddRef is the reference the caller owns.
  auto answer = [&](const Entry& e) -> HRESULT {
    if ((e.bit && !(named_item_mask & e.bit)) || !e.object) return kElementNotFound;
    if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
      IDispatch* handed = scope_ ? scope_->view_of(e.object) : e.object;
      if (!handed) return E_OUTOFMEMORY;
      handed->AddRef();
      *item = handed;
    }
    return S_OK;
  };
  // Scripts nearly always spell the names as the table does. An exact match
  // is the entry the case-blind walk finds too (no two names differ by case
  // alone), without its per-character locale lowering.
  for (const Entry& e : table)
    if (std::wcscmp(name, e.name) == 0) return answer(e);
  for (const Entry& e : table)
    if (wcscasecmp(name, e.name) == 0) return answer(e);
  return kElementNotFound;
}

HRESULT ActiveScriptSite::GetDocVersionString(BSTR* version) {
  if (!version) return E_POINTER;
  *version = SysAllocString(L"Ombrisa");
  return *version ? S_OK : E_OUTOFMEMORY;
}

int64_t find_mapped_line(const ScriptLineMap& map, uint32_t line, const std::string& text) {
  if (!text.empty()) {
    if (line < map.lines.size() && map.lines[line] == text) return line;
    if (line > 0 && line - 1 < map.lines.size() && map.lines[line - 1] == text) return int64_t(line) - 1;
    int64_t found = -1;
    for (size_t i = 0; i < map.lines.size(); ++i) {
      if (map.lines[i] != text) continue;
      if (found >= 0) return -1;  // ambiguous
      found = int64_t(i);
    }
    return found;
  }
  if (line < map.origins.size()) return line;
  if (line > 0 && line - 1 < map.origins.size()) return int64_t(line) - 1;
  return -1;
}

// On failure the outputs are left untouched. An origin line of 0 has no page source and fails.
// `mapped` is zero-based, one less than the origin line.
bool ActiveScriptSite::map_position(DWORD cookie, ULONG line, const std::string& line_text, const std::string** file,
                                    ULONG* mapped) const {
  const ScriptLineMap* map = map_for(uint32_t(cookie));
  if (!map) return false;
  const int64_t index = find_mapped_line(*map, uint32_t(line), line_text);
  if (index < 0 || size_t(index) >= map->origins.size() || map->origins[size_t(index)].line == 0) return false;
  *mapped = map->origins[size_t(index)].line - 1;
  *file = &map->origins[size_t(index)].file;
  return true;
}

HRESULT ActiveScriptSite::OnScriptError(IActiveScriptError* error) {
  if (!error) return E_POINTER;
  try {
    DWORD cookie = 0;
    ULONG line = 0;
    LONG position = 0;
    const std::string* origin_file = nullptr;  // the file `line` is a line of, once mapped
    if (line_mapping) {
      error->GetSourcePosition(&cookie, &line, &position);
      std::string text;
      BSTR source_line = nullptr;
      if (SUCCEEDED(error->GetSourceLineText(&source_line)) && source_line) {
        text = bstr_to_utf8(source_line);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        SysFreeString(source_line);
      }
      // `line` is both input and output here, so a failed mapping keeps the engine's raw line.
      map_position(cookie, line, text, &origin_file, &line);
    }

    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    std::string description = info.bstrDescription ? bstr_to_utf8(info.bstrDescription) : "script error";
    std::string source = bstr_to_utf8(info.bstrSource);

    uint64_t text_line = 0;
    int64_t text_column = 0;
    if (line_mapping && !description.empty() && find_position_in_text(description, text_line, text_column)) {
      const ScriptLineMap* map = map_for(uint32_t(cookie));
      if (map && text_line - 1 < map->origins.size() && map->origins[size_t(text_line - 1)].line != 0) {
        line = map->origins[size_t(text_line - 1)].line - 1;
        origin_file = &map->origins[size_t(text_line - 1)].file;
        if (text_column > 0) position = text_column - 1;
      }
    }

    error_seen = true;
    uint32_t shown_line = uint32_t(line) + 1;
    if (line_mapping)
      last_error_text = "ActiveScript error at line " + std::to_string(shown_line) + ", col " +
                        std::to_string(int64_t(position) + 1) + ": " + description;
    else
      last_error_text = "ActiveScript error: " + description;

    // Fields are written only when the record is already of the script kind; any other kind is
    // left as it is and error_recorded stays false. A null record counts as recorded.
    if (!error_data) {
      error_recorded = true;
    } else if (error_data->kind == kAspErrorScript) {
      error_recorded = true;
      error_data->description = description;
      error_data->asp_description = description;
      error_data->source = source;
      error_data->origin_file.clear();
      if (line_mapping) {
        error_data->line = int64_t(shown_line);
        error_data->column = int64_t(position) + 1;
        if (origin_file) error_data->origin_file = *origin_file;
      } else {
        error_data->line = 0;
        error_data->column = -1;
      }
      error_data->kind = kAspErrorScript;
      // scode is used when non-zero, sign-extended from 32 bits; otherwise wCode is used.
      error_data->number = info.scode != 0 ? int64_t(int32_t(info.scode)) : int64_t(info.wCode);
    }
    // Frees the BSTRs the engine put in `info`.
    ExcepinfoClear(&info);
  } catch (...) {
    // An error report never fails the engine.
  }
  // Every path, including a caught exception, returns S_OK.
  return S_OK;
}

}  // namespace ombrisa
