/*
 * Scans template text in two ways: rendering it directly, where literal characters go straight to
 * the current output sink and each tag is parsed and passed to DrawTag as it is met, or compiling
 * it once into alternating literals and parsed tags that RenderCompiledTemplate later replays in
 * the same order. ParseTag serves both paths and leaves the position on the closing mark, which
 * each caller then skips. A sink must be chosen with SetOutput before rendering, since every write
 * fails with E_FAIL without one. Compiled templates are reference counted and freed, with their
 * literal strings, on the last Release.
 */
#include "components/plix/templator_concept.h"

#include <initializer_list>

#include "components/plix/framework.h"

namespace plix {

namespace {

// Does `mark` start at `pos`? Exact, character by character.
inline bool at(const wchar_t* text, size_t length, size_t pos, const std::wstring& mark) {
  // Checks the remaining length before comparing, so a mark running past `length` simply does not
  // match; every caller passes a `pos` no greater than `length`.
  if (mark.size() > length - pos) return false;
  for (size_t i = 0; i < mark.size(); ++i)
    if (text[pos + i] != mark[i]) return false;
  return true;
}

// The first of `marks` that starts at `pos`, or null.
inline const std::wstring* mark_at(const wchar_t* text, size_t length, size_t pos,
                                   std::initializer_list<const std::wstring*> marks) {
  // The marks are tried in the order listed and the first that matches is returned.
  for (const std::wstring* mark : marks)
    if (at(text, length, pos, *mark)) return mark;
  return nullptr;
}

}  // namespace

HRESULT report_invalid_mark_order() { return ReportError(E_FAIL, L"Templator", L"Invalid mark order."); }

CompiledTemplate* CompiledTemplate::Create() { return new (std::nothrow) CompiledTemplate(); }

CompiledTemplate::~CompiledTemplate() {
  for (BSTR literal : literals) SysFreeString(literal);
}

void CompiledTemplate::Release() {
  // fetch_sub returns the count before the decrement, so only the holder that takes it from 1 to 0
  // deletes; acq_rel orders the other holders' earlier accesses before the delete.
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// When the one-character string cannot be allocated it stays null, and every WriteChar then
// reports E_OUTOFMEMORY instead of writing.
CTemplatorConcept::CTemplatorConcept(std::wstring_view command_chars)
    : command_chars_(command_chars), one_char_(SysAllocStringLen(L" ", 1)) {}

CTemplatorConcept::~CTemplatorConcept() {
  current_sink_ = nullptr;
  SysFreeString(one_char_);
}

HRESULT CTemplatorConcept::SetOutput(IUnknown* object) {
  // The old sink is detached first, so a null object, or one that no wrapper accepts, leaves no
  // sink at all rather than the previous one.
  if (current_sink_) {
    current_sink_->Attach(nullptr);
    current_sink_ = nullptr;
  }
  if (!object) return S_OK;
  ITextStreamWrapper* const order[] = {&response_sink_, &stream_sink_, &text_stream_sink_, &istream_sink_};
  // The first wrapper whose Attach succeeds becomes the sink, and the later wrappers are not
  // tried.
  for (ITextStreamWrapper* wrapper : order) {
    if (SUCCEEDED(wrapper->Attach(object))) {
      current_sink_ = wrapper;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CTemplatorConcept::GetOutput(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!current_sink_) return S_OK;
  return current_sink_->GetObject(out);
}

HRESULT CTemplatorConcept::Write(BSTR text) {
  if (!current_sink_) return E_FAIL;
  return current_sink_->Write(text);
}

IStreamObject* CTemplatorConcept::StreamSink() const {
  return current_sink_ == &stream_sink_ ? stream_sink_.stream() : nullptr;
}

HRESULT CTemplatorConcept::WriteChar(wchar_t c) {
  if (!current_sink_) return E_FAIL;
  if (!one_char_) return E_OUTOFMEMORY;
  // Overwrites the single character in place; the string keeps its length of 1, so each write
  // sends exactly this character.
  one_char_[0] = c;
  return current_sink_->Write(one_char_);
}

HRESULT CTemplatorConcept::WriteText(const wchar_t* text, size_t length) {
  if (!current_sink_) return E_FAIL;
  // A BSTR carries its own length, so a slice of the text needs a copy of its own, which is freed
  // once the sink returns.
  BSTR copy = SysAllocStringLen(text, static_cast<unsigned>(length));
  if (!copy) return E_OUTOFMEMORY;
  HRESULT hr = current_sink_->Write(copy);
  SysFreeString(copy);
  return hr;
}

HRESULT CTemplatorConcept::ParseTag(const wchar_t* text, size_t length, size_t& pos, TemplateTag& tag) const {
  // Example, with '=' among the command characters: after "(#", the text "=price|a#|#b#)" gives
  // command '=', name "price", params "a" and "b", and leaves pos on "#)".
  if (pos < length && command_chars_.find(text[pos]) != std::wstring::npos) tag.command = text[pos++];
  auto current = [&]() -> std::wstring& { return tag.params.empty() ? tag.name : tag.params.back(); };
  // Counts the open marks met inside the tag, so a nested "(#...#)" is copied whole into the
  // current piece and only a close mark at depth 0 ends the tag.
  int depth = 0;
  while (pos < length) {
    if (at(text, length, pos, escape_)) {
      size_t next = pos + escape_.size();
      // Inside a tag the two separators can be escaped as well; an escape followed by none of the
      // marks is kept as it is.
      const std::wstring* escaped = mark_at(text, length, next,
                                            {&escape_, &open_mark_, &close_mark_, &separator_, &param_separator_});
      if (escaped) {
        current() += *escaped;
        pos = next + escaped->size();
      } else {
        current() += escape_;
        pos = next;
      }
    } else if (at(text, length, pos, open_mark_)) {
      current() += open_mark_;
      ++depth;
      pos += open_mark_.size();
    } else if (at(text, length, pos, close_mark_)) {
      // The close mark is left unconsumed so that both callers see where the tag ended.
      if (depth == 0) return S_OK;
      current() += close_mark_;
      --depth;
      pos += close_mark_.size();
    } else if (at(text, length, pos, separator_)) {
      // Only the first "|" at depth 0 opens the parameter list; later ones, and any inside a
      // nested tag, stay text.
      if (depth == 0 && tag.params.empty())
        tag.params.emplace_back();
      else
        current() += separator_;
      pos += separator_.size();
    } else if (at(text, length, pos, param_separator_)) {
      // "#|#" at depth 0 always starts a new parameter, even before any "|", so it can open the
      // list as well.
      if (depth == 0)
        tag.params.emplace_back();
      else
        current() += param_separator_;
      pos += param_separator_.size();
    } else {
      current() += text[pos++];
    }
  }
  // Text that ends before a close mark at depth 0 is an unclosed tag.
  return report_invalid_mark_order();
}

HRESULT CTemplatorConcept::RenderTemplateText(BSTR text) {
  // A null BSTR has length 0, so it renders nothing.
  return RenderTemplateText(text ? text : L"", SysStringLen(text));
}

HRESULT CTemplatorConcept::RenderTemplateText(const wchar_t* text, size_t length) {
  HRESULT hr = S_OK;
  size_t pos = 0;
  while (pos < length) {
    if (at(text, length, pos, escape_)) {
      size_t next = pos + escape_.size();
      // Outside a tag only the escape and the two marks are escaped.
      const std::wstring* escaped = mark_at(text, length, next, {&escape_, &open_mark_, &close_mark_});
      if (escaped) {
        hr = escaped->size() == 1 ? WriteChar((*escaped)[0]) : WriteText(escaped->data(), escaped->size());
        pos = next + escaped->size();
      } else {
        hr = WriteChar(escape_[0]);
        pos = next;
      }
    } else if (at(text, length, pos, open_mark_)) {
      pos += open_mark_.size();
      // A tag of its own on every call: DrawTag may render nested text.
      TemplateTag tag;
      hr = ParseTag(text, length, pos, tag);
      if (SUCCEEDED(hr)) hr = DrawTag(tag);
      if (SUCCEEDED(hr)) pos += close_mark_.size();
    } else if (at(text, length, pos, close_mark_)) {
      // A close mark outside any tag is an error, and rendering stops there.
      return report_invalid_mark_order();
    } else {
      hr = WriteChar(text[pos++]);
    }
    // The first failure, whether from a write, a tag or DrawTag, ends rendering; writes made
    // before it are not undone.
    if (FAILED(hr)) return hr;
  }
  return hr;
}

HRESULT CTemplatorConcept::CompileTemplate(BSTR text, CompiledTemplate& compiled) {
  return CompileTemplate(text ? text : L"", SysStringLen(text), compiled);
}

HRESULT CTemplatorConcept::CompileTemplate(const wchar_t* text, size_t length, CompiledTemplate& compiled) {
  std::wstring literal;
  auto flush_literal = [&]() -> HRESULT {
    BSTR copy = SysAllocStringLen(literal.data(), static_cast<unsigned>(literal.size()));
    if (!copy) return E_OUTOFMEMORY;
    compiled.literals.push_back(copy);
    literal.clear();
    return S_OK;
  };
  size_t pos = 0;
  while (pos < length) {
    if (at(text, length, pos, escape_)) {
      size_t next = pos + escape_.size();
      // Outside a tag only the escape and the two marks are escaped.
      const std::wstring* escaped = mark_at(text, length, next, {&escape_, &open_mark_, &close_mark_});
      literal += escaped ? *escaped : escape_;
      pos = next + (escaped ? escaped->size() : 0);
    } else if (at(text, length, pos, open_mark_)) {
      // The literal is flushed at every tag, even when it is empty, so there is always one more
      // literal than tags: "a(#x#)(#y#)" gives literals "a", "" and "" around tags x and y.
      HRESULT hr = flush_literal();
      if (FAILED(hr)) return hr;
      pos += open_mark_.size();
      TemplateTag tag;
      hr = ParseTag(text, length, pos, tag);
      if (FAILED(hr)) return hr;
      compiled.tags.push_back(std::move(tag));
      pos += close_mark_.size();
    } else if (at(text, length, pos, close_mark_)) {
      return report_invalid_mark_order();
    } else {
      // Plain text up to the next character that may start a mark.
      size_t end = pos + 1;
      while (end < length && text[end] != escape_[0] && text[end] != open_mark_[0] && text[end] != close_mark_[0])
        ++end;
      literal.append(text + pos, end - pos);
      pos = end;
    }
  }
  // The final flush gives the closing literal, which may be empty.
  return flush_literal();
}

HRESULT CTemplatorConcept::RenderCompiledTemplate(const CompiledTemplate& compiled) {
  // Replays only a template with one more literal than tags, the shape CompileTemplate builds; any
  // other shape gives E_UNEXPECTED.
  if (compiled.literals.size() != compiled.tags.size() + 1) return E_UNEXPECTED;
  HRESULT hr = Write(compiled.literals[0]);
  for (size_t i = 0; i < compiled.tags.size() && SUCCEEDED(hr); ++i) {
    hr = DrawTag(compiled.tags[i]);
    if (SUCCEEDED(hr)) hr = Write(compiled.literals[i + 1]);
  }
  return hr;
}

}  // namespace plix
