// The engine object that hosts drive through IActiveScript and
// IActiveScriptParse, its error object for the site, and the class identifier
// of the engine library.
#pragma once

#include <string>
#include <vector>

#include "engine/run/processor.h"

// {E858B207-468E-4653-A490-1503315CBB80}
inline constexpr CLSID CLSID_Corvale = {
    0xE858B207, 0x468E, 0x4653, {0xA4, 0x90, 0x15, 0x03, 0x31, 0x5C, 0xBB, 0x80}};

// Where one text handed to ParseScriptText lies in the accumulated source.
struct SourceSegment {
  uint64_t start = 1;         // 1-based first line in the accumulated source
  uint64_t count = 1;         // number of lines (at least 1)
  uint64_t context = 0;       // the host's source context cookie
  uint32_t startingLine = 1;  // the host's starting line number (0 taken as 1)
  std::wstring text;          // the text as the host gave it
};

// Line k (1-based) of a text: what lies after the (k-1)-th line feed up to the
// next one. Empty for k 0 or beyond the text.
std::wstring text_line(const std::wstring& text, uint64_t k);

// Where a 1-based line n of the accumulated source lies in the host's terms.
struct ReportPosition {
  DWORD context = 0;
  ULONG line = 0;  // 0-based host line
  std::wstring lineText;
};
ReportPosition map_report_line(const std::wstring& source, const std::vector<SourceSegment>& segments, uint64_t n);

// The error a site receives through OnScriptError. Its count is atomic: the
// site may keep it and release it on another thread.
class ActiveScriptError final : public IActiveScriptError {
public:
  ActiveScriptError(const EXCEPINFO& info, const ReportPosition& where);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetExceptionInfo(EXCEPINFO* pexcepinfo) override;
  HRESULT GetSourcePosition(DWORD* pdwSourceContext, ULONG* pulLineNumber, LONG* plCharacterPosition) override;
  HRESULT GetSourceLineText(BSTR* pbstrSourceLine) override;

private:
  ~ActiveScriptError() = default;

  std::atomic<int32_t> m_ref{1};
  uint32_t m_wCode;
  int32_t m_scode;
  std::wstring m_source, m_description, m_helpFile;
  uint32_t m_helpContext;
  uint32_t m_sourceContext;
  uint32_t m_lineNumber;
  int64_t m_charPosition = 0;
  std::wstring m_lineText;
};

// The script engine: an interpreter that speaks the Active Scripting protocol.
class Corvale final : public CProcessor, public IActiveScript, public IActiveScriptParse, public IScriptStopPoint {
public:
  Corvale();

  // IUnknown and IDispatch (the primary face is the interpreter's).
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  ~Corvale() override;

  // IActiveScript.
  HRESULT SetScriptSite(IActiveScriptSite* pass) override;
  HRESULT GetScriptSite(REFIID riid, void** ppvObject) override;
  HRESULT SetScriptState(SCRIPTSTATE ss) override;
  HRESULT GetScriptState(SCRIPTSTATE* pssState) override;
  HRESULT Close() override;
  HRESULT AddNamedItem(LPCOLESTR pstrName, DWORD dwFlags) override;
  HRESULT AddTypeLib(REFGUID rguidTypeLib, DWORD dwMajor, DWORD dwMinor, DWORD dwFlags) override;
  HRESULT GetScriptDispatch(LPCOLESTR pstrItemName, IDispatch** ppdisp) override;
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* pstidThread) override;
  HRESULT GetScriptThreadID(DWORD dwWin32ThreadId, SCRIPTTHREADID* pstidThread) override;
  HRESULT GetScriptThreadState(SCRIPTTHREADID stidThread, SCRIPTTHREADSTATE* pstsState) override;
  HRESULT InterruptScriptThread(SCRIPTTHREADID stidThread, const EXCEPINFO* pexcepinfo, DWORD dwFlags) override;
  HRESULT Clone(IActiveScript** ppscript) override;

  // IActiveScriptParse.
  HRESULT InitNew() override;
  HRESULT AddScriptlet(LPCOLESTR pstrDefaultName, LPCOLESTR pstrCode, LPCOLESTR pstrItemName,
                       LPCOLESTR pstrSubItemName, LPCOLESTR pstrEventName, LPCOLESTR pstrDelimiter,
                       DWORD_PTR dwSourceContextCookie, ULONG ulStartingLineNumber, DWORD dwFlags, BSTR* pbstrName,
                       EXCEPINFO* pexcepinfo) override;
  HRESULT ParseScriptText(LPCOLESTR pstrCode, LPCOLESTR pstrItemName, IUnknown* punkContext, LPCOLESTR pstrDelimiter,
                          DWORD_PTR dwSourceContextCookie, ULONG ulStartingLineNumber, DWORD dwFlags,
                          VARIANT* pvarResult, EXCEPINFO* pexcepinfo) override;

  // IScriptStopPoint: where the script timeout or a stop interrupted the last run.
  HRESULT GetStopPoint(DWORD* source_context, ULONG* line, BSTR* line_text) override;

  // Resolves one named item through the site (E_UNEXPECTED without one);
  // `name` is ended by a NUL after its `length` characters.
  HRESULT resolve_named_item(const wchar_t* name, std::size_t length);
  HRESULT resolve_named_item(const iwstring& name) { return resolve_named_item(name.c_str(), name.size()); }
  // Hands an error to the site (nothing without a site).
  void report_error(const std::wstring& source, const std::vector<SourceSegment>& segments, const EXCEPINFO& info,
                    uint64_t line);
  // `detail`, when not empty, follows "parse error: " in the description.
  void report_parse_error(const std::wstring& source, const std::vector<SourceSegment>& segments, uint64_t line,
                          EXCEPINFO* caller, const std::wstring& detail = std::wstring());

private:
  bool closed() const noexcept { return m_state == SCRIPTSTATE_CLOSED; }
  IDispatch* primary() noexcept { return static_cast<CProcessor*>(this); }
  void set_library_engine(IDispatch* engine) noexcept;
  void clear_item_values() noexcept;
  void note_driver() noexcept;
  // Script objects made so far stop answering (a reset, a close).
  void retire_script_objects() noexcept;
  void forget_item(const iwstring& name);

  IActiveScriptSite* m_site = nullptr;
  int32_t m_state = SCRIPTSTATE_UNINITIALIZED;
  std::wstring m_source;
  std::vector<SourceSegment> m_segments;
  bool m_runPending = false;
  VBScript* m_library = nullptr;  // one reference for the engine's whole life
  NameMap<_variant_t> m_namedItemTable;
  std::vector<std::wstring> m_itemNames;
  // The names a run start resolves, copied from m_itemNames over the
  // storage of the last start's copy: a pooled engine's starts allocate
  // nothing for them.
  std::vector<std::wstring> m_itemsToResolve;
  NameMap<uint32_t> m_itemFlags;
  CProgram* m_program = nullptr;
};
