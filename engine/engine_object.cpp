// The engine object: site, state machine, named items and script text of the
// Active Scripting protocol, on top of the interpreter it derives from.
#include <algorithm>

#include "engine/base/com_guard.h"
#include "engine/corvale.h"
#include "engine/run/err_object.h"
#include "engine/front/parser.h"
#include "engine/builtins/vbscript_library.h"

namespace {

// Number of lines of a text handed to ParseScriptText: one more than its line
// feeds, less the one that ends a text of two lines or more.
uint64_t segment_line_count(const std::wstring& code) {
  uint64_t count = 1 + static_cast<uint64_t>(std::count(code.begin(), code.end(), L'\n'));
  // Example: "a\nb\n" has two line feeds, so 3, less the final one: 2; "a" and "" give 1, and "\n"
  // gives 2, then 1.
  if (!code.empty() && code.back() == L'\n' && count >= 2) --count;
  return count;
}

}  // namespace

Corvale::Corvale() : CProcessor(256) {
  m_library = new VBScript();
  // The library is attached at once, without a program, so the named item table is in place before
  // any script text arrives.
  attach(nullptr, m_library, &m_namedItemTable);
}

Corvale::~Corvale() {
  // Script objects hold the engine, so none is left that could still run.
  retire_script_objects();
  // The interpreter is detached before the program, item values, site and library it points at are
  // released; the library goes last.
  attach(nullptr, nullptr, nullptr);
  if (m_program) m_program->Release();
  m_program = nullptr;
  clear_item_values();
  if (m_site) m_site->Release();
  m_site = nullptr;
  m_itemFlags.clear();
  m_itemNames.clear();
  m_namedItemTable.clear();
  m_segments.clear();
  m_source.clear();
  if (m_library) static_cast<IDispatch*>(m_library)->Release();
  m_library = nullptr;
}

// ---------------------------------------------------------------------------
// IUnknown / IDispatch
// ---------------------------------------------------------------------------

HRESULT Corvale::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered with the IActiveScript view, while IDispatch hands out primary(); the
  // reference taken below is on the engine either way.
  if (riid == IID_IUnknown || riid == IID_IActiveScript) {
    *ppv = static_cast<IActiveScript*>(this);
  } else if (riid == IID_IActiveScriptParse32 || riid == IID_IActiveScriptParse64) {
    *ppv = static_cast<IActiveScriptParse*>(this);
  } else if (riid == IID_IDispatch) {
    *ppv = primary();
  } else if (riid == IID_IScriptStopPoint) {
    *ppv = static_cast<IScriptStopPoint*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Corvale::AddRef() { return CProcessor::AddRef(); }
ULONG Corvale::Release() { return CProcessor::Release(); }

HRESULT Corvale::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT Corvale::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT Corvale::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  // Once the engine reports closed(), dispatch calls on it fail with E_UNEXPECTED instead of
  // reaching the interpreter.
  if (closed()) return E_UNEXPECTED;
  return CProcessor::GetIDsOfNames(riid, names, count, lcid, ids);
}

HRESULT Corvale::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) {
  if (closed()) return E_UNEXPECTED;
  return CProcessor::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void Corvale::set_library_engine(IDispatch* engine) noexcept {
  if (!m_library) return;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  arg.pdispVal = engine;  // the library keeps it without a reference
  // One positional argument and no named ones; the call's HRESULT is not checked, and a null
  // engine passes a null dispatch.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  static_cast<IDispatch*>(m_library)->Invoke(-100, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// Script objects answer only on the thread that drives the engine: the one
// that called it last through the scripting interfaces.
void Corvale::note_driver() noexcept {
  // A release store, so the script objects on other threads that check the driving thread see the
  // new id.
  m_run.m_engineThread.store(std::this_thread::get_id(), std::memory_order_release);
}

void Corvale::clear_item_values() noexcept {
  // Only the values are cleared; the names stay in the table, so each item is fetched from the
  // site again on the next start.
  for (auto& item : m_namedItemTable) item.second.Clear();
}

void Corvale::retire_script_objects() noexcept {
  // Bumping the generation makes every script object of earlier runs dead to callers from now on.
  m_run.m_engineGeneration.fetch_add(1, std::memory_order_acq_rel);
  // A pending interrupt aimed at an ended run is dropped, so it cannot stop the next one.
  m_run.m_interruptFlag.store(0, std::memory_order_relaxed);
}

void Corvale::forget_item(const iwstring& name) {
  m_namedItemTable.erase(name);
  m_itemFlags.erase(name);
  // Names match regardless of case, the same way the table keys compare.
  auto same = [&](const std::wstring& n) { return iview(n) == iwstring_view(name); };
  m_itemNames.erase(std::remove_if(m_itemNames.begin(), m_itemNames.end(), same), m_itemNames.end());
  std::vector<std::wstring>& global_items = gmitems();
  global_items.erase(std::remove_if(global_items.begin(), global_items.end(), same), global_items.end());
}

HRESULT Corvale::resolve_named_item(const wchar_t* name, std::size_t length) {
  if (!m_site) return E_UNEXPECTED;
  IUnknown* unknown = nullptr;
  ITypeInfo* typeInfo = nullptr;
  // The name's own characters, ended by its terminator: no copy to make.
  HRESULT hr = m_site->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unknown, &typeInfo);
  // The type info is never used, so it is released at once, even on failure.
  if (typeInfo) typeInfo->Release();
  if (FAILED(hr)) {
    if (unknown) unknown->Release();
    return hr;
  }
  IDispatch* dispatch = nullptr;
  // A site that answers S_OK without an object leaves the item's slot Empty and still succeeds.
  if (unknown) {
    hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    unknown->Release();
    // When the object has no IDispatch, the failure is returned and the item's previous value
    // stays untouched.
    if (FAILED(hr)) return hr;
  }
  // A known item's entry is found by the name as it is, without a key made.
  const auto known = m_namedItemTable.find(iview(name, length));
  _variant_t& slot = known != m_namedItemTable.end() ? known->second : m_namedItemTable[iwstring(name, length)];
  // The old value is released before the new reference moves in, so resolving an item again does
  // not leak its earlier object.
  slot.Clear();
  if (dispatch) {
    slot.vt = VT_DISPATCH;
    slot.pdispVal = dispatch;  // the reference moves into the table
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// IActiveScript
// ---------------------------------------------------------------------------

HRESULT Corvale::SetScriptSite(IActiveScriptSite* site) {
  return com_guard([&]() -> HRESULT {
    if (closed()) return E_UNEXPECTED;
    // The new site is held before the old one is let go, so passing the current site again cannot
    // drop its last reference.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    // Values fetched from the previous site are dropped; the next start asks the new site for
    // them.
    clear_item_values();
    return S_OK;
  });
}

HRESULT Corvale::GetScriptSite(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!m_site) return E_UNEXPECTED;
  return m_site->QueryInterface(riid, ppv);
}

HRESULT Corvale::SetScriptState(SCRIPTSTATE ss) {
  note_driver();
  return com_guard([&]() -> HRESULT {
    // A closed engine accepts only SCRIPTSTATE_CLOSED; every other state fails.
    if (ss != SCRIPTSTATE_CLOSED && closed()) return E_UNEXPECTED;
    switch (ss) {
      // The parsed program and m_runPending are kept, so a later start can run the same program
      // again.
      case SCRIPTSTATE_UNINITIALIZED:
        clear_item_values();
        set_library_engine(nullptr);
        reset();
        retire_script_objects();
        m_state = SCRIPTSTATE_UNINITIALIZED;
        return S_OK;
      case SCRIPTSTATE_STARTED:
      case SCRIPTSTATE_CONNECTED: {
        // Without newly parsed text, a start only records the state and runs nothing.
        if (!m_runPending) {
          m_state = SCRIPTSTATE_STARTED;
          return S_OK;
        }
        if (m_site) {
          HRESULT first = S_OK;
          // A copy, as the site may add items while it answers; held in a
          // local while the names are resolved, so that a start within one
          // of those answers makes a copy of its own.
          std::vector<std::wstring> names = std::move(m_itemsToResolve);
          names = m_itemNames;
          for (const std::wstring& name : names) {
            HRESULT hr = resolve_named_item(name.c_str(), name.size());
            // Every item is tried; the first failure is returned only after all of them were
            // asked.
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
          }
          m_itemsToResolve = std::move(names);
          if (FAILED(first)) return first;
        } else if (!m_itemNames.empty()) {
          // Items were added but no site can supply them, so the start fails.
          return E_UNEXPECTED;
        }
        if (!m_program) return E_UNEXPECTED;
        note_driver();
        // attach ends with a reset: the run starts from fresh globals, and a
        // second reset would only copy their initial values again.
        attach(m_program, m_library, &m_namedItemTable);
        set_library_engine(primary());
        // Objects left by any earlier run are retired before this run makes its own.
        retire_script_objects();
        // Zero means no stop point: GetStopPoint answers S_FALSE until the run records a line.
        m_run.m_stopLine = 0;
        if (m_site) m_site->OnEnterScript();
        HRESULT hr = run();
        // OnLeaveScript follows OnEnterScript even when the run fails.
        if (m_site) m_site->OnLeaveScript();
        if (FAILED(hr)) {
          // The error is reported against the combined source, so its line maps back to the
          // segment it came from; m_state is left as it was.
          report_error(m_source, m_segments, *m_run.m_err->info(), m_run.m_err->dwHelpContext);
          return hr;
        }
        // m_runPending stays set, so each later STARTED or CONNECTED runs the program again from
        // fresh globals.
        m_state = SCRIPTSTATE_STARTED;
        return S_OK;
      }
      case SCRIPTSTATE_CLOSED:
        return Close();
      default:
        // Other states are only recorded.
        m_state = ss;
        return S_OK;
    }
  });
}

HRESULT Corvale::GetScriptState(SCRIPTSTATE* pss) {
  if (!pss) return E_POINTER;
  *pss = static_cast<SCRIPTSTATE>(m_state);
  return S_OK;
}

HRESULT Corvale::Close() {
  note_driver();
  return com_guard([&]() -> HRESULT {
    if (m_program) m_program->Release();
    m_program = nullptr;
    // The program is detached while the library and item table stay attached; item values are
    // cleared before everything is detached.
    attach(nullptr, m_library, &m_namedItemTable);
    clear_item_values();
    attach(nullptr, nullptr, nullptr);
    retire_script_objects();
    m_source.clear();
    m_segments.clear();
    m_runPending = false;
    // The site is released last, after the script state it served is gone.
    if (m_site) m_site->Release();
    m_site = nullptr;
    m_state = SCRIPTSTATE_CLOSED;
    return S_OK;
  });
}

HRESULT Corvale::AddNamedItem(LPCOLESTR name, DWORD flags) {
  if (!name) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    iwstring key(name);
    // A name already known, in any case, keeps its first spelling and gets the new flags ORed in:
    // ISVISIBLE then GLOBALMEMBERS leaves both set.
    bool known = m_namedItemTable.count(key) != 0;
    if (!known) {
      m_namedItemTable.emplace(key, _variant_t());
      m_itemNames.emplace_back(name);
    }
    uint32_t& stored = m_itemFlags[key];
    stored = known ? (stored | flags) : flags;
    // The global members list gains the name once, compared regardless of case.
    if (stored & SCRIPTITEM_GLOBALMEMBERS) {
      std::vector<std::wstring>& global_items = gmitems();
      bool listed = std::any_of(global_items.begin(), global_items.end(),
                                [&](const std::wstring& n) { return iview(n) == iwstring_view(key); });
      if (!listed) global_items.emplace_back(name);
    }
    // Without a site, the item is resolved when the script starts.
    if (!m_site) return S_OK;
    HRESULT hr = resolve_named_item(key);
    // An item the site cannot supply is not recorded, so that starting the
    // script does not trip over it again.
    if (FAILED(hr) && !known) forget_item(key);
    return hr;
  });
}

// Type libraries are accepted and ignored.
HRESULT Corvale::AddTypeLib(REFGUID, DWORD, DWORD, DWORD) { return S_OK; }

HRESULT Corvale::GetScriptDispatch(LPCOLESTR, IDispatch** ppdisp) {
  if (!ppdisp) return E_POINTER;
  *ppdisp = nullptr;
  // Nothing has been parsed yet, so there is no global object to hand out.
  if (!m_program) return E_UNEXPECTED;
  return com_guard([&]() -> HRESULT {
    // attach resets the globals, so it runs only when another program is attached, keeping the
    // current run's globals otherwise.
    if (m_program != m_run.m_p0) attach(m_program, m_library, &m_namedItemTable);
    note_driver();
    set_library_engine(primary());
    // The caller receives a reference of its own.
    primary()->AddRef();
    *ppdisp = primary();
    return S_OK;
  });
}

HRESULT Corvale::GetCurrentScriptThreadID(SCRIPTTHREADID* pstid) {
  if (!pstid) return E_POINTER;
  *pstid = static_cast<SCRIPTTHREADID>(-1);
  return S_OK;
}

HRESULT Corvale::GetScriptThreadID(DWORD, SCRIPTTHREADID* pstid) {
  if (!pstid) return E_POINTER;
  *pstid = static_cast<SCRIPTTHREADID>(-2);
  return S_OK;
}

HRESULT Corvale::GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE* pstate) {
  if (!pstate) return E_POINTER;
  *pstate = SCRIPTTHREADSTATE_NOTINSCRIPT;
  return S_OK;
}

// Called from any thread (the host's watchdog): touches the atomic flag only.
// SCRIPTINTERRUPT_RAISEEXCEPTION marks the hard interrupt of a timeout or a
// stop, which terminators obey too; without it the page ends itself
// (Response.End), and a soft interrupt never replaces a hard one.
HRESULT Corvale::InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD flags) {
  if (flags & SCRIPTINTERRUPT_RAISEEXCEPTION) {
    // A hard interrupt is stored unconditionally, overwriting a soft one.
    m_run.m_interruptFlag.store(kInterruptHard, std::memory_order_relaxed);
  } else {
    int32_t none = 0;
    // The exchange succeeds only from 0, so a soft request never overwrites any interrupt already
    // pending.
    m_run.m_interruptFlag.compare_exchange_strong(none, kInterruptSoft, std::memory_order_relaxed);
  }
  return S_OK;
}

HRESULT Corvale::Clone(IActiveScript**) { return E_NOTIMPL; }

HRESULT Corvale::GetStopPoint(DWORD* source_context, ULONG* line, BSTR* line_text) {
  // The line text is nulled first, so a caller sees null when S_FALSE comes back.
  if (line_text) *line_text = nullptr;
  if (closed() || m_run.m_stopLine == 0) return S_FALSE;
  return com_guard([&]() -> HRESULT {
    // The stop line counts lines of the combined text; it is mapped back to that segment's cookie
    // and its own line numbering.
    const ReportPosition at = map_report_line(m_source, m_segments, m_run.m_stopLine);
    if (source_context) *source_context = at.context;
    if (line) *line = at.line;
    // The caller owns and frees the returned string.
    if (line_text) *line_text = SysAllocStringLen(at.lineText.data(), static_cast<UINT>(at.lineText.size()));
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// IActiveScriptParse
// ---------------------------------------------------------------------------

HRESULT Corvale::InitNew() {
  note_driver();
  return com_guard([&]() -> HRESULT {
    if (closed()) return E_UNEXPECTED;
    if (m_program) m_program->Release();
    m_program = nullptr;
    // Detaching the program resets the run before its objects are retired and all items are
    // forgotten.
    attach(nullptr, m_library, &m_namedItemTable);
    retire_script_objects();
    clear_item_values();
    m_namedItemTable.clear();
    m_itemNames.clear();
    m_itemFlags.clear();
    // Global member names are dropped along with the items, so a fresh set of AddNamedItem calls
    // starts empty.
    gmitems().clear();
    m_source.clear();
    m_segments.clear();
    m_runPending = false;
    set_library_engine(nullptr);
    // The library is reattached with no program, leaving the engine as it was after construction.
    attach(nullptr, m_library, &m_namedItemTable);
    m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  });
}

HRESULT Corvale::AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, DWORD_PTR, ULONG,
                              DWORD, BSTR*, EXCEPINFO*) {
  return E_NOTIMPL;
}

HRESULT Corvale::ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown*, LPCOLESTR, DWORD_PTR cookie,
                                 ULONG startingLine, DWORD, VARIANT* result, EXCEPINFO* excep) {
  // The result is set to Empty before any check, so even an E_INVALIDARG leaves it defined.
  if (result) VariantInit(result);
  if (!code) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    // Copies are used so that a failed parse leaves the committed source and segments untouched.
    std::wstring candidate = m_source;
    std::vector<SourceSegment> segments = m_segments;
    // A line feed is added when missing, so the new text always begins on a line of its own.
    if (!candidate.empty() && candidate.back() != L'\n') candidate.push_back(L'\n');

    SourceSegment segment;
    segment.start = 1 + static_cast<uint64_t>(std::count(candidate.begin(), candidate.end(), L'\n'));
    segment.text = code;
    segment.count = segment_line_count(segment.text);
    segment.context = cookie;
    // A starting line of 0 is treated as 1.
    segment.startingLine = startingLine == 0 ? 1 : startingLine;
    candidate += segment.text;
    segments.push_back(std::move(segment));

    note_driver();
    const wchar_t* cursor = candidate.c_str();
    // The whole combined text is parsed again, not only the new segment, so procedures from
    // earlier text stay visible to the new code.
    CProgram* program = parse_program(&cursor);
    if (program->failed()) {
      uint64_t line = program->line + 1;
      std::wstring detail = program->syntaxErrorDetail;
      program->Release();
      // The error is mapped using the candidate segments, so it points into the text just handed
      // in.
      report_parse_error(candidate, segments, line, excep, detail);
      // Nothing is committed: the previous program remains and can still run.
      return E_FAIL;
    }
    if (m_program) m_program->Release();
    m_program = program;
    m_source = std::move(candidate);
    m_segments = std::move(segments);
    // The next STARTED or CONNECTED executes the new program.
    m_runPending = true;
    if (m_program != m_run.m_p0) {
      attach(m_program, m_library, &m_namedItemTable);
      // Objects of the previous program are retired once the new one is attached.
      retire_script_objects();
    }
    set_library_engine(primary());
    m_state = SCRIPTSTATE_INITIALIZED;
    return S_OK;
  });
}
