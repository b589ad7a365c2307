#include "engine/builtins/regexp_pattern.h"

#include <algorithm>
#include <memory>
#include <new>

#include "engine/builtins/builtin_args.h"
#include "engine/builtins/vbscript_library.h"

namespace regexp {

const wchar_t* regexp_error_text(HRESULT hr) noexcept {
  if (hr == kSyntaxError) return L"Syntax error in regular expression";
  if (hr == kTooComplex) return L"Regular expression too complex";
  return nullptr;
}

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool is_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// \d \D \s \S \w \W: a class of characters, which cannot end a range.
bool is_class_escape(wchar_t c) {
  return c == L'd' || c == L'D' || c == L's' || c == L'S' || c == L'w' || c == L'W';
}

// The escape `\c` (c a letter or digit) written so that PCRE2 reads what the
// pattern language means by it: the escapes both languages share stay, \v is
// the vertical tab (PCRE2's \v is a class), and any other letter is itself,
// as classic reads an escape it does not know (PCRE2 gives many of them
// meanings of its own: \A, \z, \G, \K, \h, \R, \Q, \p...). Digits stay
// backreferences or octal escapes; \b inside a class is the backspace in both.
void write_escape(std::wstring& out, wchar_t c, bool in_class) {
  switch (c) {
    case L'b':
    case L'd':
    case L'D':
    case L's':
    case L'S':
    case L'w':
    case L'W':
    case L'f':
    case L'n':
    case L'r':
    case L't':
    case L'x':  // \xhh, else the letter x (PCRE2_ALT_BSUX)
    case L'u':  // \uhhhh, else the letter u (PCRE2_ALT_BSUX)
      out += L'\\';
      out += c;
      return;
    case L'B':
      if (in_class) break;  // a letter B in a class
      out += L"\\B";
      return;
    case L'v':
      out += L"\\x0b";
      return;
    default:
      if (is_digit(c)) {
        out += L'\\';
        out += c;
        return;
      }
      break;
  }
  out += c;
}

// What follows "(": a group, or "(?:", "(?=", "(?!". Anything else after
// "(?" (lookbehind, options, names, comments) and PCRE2's "(*" verbs are no
// part of the language.
bool group_opening_allowed(std::wstring_view p, std::size_t at) {
  if (at + 1 >= p.size()) return true;
  if (p[at + 1] == L'*') return false;
  if (p[at + 1] != L'?') return true;
  return at + 2 < p.size() && (p[at + 2] == L':' || p[at + 2] == L'=' || p[at + 2] == L'!');
}

// The end of a quantifier "{n}", "{n,}" or "{n,m}" starting at `at`, or npos
// when the brace starts none (it is then a plain character in both languages).
std::size_t braced_quantifier_end(std::wstring_view p, std::size_t at) {
  std::size_t i = at + 1;
  std::size_t digits = 0;
  while (i < p.size() && is_digit(p[i])) ++i, ++digits;
  if (digits == 0 || i >= p.size()) return std::wstring_view::npos;
  if (p[i] == L',') {
    ++i;
    while (i < p.size() && is_digit(p[i])) ++i;
  }
  return i < p.size() && p[i] == L'}' ? i + 1 : std::wstring_view::npos;
}

// A quantifier followed by "+" is possessive to PCRE2 and an error to the
// pattern language (a quantifier of nothing).
bool possessive_at(std::wstring_view p, std::size_t after) {
  if (after < p.size() && p[after] == L'?') ++after;  // lazy
  return after < p.size() && p[after] == L'+';
}

}  // namespace

bool translate_pattern(std::wstring_view p, bool multiline, std::wstring& out) {
  out.clear();
  out.reserve(p.size() + 8);
  bool in_class = false;
  // Inside a class: whether the last item was a class escape (\d...), after
  // which "-" is a plain character rather than a range.
  bool after_class_escape = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const wchar_t c = p[i];
    if (c == L'\\') {
      if (i + 1 >= p.size()) return false;
      const wchar_t e = p[++i];
      if (e == L'c') {
        // \cA..\cZ: a control character; without a letter, a backslash and a c.
        const bool control = i + 1 < p.size() && is_letter(p[i + 1]);
        out += control ? L"\\c" : L"\\\\c";
        if (control) out += p[++i];
      } else if (is_letter(e) || is_digit(e)) {
        write_escape(out, e, in_class);
      } else {
        out += L'\\';
        out += e;
      }
      after_class_escape = in_class && is_class_escape(e);
      continue;
    }
    if (in_class) {
      if (c == L']') {
        in_class = false;
      } else if (c == L'[') {
        out += L'\\';  // never the start of a POSIX class ([:alpha:])
      } else if (c == L'-' &&
                 (after_class_escape || (i + 2 < p.size() && p[i + 1] == L'\\' && is_class_escape(p[i + 2])))) {
        out += L'\\';  // beside a class escape, a hyphen is itself
      }
      out += c;
      after_class_escape = false;
      continue;
    }
    switch (c) {
      case L'[':
        in_class = true;
        out += c;
        if (i + 1 < p.size() && p[i + 1] == L'^') out += p[++i];
        // "[]" and "[^]" are a class of nothing and of everything
        // (PCRE2_ALLOW_EMPTY_CLASS), so a "]" here closes the class.
        if (i + 1 < p.size() && p[i + 1] == L']') {
          out += p[++i];
          in_class = false;
        }
        continue;
      case L'(':
        if (!group_opening_allowed(p, i)) return false;
        break;
      case L'*':
      case L'+':
      case L'?':
        if (possessive_at(p, i + 1)) return false;
        break;
      case L'{': {
        const std::size_t end = braced_quantifier_end(p, i);
        if (end != std::wstring_view::npos && possessive_at(p, end)) return false;
        break;
      }
      // A line ends at LF for PCRE2 (so "." is anything but LF, as in
      // classic); classic's Multiline anchors also stop at CR.
      case L'^':
        if (multiline) {
          out += L"(?:^|(?<=\r))";
          continue;
        }
        break;
      case L'$':
        if (multiline) {
          out += L"(?:$|(?=\r))";
          continue;
        }
        break;
      default:
        break;
    }
    out += c;
  }
  return !in_class;
}

namespace {

// The longest pattern (as PCRE2 reads it) compiled to machine code.
constexpr std::size_t kMachineCodeChars = 16 * 1024;
// Starting places times pattern characters one call of the matcher may try
// (a few milliseconds) before the run's interrupt is read.
constexpr std::size_t kWindowWork = std::size_t(1) << 22;

// The compile settings every pattern shares: a line ends at LF (so "." is
// anything but LF; the translation adds CR to Multiline's anchors), and the
// pattern's nesting stays PCRE2's default. Made once, read by every thread.
pcre2_compile_context* compile_context() {
  static pcre2_compile_context* const context = [] {
    pcre2_compile_context* made = pcre2_compile_context_create(nullptr);
    if (made) pcre2_set_newline(made, PCRE2_NEWLINE_LF);
    return made;
  }();
  return context;
}

// Options that make PCRE2 read the pattern language: "$" without Multiline
// only at the very end, a backreference to a group that took no part (or is
// still open) matches nothing, \u and \x as the language writes them, "[]"
// and "[^]", "^" after a final LF under Multiline, and nothing that switches
// to Unicode or reads bytes.
constexpr uint32_t kCompileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALT_BSUX |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_CIRCUMFLEX | PCRE2_NEVER_UTF |
                                     PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_USE_OFFSET_LIMIT;

}  // namespace

HRESULT compile_pattern(std::wstring_view pattern, uint8_t flags, PatternRef* out) {
  if (pattern.size() > kMaxPatternChars) return kTooComplex;
  std::wstring translated;
  if (!translate_pattern(pattern, (flags & kMultiline) != 0, translated)) return kSyntaxError;
  if (translated.size() > kMaxPatternChars) return kTooComplex;
  pcre2_compile_context* context = compile_context();
  if (!context) return E_OUTOFMEMORY;
  uint32_t options = kCompileOptions;
  if (flags & kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                   &error, &offset, context);
  if (!code) return error == PCRE2_ERROR_HEAP_FAILED ? E_OUTOFMEMORY : kSyntaxError;
  // Machine code pays off over many searches; for a pattern of thousands of
  // characters its making costs more than the searches a page makes (a
  // tenth of a second for 100,000), so there, as where the platform has no
  // JIT, the interpreter matches.
  const bool jit = translated.size() <= kMachineCodeChars && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  uint32_t groups = 0;
  std::size_t size = 0, jit_size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jit_size);
  if (!RunMemoryCharge(size + jit_size)) {
    pcre2_code_free(code);
    return E_OUTOFMEMORY;
  }
  auto* made = new (std::nothrow) CompiledPattern(
      code, groups, jit, std::max<std::size_t>(1, kWindowWork / (translated.size() + 1)), size + jit_size);
  if (!made) {
    pcre2_code_free(code);
    RunMemoryGive(size + jit_size);
    return E_OUTOFMEMORY;
  }
  try {
    out->reset(made);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // reset deleted it
  }
  return S_OK;
}

namespace {

// What a thread's searches reuse: the match context with the limits, the
// machine code's stack, and the offsets of the last match. Made at the
// thread's first search, freed when it ends.
class SearchScratch {
public:
  SearchScratch() {
    context_ = pcre2_match_context_create(nullptr);
    if (!context_) return;
    pcre2_set_match_limit(context_, kMatchSteps);
    pcre2_set_heap_limit(context_, kMatchHeapKib);
    // The machine code backtracks on a stack of its own that grows to 1 MiB;
    // a search that needs more is run again by the interpreter, whose memory
    // the heap limit bounds.
    stack_ = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (stack_) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~SearchScratch() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
  }
  SearchScratch(const SearchScratch&) = delete;
  SearchScratch& operator=(const SearchScratch&) = delete;

  pcre2_match_context* context() const noexcept { return context_; }
  // Match data with room for `pairs` offset pairs; null when out of memory.
  pcre2_match_data* data(uint32_t pairs) noexcept {
    if (data_ && pairs_ >= pairs && !drop_) return data_;
    pcre2_match_data_free(data_);
    drop_ = false;
    data_ = pcre2_match_data_create(pairs, nullptr);
    pairs_ = data_ ? pairs : 0;
    return data_;
  }
  // The interpreter keeps the frames it grew (up to the heap limit) in the
  // match data, which the caller still reads: the next search starts on
  // fresh data, so that a thread keeps little.
  void drop_data_later() noexcept { drop_ = true; }
  // The last starting place the next call may try (PCRE2_UNSET: any).
  void limit_offset(std::size_t last) noexcept {
    if (last == limit_) return;
    pcre2_set_offset_limit(context_, last);
    limit_ = last;
  }

private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  uint32_t pairs_ = 0;
  bool drop_ = false;                // data_ holds the interpreter's frames: made anew at the next search
  std::size_t limit_ = PCRE2_UNSET;  // the offset limit context_ holds
};

// The thread's scratch, read with one load on every search; the holder
// frees it when the thread ends.
[[gnu::tls_model("initial-exec")]] constinit thread_local SearchScratch* t_scratch = nullptr;
thread_local std::unique_ptr<SearchScratch> t_scratch_holder;

SearchScratch* thread_scratch() noexcept {
  if (t_scratch) [[likely]]
    return t_scratch;
  t_scratch_holder.reset(new (std::nothrow) SearchScratch());
  t_scratch = t_scratch_holder.get();
  return t_scratch;
}

HRESULT search_status(int rc) {
  if (rc > 0) return S_OK;
  switch (rc) {
    case 0:  // the offsets did not fit: never, the data is made for the pattern
    case PCRE2_ERROR_NOMATCH:
      return rc == 0 ? E_FAIL : S_FALSE;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      return kTooComplex;
    case PCRE2_ERROR_NOMEMORY:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

}  // namespace

bool run_interrupted() noexcept {
  VBScript* library = t_running_library;
  return library && engine_interrupted(library->m_engine);
}

HRESULT search(const CompiledPattern& pattern, const wchar_t* subject, std::size_t length, std::size_t start,
               const std::size_t** spans) {
  SearchScratch* scratch = thread_scratch();
  pcre2_match_context* context = scratch ? scratch->context() : nullptr;
  pcre2_match_data* data = context ? scratch->data(pattern.groups() + 1) : nullptr;
  if (!data) return E_OUTOFMEMORY;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject ? subject : L"");
  for (;;) {
    // The last starting place this call tries.
    const std::size_t last = length - start > pattern.window() ? start + pattern.window() - 1 : PCRE2_UNSET;
    scratch->limit_offset(last);
    int rc = pattern.jit() ? pcre2_jit_match(pattern.code(), text, length, start, 0, data, context)
                           : pcre2_match(pattern.code(), text, length, start, 0, data, context);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match(pattern.code(), text, length, start, PCRE2_NO_JIT, data, context);
      scratch->drop_data_later();
    }
    if (rc == PCRE2_ERROR_NOMATCH && last != PCRE2_UNSET) {
      if (run_interrupted()) return kStoppedByInterrupt;
      start = last + 1;
      continue;
    }
    const HRESULT hr = search_status(rc);
    if (hr == S_OK) *spans = pcre2_get_ovector_pointer(data);
    return hr;
  }
}

}  // namespace regexp
