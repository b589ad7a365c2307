// Scans over the bytes of a request head to the next one that ends a piece,
// shared by the reader (which looks for faults before the head is whole) and
// the parser.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>

namespace head_bytes {

// What each byte ends, one bit per kind of piece: a word of the request line
// (blank, NUL, CR, LF), a version or header value (NUL, CR, LF) and a header
// name (":", or a blank, tab or control byte, which would let a proxy in front
// of us read a different name than we do).
enum : uint8_t { kEndsWord = 1, kEndsValue = 2, kEndsName = 4 };
inline constexpr auto kByteEnds = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t ends = 0;
    if (c == 0 || c == '\r' || c == '\n') ends |= kEndsWord | kEndsValue;
    if (c == ' ') ends |= kEndsWord;
    if (c == ':' || c <= 0x20 || c == 0x7F) ends |= kEndsName;
    table[static_cast<size_t>(c)] = ends;
  }
  return table;
}();

#if defined(__SSE2__)
// One bit for each of sixteen bytes that ends a piece of the kind.
template <uint8_t kKind>
inline unsigned ending_bytes(__m128i v) {
  __m128i hit;
  if constexpr (kKind == kEndsName) {
    // At most 0x20 (blanks, tabs and control bytes), ":" or DEL.
    hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
  } else {
    hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    if constexpr (kKind == kEndsWord) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// The first position from `at` whose byte ends a piece of that kind, or `end`.
// Sixteen bytes a step, then four: a target can be hundreds of bytes long.
template <uint8_t kKind>
inline int scan_to(const char* b, int at, int end) {
  const auto* u = reinterpret_cast<const unsigned char*>(b);
#if defined(__SSE2__)
  while (at + 16 <= end) {
    const unsigned hits = ending_bytes<kKind>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + at)));
    if (hits) return at + __builtin_ctz(hits);
    at += 16;
  }
#endif
  while (at + 4 <= end &&
         !((kByteEnds[u[at]] | kByteEnds[u[at + 1]] | kByteEnds[u[at + 2]] | kByteEnds[u[at + 3]]) & kKind))
    at += 4;
  while (at < end && !(kByteEnds[u[at]] & kKind)) ++at;
  return at;
}

}  // namespace head_bytes
