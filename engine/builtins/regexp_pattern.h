// The regular expressions of the dialect's RegExp object: a pattern in the
// language classic pages write (ECMAScript 3: classes, \b, lazy quantifiers,
// lookahead, backreferences; no lookbehind, inline flags or named groups),
// compiled by PCRE2's 32-bit library in non-UTF mode, one code unit per
// character of the engine's texts, and searched under fixed limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kel.h"
#include "kel/run_memory.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

namespace regexp {

// The failures a pattern or a search reports besides running out of memory
// (E_OUTOFMEMORY) and the run's interrupt (kStoppedByInterrupt): both are
// the script's error 5017, each with its own text (regexp_error_text).
constexpr HRESULT kSyntaxError = static_cast<HRESULT>(0x800A1399u);
constexpr HRESULT kTooComplex = static_cast<HRESULT>(0x800A139Au);
// What the script's Err reads for both.
constexpr HRESULT kErrorScode = kSyntaxError;
constexpr WORD kErrorNumber = 5017;
// The text of kSyntaxError or kTooComplex; null for any other status.
const wchar_t* regexp_error_text(HRESULT hr) noexcept;

// A search stops past these, as too complex: steps of the matcher (its
// backtracking counted), and the memory its interpreter may take.
constexpr uint32_t kMatchSteps = 10'000'000;
constexpr uint32_t kMatchHeapKib = 20 * 1024;

// How a pattern is compiled; Global changes only how a search walks.
enum PatternFlags : uint8_t { kIgnoreCase = 1, kMultiline = 2 };

// A pattern longer than this (as PCRE2 reads it) is too complex: its
// compiling would take memory no run's budget sees.
constexpr std::size_t kMaxPatternChars = std::size_t(1) << 20;

// A compiled pattern. Never changed once made: the engine's cache and any
// number of RegExp objects share it, on any thread. Its bytes count against
// the budget of the run that compiled it, and go back to whichever run's
// account is open where the last holder lets it go.
class CompiledPattern {
public:
  CompiledPattern(pcre2_code* code, uint32_t groups, bool jit, std::size_t window, std::size_t bytes) noexcept
      : code_(code), groups_(groups), jit_(jit), window_(window), bytes_(bytes) {}
  ~CompiledPattern() {
    pcre2_code_free(code_);
    RunMemoryGive(bytes_);
  }
  CompiledPattern(const CompiledPattern&) = delete;
  CompiledPattern& operator=(const CompiledPattern&) = delete;

  const pcre2_code* code() const noexcept { return code_; }
  // The pattern's capture groups (the match itself not counted).
  uint32_t groups() const noexcept { return groups_; }
  // Whether machine code matches it (else the interpreter).
  bool jit() const noexcept { return jit_; }
  // How many starting places one call of the matcher tries before the
  // search looks at the run's interrupt: fewer for a longer pattern, so that
  // a long literal against a long text (no backtracking the step limit
  // counts, but pattern times text comparisons) still ends when the run is
  // interrupted.
  std::size_t window() const noexcept { return window_; }
  // What the compiled code and its machine code hold, for the cache's bound.
  std::size_t bytes() const noexcept { return bytes_; }

private:
  pcre2_code* code_;
  uint32_t groups_;
  bool jit_;
  std::size_t window_;
  std::size_t bytes_;
};
using PatternRef = std::shared_ptr<const CompiledPattern>;

// The pattern in PCRE2's syntax, with the meaning classic gives it
// (`multiline`: "^" and "$" also at a carriage return, as at a line feed);
// false for a pattern classic refuses that PCRE2 would read otherwise
// (lookbehind, inline options, named groups, verbs, possessive quantifiers).
bool translate_pattern(std::wstring_view pattern, bool multiline, std::wstring& out);

// Compiles `pattern` (the script's text) with `flags`: S_OK and the pattern,
// kSyntaxError, kTooComplex past kMaxPatternChars, or E_OUTOFMEMORY (the
// run's budget refusing the compiled pattern's bytes too).
HRESULT compile_pattern(std::wstring_view pattern, uint8_t flags, PatternRef* out);

// Where a search found its match: the whole match and each group as
// [start, end) offsets, a group that took no part as kUnset both.
constexpr uint32_t kUnset = UINT32_MAX;

// Whether the run of the script calling on this thread was interrupted
// (false when no script runs).
bool run_interrupted() noexcept;

// One search of `subject` (`length` characters) from `start` (at most
// `length`): S_OK with the offsets in *spans (1 + groups() pairs, which
// stay valid until the thread's next search), S_FALSE for no match,
// kTooComplex past the limits, E_OUTOFMEMORY, or kStoppedByInterrupt when
// the run was interrupted while it searched.
HRESULT search(const CompiledPattern& pattern, const wchar_t* subject, std::size_t length, std::size_t start,
               const std::size_t** spans);

}  // namespace regexp
