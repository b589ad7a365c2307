// Text, code-page and file helpers shared by the runtime, the intrinsic
// objects and the page compiler. Narrow text is bytes (UTF-8 under code page
// 65001); wide text under 65001 holds UTF-16 code units, one per wchar_t.
// Nothing here throws: malformed input is reported by the result.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrisa {

constexpr int kCodePageUtf8 = 65001;

// In the manner of MultiByteToWideChar: characters written (or needed when the
// destination is null or the capacity 0), 0 on failure. A negative length
// reads up to the first NUL and counts a terminating 0. A code page other
// than 65001 is read up to its first NUL, through its converter when the
// server accepts it (code_pages.h), else a byte to a character.
int multibyte_to_wide(int code_page, int flags, const char* source, int source_length, wchar_t* destination,
                      int destination_capacity);
// In the manner of WideCharToMultiByte; the last two arguments are ignored.
int wide_to_multibyte(int code_page, int flags, const wchar_t* source, int source_length, char* destination,
                      int destination_capacity, const char* default_char, bool* used_default);

// Up to the first NUL; empty for empty or malformed input.
std::wstring utf8_to_wide(const std::string& text);
// Malformed input yields U+FFFD per maximal ill-formed subsequence; used for
// text that arrives with a request.
std::wstring utf8_to_wide_lossy(const std::string& text);
// Up to the first 0; empty for input that cannot be encoded (a lone surrogate).
std::string wide_to_utf8(const std::wstring& text);

// Decodes the UTF-8 sequence at `p` (before `end`, which must lie past `p`):
// the bytes it takes. `ok` is false for an ill-formed sequence, and the count
// is then the length of its maximal ill-formed subsequence (at least 1).
size_t decode_utf8(const unsigned char* p, const unsigned char* end, uint32_t& cp, bool& ok);

// Widens the bytes below 0x80 at the front of `data` (at most `length`, a
// NUL included) into `to`, one character each: returns how many. ASCII is its
// own UTF-16, so text that is all of it needs no decoding.
size_t widen_ascii_run(const char* data, size_t length, wchar_t* to);

#if defined(__SSE2__)
static_assert(sizeof(wchar_t) == 4, "four-byte wide characters");
// Wide characters packed down to bytes with saturation: 1..0x7F stay as
// they are, NUL and negative values become 0, every other value 0x80 or
// more. The eight characters at `data`, in the low eight bytes (the high
// eight repeat them).
inline __m128i pack_eight_ascii(const wchar_t* data) {
  const __m128i words = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 4)));
  return _mm_packus_epi16(words, words);
}
// The four characters at `data` packed so, in the low four bytes.
inline __m128i pack_four_ascii(const wchar_t* data) {
  const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i words = _mm_packs_epi32(wide, wide);
  return _mm_packus_epi16(words, words);
}
// Packed bytes that are not their character show as 0 or with the high bit.
inline __m128i refused_ascii(__m128i bytes) {
  return _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
}
#endif

// Appends the UTF-8 form of `length` wide characters to `out` (no
// temporary). False, with `out` as it was, for text wide_to_utf8 refuses.
bool append_wide_as_utf8(std::string& out, const wchar_t* data, size_t length);
// The page writer's conversion: every one of `length` characters, a NUL as
// the byte 0, a surrogate pair (or a single wide character up to U+10FFFF)
// as one sequence, and a lone surrogate or a value beyond Unicode as U+FFFD,
// so that a write never vanishes because of one character.
void append_wide_as_utf8_lossy(std::string& out, const wchar_t* data, size_t length);
// The same for the join of `count` pieces, without making it: a surrogate
// pair split between two pieces is one character.
void append_joined_wide_as_utf8_lossy(std::string& out, const std::wstring_view* pieces, size_t count);

// Reads a whole regular file. 0; kFileUnavailable when it could not be opened
// for want of descriptors or memory (it may well be there, and readable a
// moment later); or -1 for anything else (missing, a folder, a FIFO, a short
// read).
constexpr int kFileUnavailable = -2;
int read_file_bytes(const std::string& path, std::string& out);
// Whether a failed call's errno says the process is short of descriptors or
// memory for now, rather than that the file is not there or not allowed.
bool is_passing_shortage(int error);

// Whether `text` holds `prefix` followed at once by one of `endings`, anywhere:
// one scan for the prefix instead of one for each whole word.
bool holds_prefixed(const char* text, const char* prefix, std::initializer_list<std::string_view> endings);

std::string trim(const std::string& text);
// ASCII letters folded to lower case; other bytes (and UTF-8) unchanged.
std::string ascii_lower(std::string_view text);
// "0x" + the 32 bits in upper-case hex without leading zeros.
std::string hresult_hex(int32_t hr);
// Upper-case hex without prefix or leading zeros.
std::string format_hex(uint32_t value);

// Longest prefix of at most max_bytes that does not end inside a UTF-8
// sequence, so a cut text stays well-formed where it was well-formed.
size_t utf8_cut_length(const char* text, size_t length, size_t max_bytes);
// Length without a trailing UTF-8 sequence that is started but not complete.
size_t utf8_complete_prefix_length(const char* text, size_t length);
inline std::string utf8_cut(const std::string& text, size_t max_bytes) {
  return text.substr(0, utf8_cut_length(text.data(), text.size(), max_bytes));
}

// Log lines stay one line: bytes below 0x20 and 0x7F become "%" + two
// upper-case hex digits.
std::string escape_log_text(const std::string& text);

}  // namespace ombrisa
