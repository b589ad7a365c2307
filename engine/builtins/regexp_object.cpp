// The RegExp object: Pattern, IgnoreCase, Global, Multiline, Test, Execute
// and Replace. Its pattern is compiled when a search first needs it (so a
// pattern that does not compile fails Test, Execute or Replace, not the
// assignment), through the calling engine's cache.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <string>
#include <vector>

#include "engine/base/com_guard.h"
#include "engine/builtins/builtin_args.h"
#include "engine/builtins/regexp_cache.h"
#include "engine/builtins/regexp_dispatch.h"
#include "engine/builtins/regexp_objects.h"
#include "engine/builtins/vbscript_library.h"

namespace regexp {

namespace {

constexpr wchar_t kSource[] = L"Quonce";

// The lock of a RegExp's few fields, which a RegExp kept in Application may
// have several pages read at once: held for a handful of instructions, never
// across a compile or a search, so a waiter spins rather than sleeps.
class FieldLock {
public:
  void lock() noexcept {
    while (held_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() noexcept { held_.clear(std::memory_order_release); }

private:
  std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

// Walks the matches of `pattern` in `text`: every one with `global`, else
// the first. After an empty match the next search starts one character on
// (so "x*" finds the empty text before each character and at the end).
// `found` takes each match's offsets before the next search reuses them; its
// failure ends the walk. Every few matches (each search is bounded by the
// step limit) the run's interrupt is read, so that a walk over a long text
// ends within the script timeout.
template <class Found>
HRESULT walk(const CompiledPattern& pattern, const wchar_t* text, std::size_t length, bool global, Found&& found) {
  std::size_t at = 0;
  for (uint32_t matches = 0;; ++matches) {
    if (matches % 4 == 3 && run_interrupted()) return kStoppedByInterrupt;
    const std::size_t* spans = nullptr;
    HRESULT hr = search(pattern, text, length, at, &spans);
    if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
    hr = found(spans);
    if (FAILED(hr) || !global) return hr;
    at = spans[1] > spans[0] ? spans[1] : spans[1] + 1;
    if (at > length) return S_OK;
  }
}

// The script's text argument i as a text of its own: the caller's text
// held a second time where it is one (no copy), else a new text.
HRESULT held_text_argument(DISPPARAMS* params, UINT i, BSTR* out) {
  const VARIANT* v = argument(params, i);
  if (v && v->vt == VT_BSTR && v->bstrVal) {
    if (BSTR held = SysHoldString(v->bstrVal)) {
      *out = held;
      return S_OK;
    }
  }
  _variant_t holder;
  std::wstring_view text;
  HRESULT hr = text_argument(params, i, holder, &text);
  if (FAILED(hr)) return hr;
  if (text.size() > kMaxResultChars) return E_INVALIDARG;
  *out = SysAllocStringLen(text.data(), static_cast<unsigned int>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A Replace's replacement text read once: runs of its own text, and the
// parts of the match it names with "$".
struct Piece {
  enum Kind : uint8_t { kText, kGroup, kBefore, kAfter };
  Kind kind;
  uint32_t value;   // kText: where the run starts in the replacement; kGroup: the group (0: the match)
  uint32_t length;  // kText: the run's characters
};

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// "$&" the match, "$`" the text before it, "$'" the text after it, "$$" one
// "$", "$1" to "$99" a group ("$nn" when there are nn groups, else "$n"
// followed by the digit); any other "$", and a "$n" past the groups, stays
// as written.
std::vector<Piece> read_replacement(std::wstring_view r, uint32_t groups) {
  std::vector<Piece> pieces;
  std::size_t run = 0;
  auto end_run = [&](std::size_t end) {
    if (end > run) pieces.push_back({Piece::kText, static_cast<uint32_t>(run), static_cast<uint32_t>(end - run)});
  };
  for (std::size_t i = 0; i + 1 < r.size();) {
    if (r[i] != L'$') {
      ++i;
      continue;
    }
    const wchar_t c = r[i + 1];
    Piece piece{Piece::kGroup, 0, 0};
    std::size_t used = 2;
    if (c == L'$') {
      end_run(i);
      run = i + 1;  // the second "$" starts the next run
      i += 2;
      continue;
    } else if (c == L'`') {
      piece.kind = Piece::kBefore;
    } else if (c == L'\'') {
      piece.kind = Piece::kAfter;
    } else if (c != L'&') {
      const uint32_t one = is_digit(c) ? static_cast<uint32_t>(c - L'0') : 0;
      const bool two_digits = i + 2 < r.size() && is_digit(r[i + 2]);
      const uint32_t both = two_digits ? one * 10 + static_cast<uint32_t>(r[i + 2] - L'0') : 0;
      if (both >= 1 && both <= groups) {
        piece.value = both;
        used = 3;
      } else if (one >= 1 && one <= groups) {
        piece.value = one;
      } else {
        ++i;  // the "$" stays as written
        continue;
      }
    }
    end_run(i);
    pieces.push_back(piece);
    i += used;
    run = i;
  }
  end_run(r.size());
  return pieces;
}

// The text Replace makes, written run by run into a block of its own
// (charged to the run as it grows, first made the size of the subject,
// which the result most often about keeps), then made a text once.
class ReplacedText {
public:
  ReplacedText(std::wstring_view subject, std::wstring_view replacement, std::size_t pieces)
      : subject_(subject), replacement_(replacement), runs_(pieces + 1) {}
  ~ReplacedText() {
    std::free(chars_);
    RunMemoryGive(charged_);
  }
  ReplacedText(const ReplacedText&) = delete;
  ReplacedText& operator=(const ReplacedText&) = delete;

  // The subject up to the match, then the replacement for it.
  HRESULT add_match(const std::vector<Piece>& pieces, const std::size_t* spans) {
    const std::size_t start = spans[0], end = spans[1];
    const wchar_t* s = subject_.data();
    Run* run = runs_.data();
    *run++ = {s + done_, start - done_};
    std::size_t need = start - done_;
    for (const Piece& piece : pieces) {
      switch (piece.kind) {
        case Piece::kText:
          *run = {replacement_.data() + piece.value, piece.length};
          break;
        case Piece::kGroup:
          if (spans[2 * piece.value] == PCRE2_UNSET) continue;
          *run = {s + spans[2 * piece.value], spans[2 * piece.value + 1] - spans[2 * piece.value]};
          break;
        case Piece::kBefore:
          *run = {s, start};
          break;
        case Piece::kAfter:
          *run = {s + end, subject_.size() - end};
          break;
      }
      need += run++->length;
    }
    done_ = end;
    return write(runs_.data(), run, need);
  }
  // The rest of the subject; the text made, which the caller takes.
  HRESULT finish(BSTR* out) {
    const Run rest{subject_.data() + done_, subject_.size() - done_};
    if (HRESULT hr = write(&rest, &rest + 1, rest.length); FAILED(hr)) return hr;
    *out = SysAllocStringLen(chars_ ? chars_ : L"", static_cast<unsigned int>(size_));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

private:
  struct Run {
    const wchar_t* chars;
    std::size_t length;
  };

  // The runs from `first` to `last`, `need` characters together.
  HRESULT write(const Run* first, const Run* last, std::size_t need) {
    if (need > kMaxResultChars - size_) return E_INVALIDARG;
    if (need > capacity_ - size_)
      if (HRESULT hr = grow(size_ + need); FAILED(hr)) return hr;
    wchar_t* at = chars_ + size_;
    for (const Run* r = first; r != last; ++r) {
      // Most runs between matches, and most groups, are a few characters.
      if (r->length <= 8) {
        for (std::size_t k = 0; k < r->length; ++k) at[k] = r->chars[k];
      } else {
        std::memcpy(at, r->chars, r->length * sizeof(wchar_t));
      }
      at += r->length;
    }
    size_ += need;
    return S_OK;
  }
  HRESULT grow(std::size_t least) {
    std::size_t capacity = capacity_ ? 2 * capacity_ : subject_.size();
    if (capacity < least) capacity = least;
    if (capacity > kMaxResultChars) capacity = kMaxResultChars;
    const std::size_t bytes = capacity * sizeof(wchar_t);
    if (!RunMemoryCharge(bytes - charged_)) return E_OUTOFMEMORY;
    auto* grown = static_cast<wchar_t*>(std::realloc(chars_, bytes));
    if (!grown) {
      RunMemoryGive(bytes - charged_);
      return E_OUTOFMEMORY;
    }
    chars_ = grown;
    capacity_ = capacity;
    charged_ = bytes;
    return S_OK;
  }

  std::wstring_view subject_, replacement_;
  std::vector<Run> runs_;     // one match's runs, written together
  std::size_t done_ = 0;      // the subject is written up to here
  wchar_t* chars_ = nullptr;  // the result so far
  std::size_t size_ = 0;      // its characters
  std::size_t capacity_ = 0;  // the characters chars_ has room for
  std::size_t charged_ = 0;   // the bytes of chars_ charged to the run
};

constexpr DISPID kIdPattern = 1;
constexpr DISPID kIdIgnoreCase = 2;
constexpr DISPID kIdGlobal = 3;
constexpr DISPID kIdMultiline = 4;
constexpr DISPID kIdTest = 5;
constexpr DISPID kIdExecute = 6;
constexpr DISPID kIdReplace = 7;

class RegExpObject final : public ScriptObject {
public:
  ~RegExpObject() override { SysFreeString(pattern_); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const kel::MemberName kNames[] = {{L"Pattern", kIdPattern}, {L"IgnoreCase", kIdIgnoreCase},
                                             {L"Global", kIdGlobal},   {L"Multiline", kIdMultiline},
                                             {L"Test", kIdTest},       {L"Execute", kIdExecute},
                                             {L"Replace", kIdReplace}};
    return ids_of(kNames, 7, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT*) override;

private:
  HRESULT member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT property(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  HRESULT current(PatternRef* pattern, bool* global);
  HRESULT test(DISPPARAMS* params, VARIANT* result);
  HRESULT execute(DISPPARAMS* params, VARIANT* result);
  HRESULT replace(DISPPARAMS* params, VARIANT* result);

  FieldLock lock_;
  // Our own copy, never shared: the object may be used by several pages at
  // once, and a text's share count is no atomic. Null: "".
  BSTR pattern_ = nullptr;
  uint64_t pattern_serial_ = 0;  // counts the patterns set, for a compile that raced one
  uint8_t flags_ = 0;            // kIgnoreCase and kMultiline (PatternFlags)
  bool global_ = false;          // every match rather than the first
  PatternRef compiled_;          // pattern_ with flags_, once a search needed it
};

HRESULT RegExpObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excep, UINT*) {
  if (result) VariantInit(result);
  const HRESULT hr = com_guard([&] { return member(id, flags, params, result); });
  const wchar_t* text = regexp_error_text(hr);
  if (!text) return hr;
  if (excep) {
    ExcepinfoClear(excep);
    excep->wCode = kErrorNumber;
    excep->scode = kErrorScode;
    excep->bstrSource = SysAllocString(kSource);
    excep->bstrDescription = SysAllocString(text);
  }
  return DISP_E_EXCEPTION;
}

HRESULT RegExpObject::member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  switch (id) {
    case kIdPattern:
    case kIdIgnoreCase:
    case kIdGlobal:
    case kIdMultiline:
      return property(id, flags, params, result);
    case kIdTest:
    case kIdExecute:
    case kIdReplace:
      if (kel::is_put(flags)) return DISP_E_MEMBERNOTFOUND;
      if (kel::arg_count(params) != (id == kIdReplace ? 2u : 1u)) return DISP_E_BADPARAMCOUNT;
      return id == kIdTest      ? test(params, result)
             : id == kIdExecute ? execute(params, result)
                                : replace(params, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT RegExpObject::property(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  const uint8_t flag = id == kIdIgnoreCase ? kIgnoreCase : id == kIdMultiline ? kMultiline : 0;
  if (!kel::is_put(flags)) {
    if (kel::arg_count(params)) return DISP_E_BADPARAMCOUNT;
    std::lock_guard<FieldLock> hold(lock_);
    if (id != kIdPattern) {
      put_boolean(result, id == kIdGlobal ? global_ : (flags_ & flag) != 0);
      return S_OK;
    }
    if (!result) return S_OK;
    BSTR text = SysAllocStringLen(pattern_ ? pattern_ : L"", SysStringLen(pattern_));
    if (!text) return E_OUTOFMEMORY;
    result->vt = VT_BSTR;
    result->bstrVal = text;
    return S_OK;
  }
  if (kel::arg_count(params) != 1) return DISP_E_BADPARAMCOUNT;
  if (id == kIdPattern) {
    BSTR held = nullptr;
    HRESULT hr = held_text_argument(params, 0, &held);
    if (FAILED(hr)) return hr;
    BSTR text = SysAllocStringLen(held, SysStringLen(held));
    SysFreeString(held);  // the caller's text, let go on the caller's thread
    if (!text) return E_OUTOFMEMORY;
    {
      std::lock_guard<FieldLock> hold(lock_);
      std::swap(pattern_, text);
      ++pattern_serial_;
      compiled_.reset();
    }
    SysFreeString(text);  // the old pattern, let go outside the lock
    return S_OK;
  }
  const VARIANT* value = argument(params, 0);
  VARIANT on;
  VariantInit(&on);
  if (!value || FAILED(VariantChangeType(&on, value, 0, VT_BOOL))) return DISP_E_TYPEMISMATCH;
  std::lock_guard<FieldLock> hold(lock_);
  if (id == kIdGlobal) {
    global_ = on.boolVal != VARIANT_FALSE;
    return S_OK;
  }
  const uint8_t flags_now = on.boolVal != VARIANT_FALSE ? flags_ | flag : flags_ & ~flag;
  if (flags_now != flags_) compiled_.reset();
  flags_ = static_cast<uint8_t>(flags_now);
  return S_OK;
}

// The compiled pattern for the current Pattern and flags, from the calling
// engine's cache (compiled for this object alone when no script runs).
HRESULT RegExpObject::current(PatternRef* pattern, bool* global) {
  std::wstring text;
  uint8_t flags = 0;
  uint64_t serial = 0;
  {
    std::lock_guard<FieldLock> hold(lock_);
    *global = global_;
    if (compiled_) {
      *pattern = compiled_;
      return S_OK;
    }
    // Copied: a page that sets another pattern meanwhile frees nothing this
    // compile reads.
    if (pattern_) text.assign(pattern_, SysStringLen(pattern_));
    flags = flags_;
    serial = pattern_serial_;
  }
  const std::wstring_view view(text);
  VBScript* library = t_running_library;
  PatternCache* cache = library ? library->patterns() : nullptr;
  HRESULT hr = cache ? cache->get(view, flags, pattern) : compile_pattern(view, flags, pattern);
  if (SUCCEEDED(hr)) {
    // Kept unless another page set another pattern meanwhile.
    std::lock_guard<FieldLock> hold(lock_);
    if (!compiled_ && flags_ == flags && pattern_serial_ == serial) compiled_ = *pattern;
  }
  return hr;
}

// Test(text): whether the pattern matches anywhere in the text.
HRESULT RegExpObject::test(DISPPARAMS* params, VARIANT* result) {
  _variant_t holder;
  std::wstring_view text;
  HRESULT hr = text_argument(params, 0, holder, &text);
  if (FAILED(hr)) return hr;
  PatternRef pattern;
  bool global = false;
  if (FAILED(hr = current(&pattern, &global))) return hr;
  const std::size_t* spans = nullptr;
  hr = search(*pattern, text.data(), text.size(), 0, &spans);
  if (FAILED(hr)) return hr;
  put_boolean(result, hr == S_OK);
  return S_OK;
}

// Execute(text): the Matches collection of the first match, or of every
// match with Global.
HRESULT RegExpObject::execute(DISPPARAMS* params, VARIANT* result) {
  PatternRef pattern;
  bool global = false;
  HRESULT hr = current(&pattern, &global);
  if (FAILED(hr)) return hr;
  BSTR subject = nullptr;
  if (FAILED(hr = held_text_argument(params, 0, &subject))) return hr;
  const std::size_t length = kel::text_length(subject);
  if (length >= kUnset) {  // an offset must fit the list's spans
    SysFreeString(subject);
    return E_INVALIDARG;
  }
  MatchList* list = MatchList::make(subject, pattern->groups());
  if (!list) {
    SysFreeString(subject);
    return E_OUTOFMEMORY;
  }
  hr = walk(*pattern, subject, length, global, [&](const std::size_t* spans) { return list->add(spans); });
  IDispatch* matches = SUCCEEDED(hr) ? make_matches(list) : nullptr;
  list->Release();
  if (FAILED(hr)) return hr;
  if (!matches) return E_OUTOFMEMORY;
  put_object(result, matches);
  return S_OK;
}

// Replace(text, replacement): the text with the first match, or every match
// with Global, replaced; the text itself when nothing matches.
HRESULT RegExpObject::replace(DISPPARAMS* params, VARIANT* result) {
  PatternRef pattern;
  bool global = false;
  HRESULT hr = current(&pattern, &global);
  if (FAILED(hr)) return hr;
  _variant_t replacement_holder;
  std::wstring_view replacement;
  if (FAILED(hr = text_argument(params, 1, replacement_holder, &replacement))) return hr;
  BSTR subject = nullptr;
  if (FAILED(hr = held_text_argument(params, 0, &subject))) return hr;
  const std::wstring_view text(subject ? subject : L"", kel::text_length(subject));
  const std::vector<Piece> pieces = read_replacement(replacement, pattern->groups());
  ReplacedText made(text, replacement, pieces.size());
  bool matched = false;
  hr = walk(*pattern, text.data(), text.size(), global, [&](const std::size_t* spans) {
    matched = true;
    return made.add_match(pieces, spans);
  });
  BSTR out = nullptr;
  if (SUCCEEDED(hr) && matched) hr = made.finish(&out);
  if (FAILED(hr)) {
    SysFreeString(subject);
    return hr;
  }
  if (matched) {
    SysFreeString(subject);
  } else {
    out = subject;
  }
  if (!result) {
    SysFreeString(out);
    return S_OK;
  }
  result->vt = VT_BSTR;
  result->bstrVal = out;
  return S_OK;
}

}  // namespace

HRESULT create_regexp(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* made = new (std::nothrow) RegExpObject();
  if (!made) return E_OUTOFMEMORY;
  HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

}  // namespace regexp
