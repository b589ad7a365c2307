// The template language shared by the page controller and the templators:
// marks "(#" and "#)", the escape "^", a command character right after the
// open mark, "|" opening the parameter list once and "#|#" separating
// parameters. The engine scans the text and hands every tag to its owner's
// DrawTag; literal text goes to the current output sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/plix/output_sinks.h"

namespace plix {

// The command characters of each owner, in the order they are stored.
inline constexpr std::wstring_view kPlixCommandChars = L"%;:*/=~+-$\\&|!?`@";
inline constexpr std::wstring_view kPlixedTemplatorCommandChars = L"%;:*/=~+-$\\&|";
inline constexpr std::wstring_view kTextTemplatorCommandChars = L" \t\r\n";

struct TemplateTag {
  wchar_t command = 0;  // 0 when the tag has none
  std::wstring name;
  std::vector<std::wstring> params;
  void clear() {
    command = 0;
    name.clear();
    params.clear();
  }
};

// A template split once: literal 0, tag 0, literal 1, ..., tag N-1, literal N.
// Shared read-only between threads; only the count changes, atomically.
class CompiledTemplate {
public:
  // A new, empty template with a count of 1.
  static CompiledTemplate* Create();
  void AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  std::vector<BSTR> literals;
  std::vector<TemplateTag> tags;
  // Last modification of the file it was made from, in 100 ns units since
  // 1601-01-01; 0 when not made from a file.
  uint64_t modified_stamp = 0;

private:
  CompiledTemplate() = default;
  ~CompiledTemplate();
  std::atomic<int64_t> ref_count_{1};
};

// Releases its compiled template when it goes out of scope.
struct CompiledTemplateRef {
  CompiledTemplate* p = nullptr;
  explicit CompiledTemplateRef(CompiledTemplate* t) : p(t) {}
  CompiledTemplateRef(const CompiledTemplateRef&) = delete;
  CompiledTemplateRef& operator=(const CompiledTemplateRef&) = delete;
  ~CompiledTemplateRef() {
    if (p) p->Release();
  }
};

class CTemplatorConcept {
public:
  explicit CTemplatorConcept(std::wstring_view command_chars);
  virtual ~CTemplatorConcept();
  CTemplatorConcept(const CTemplatorConcept&) = delete;
  CTemplatorConcept& operator=(const CTemplatorConcept&) = delete;

  // The owner's handler for one tag, called in text order while rendering.
  virtual HRESULT DrawTag(const TemplateTag& tag) = 0;

  // Chooses the output sink: the page's Response, a stream component, a text
  // stream or an IStream, asked in that order. Null removes the sink; an
  // object of no accepted kind leaves none and gives E_INVALIDARG.
  HRESULT SetOutput(IUnknown* object);
  // The current sink's object with a reference, or null and S_OK.
  HRESULT GetOutput(IUnknown** out);
  // Writes to the current sink; E_FAIL when there is none.
  HRESULT Write(BSTR text);
  // The stream component when it is the current sink, else null (no reference).
  IStreamObject* StreamSink() const;

  HRESULT RenderTemplateText(BSTR text);
  HRESULT RenderTemplateText(const wchar_t* text, size_t length);
  // Fills an empty compiled template; on failure it is partly filled and the
  // caller releases it without rendering.
  HRESULT CompileTemplate(BSTR text, CompiledTemplate& compiled);
  HRESULT CompileTemplate(const wchar_t* text, size_t length, CompiledTemplate& compiled);
  HRESULT RenderCompiledTemplate(const CompiledTemplate& compiled);
  // Scans one tag from `pos` (just after "(#"); on success `pos` stands on its "#)".
  HRESULT ParseTag(const wchar_t* text, size_t length, size_t& pos, TemplateTag& tag) const;

  const std::wstring& command_chars() const { return command_chars_; }

private:
  HRESULT WriteChar(wchar_t c);
  HRESULT WriteText(const wchar_t* text, size_t length);

  std::wstring escape_ = L"^", open_mark_ = L"(#", close_mark_ = L"#)", command_chars_, separator_ = L"|",
               param_separator_ = L"#|#";
  ITextStreamWrapper* current_sink_ = nullptr;
  CTS_ASPResponse response_sink_;
  CTS_ADODBStream stream_sink_;
  CTS_ScriptingTextStream text_stream_sink_;
  CTS_Stream istream_sink_;
  // The reused one-character string of direct rendering.
  BSTR one_char_ = nullptr;
};

// The error every unbalanced mark reports.
HRESULT report_invalid_mark_order();

}  // namespace plix
