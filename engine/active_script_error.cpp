// Error reports to the host's site: the line of the accumulated source mapped
// back to the text the host gave, wrapped in an IActiveScriptError.
#include "engine/base/com_guard.h"
#include "engine/base/error_texts.h"
#include "engine/corvale.h"

namespace {

// A null BSTR yields the fallback, or empty text when there is no fallback; for example, a null
// bstrSource becomes "Corvale". The length comes from SysStringLen, so embedded NULs are kept.
std::wstring bstr_text(BSTR s, const wchar_t* fallback) {
  if (!s) return fallback ? std::wstring(fallback) : std::wstring();
  return std::wstring(s, SysStringLen(s));
}

// Empty text gives a null BSTR rather than an allocated empty one, so the host sees null for an
// absent source, help file or line text. A failed allocation also gives null.
BSTR alloc_or_null(const std::wstring& s) {
  return s.empty() ? nullptr : SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// line + starting line - start, less one unless that sum is 0.
ULONG host_line(uint64_t n, const SourceSegment& s) {
  // The result is a zero-based line in the host's text. For example, with start 10, startingLine 5
  // and n 12, the sum is 7 and the line is 6.
  uint64_t sum = n + s.startingLine - s.start;
  return static_cast<ULONG>(sum != 0 ? sum - 1 : 0);
}

}  // namespace

// k counts lines from 1. A k of 0, or a k past the last line, gives empty text. For "a\nb\nc" and
// k 2, begin moves to 2 and end lands on 3, giving "b"; a '\r' before the '\n' would stay in the
// result.
std::wstring text_line(const std::wstring& text, uint64_t k) {
  if (k == 0) return {};
  std::size_t begin = 0;
  for (uint64_t i = 1; i < k; ++i) {
    std::size_t lf = text.find(L'\n', begin);
    if (lf == std::wstring::npos) return {};
    begin = lf + 1;
  }
  std::size_t end = text.find(L'\n', begin);
  return text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

// n is a one-based line of the accumulated source, and 0 gives a default position. Without
// segments, the line is n-1 and its text comes from the whole source. Otherwise the first segment
// covering n supplies the context and a mapped line. Its own text is read at the segment-relative
// line n+1-start, so n 10 in a segment starting at 10 reads that segment's first line.
ReportPosition map_report_line(const std::wstring& source, const std::vector<SourceSegment>& segments, uint64_t n) {
  ReportPosition at;
  if (n == 0) return at;
  if (segments.empty()) {
    at.line = static_cast<ULONG>(n - 1);
    at.lineText = text_line(source, n);
    return at;
  }
  for (const SourceSegment& s : segments) {
    if (s.start <= n && n <= s.start + s.count - 1) {
      at.context = static_cast<DWORD>(s.context);
      at.line = host_line(n, s);
      at.lineText = text_line(s.text, n + 1 - s.start);
      return at;
    }
  }
  // A line that no segment covers is charged to the last segment. The line is 0 when n lies before
  // that segment, and the text is taken from the whole source.
  const SourceSegment& last = segments.back();
  at.context = static_cast<DWORD>(last.context);
  at.line = n < last.start ? 0 : host_line(n, last);
  at.lineText = text_line(source, n);
  return at;
}

// ---------------------------------------------------------------------------
// ActiveScriptError
// ---------------------------------------------------------------------------

namespace {

// The report's wCode: the script's error number where it fits one (a number
// such as vbObjectError + 1000 has none; the scode names the run's end).
uint32_t reported_code(const EXCEPINFO& info) noexcept {
  const int32_t number = error_number(info);
  // Only numbers from 1 to 65535 fit the WORD wCode; any other number, including zero or a
  // negative one, reports 0.
  return number > 0 && number <= 0xFFFF ? static_cast<uint32_t>(number) : 0;
}

}  // namespace

ActiveScriptError::ActiveScriptError(const EXCEPINFO& info, const ReportPosition& where)
    : m_wCode(reported_code(info)),
      m_scode(info.scode),
      m_source(bstr_text(info.bstrSource, L"Corvale")),
      m_description(bstr_text(info.bstrDescription, L"Corvale error")),
      m_helpFile(bstr_text(info.bstrHelpFile, nullptr)),
      m_helpContext(info.dwHelpContext),
      m_sourceContext(where.context),
      m_lineNumber(where.line),
      m_lineText(where.lineText) {}

HRESULT ActiveScriptError::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IActiveScriptError) {
    *ppv = static_cast<IActiveScriptError*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The increment can be relaxed because only the count itself matters. The decrement in Release
// uses acq_rel, so the thread that reaches zero sees all earlier writes before it deletes the
// object.
ULONG ActiveScriptError::AddRef() { return static_cast<ULONG>(m_ref.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG ActiveScriptError::Release() {
  // The return value is the count after the decrement, and the object is deleted when it reaches
  // zero.
  int32_t left = m_ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT ActiveScriptError::GetExceptionInfo(EXCEPINFO* out) {
  if (!out) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    *out = EXCEPINFO{};
    out->wCode = static_cast<WORD>(m_wCode);
    out->bstrSource = alloc_or_null(m_source);
    out->bstrDescription = alloc_or_null(m_description);
    out->bstrHelpFile = alloc_or_null(m_helpFile);
    out->dwHelpContext = m_helpContext;
    out->scode = m_scode;
    return S_OK;
  });
}

HRESULT ActiveScriptError::GetSourcePosition(DWORD* context, ULONG* line, LONG* position) {
  // A null out pointer is skipped rather than rejected, so a caller may ask for any subset of the
  // three values.
  if (context) *context = m_sourceContext;
  if (line) *line = m_lineNumber;
  if (position) *position = static_cast<LONG>(m_charPosition);
  return S_OK;
}

HRESULT ActiveScriptError::GetSourceLineText(BSTR* out) {
  if (!out) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    *out = alloc_or_null(m_lineText);
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// Reports of the engine object
// ---------------------------------------------------------------------------

void Corvale::report_error(const std::wstring& source, const std::vector<SourceSegment>& segments,
                           const EXCEPINFO& info, uint64_t line) {
  // Without a site nothing is reported. Running under com_guard keeps an allocation failure from
  // escaping as an exception.
  if (!m_site) return;
  com_guard([&]() -> HRESULT {
    ActiveScriptError* error = new ActiveScriptError(info, map_report_line(source, segments, line));
    m_site->OnScriptError(error);
    // The site's result is ignored, and this Release gives up the reference held here. A site that
    // keeps the error must therefore AddRef it.
    error->Release();
    return S_OK;
  });
}

void Corvale::report_parse_error(const std::wstring& source, const std::vector<SourceSegment>& segments,
                                 uint64_t line, EXCEPINFO* caller, const std::wstring& detail) {
  EXCEPINFO info{};
  info.bstrSource = SysAllocString(L"Corvale");
  std::wstring description = L"parse error";
  if (!detail.empty()) description += L": " + detail;
  info.bstrDescription = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
  // The help context carries the accumulated-source line of the failure.
  info.dwHelpContext = static_cast<DWORD>(line);
  info.scode = E_FAIL;
  // The caller receives its own copy before the report is made. The local record is then cleared,
  // which frees the two BSTRs allocated here.
  if (caller) ExcepinfoCopy(caller, &info);
  report_error(source, segments, info, line);
  ExcepinfoClear(&info);
}
