/*
 * Computes MD5 and SHA-1 digests of a whole buffer in one call. Both go through run_blocks, which
 * hands each 64-byte block, and then the padded tail, to a block function. MD5 reads its words and
 * writes its result little-endian; SHA-1 uses big-endian for both. For each call, SHA-1 picks
 * either a portable block function or one built on the x86-64 SHA instructions, and the CPU check
 * behind the default choice runs once per process. On other targets the hardware function is the
 * portable one.
 */
#include "components/plix/digests.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace plix {

namespace {

// Callers pass shift counts from 1 to 31.
uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Feeds whole 64-byte blocks, then the padding: 0x80, zeros, and the bit
// length in the last eight bytes (little- or big-endian per digest).
template <class Block>
void run_blocks(const uint8_t* data, size_t size, bool big_endian_length, Block&& block) {
  // Example size 100: one whole block with 36 bytes left over; 36 + 1 + 8 = 45 fits, so there is
  // one tail block, with 800 as the bit count. With 60 bytes left, 69 does not fit and the tail
  // takes two blocks, which is why `tail` holds 128 bytes.
  size_t whole = size / 64 * 64;
  for (size_t i = 0; i < whole; i += 64) block(data + i);
  uint8_t tail[128] = {};
  size_t rest = size - whole;
  if (rest) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  size_t tail_size = rest + 1 + 8 <= 64 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) {
    uint8_t byte = static_cast<uint8_t>(bits >> (8 * i));
    // Big-endian puts the low byte last, at tail_size - 1; little-endian puts it first among the
    // final eight bytes.
    tail[big_endian_length ? tail_size - 1 - i : tail_size - 8 + i] = byte;
  }
  for (size_t i = 0; i < tail_size; i += 64) block(tail + i);
}

}  // namespace

std::array<uint8_t, 16> md5_digest(const uint8_t* data, size_t size) {
  static constexpr uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  run_blocks(data, size, false, [&](const uint8_t* p) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
             uint32_t(p[4 * i + 3]) << 24;
    // Each step computes a new b from all four words, and the others move one place: a takes the
    // old d, d the old c, and c the old b.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    // Unrolled whole, so that the shift and message index of every step are constants.
#pragma GCC unroll 64
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each quarter of the 64 steps uses its own mixing function and its own order over the 16
      // message words, chosen through g.
      if (i < 16)
        f = (b & c) | (~b & d), g = i;
      else if (i < 32)
        f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48)
        f = b ^ c ^ d, g = (3 * i + 5) % 16;
      else
        f = c ^ (b | ~d), g = (7 * i) % 16;
      uint32_t next = d;
      d = c;
      c = b;
      b = b + rotl(a + f + K[i] + m[g], S[i]);
      a = next;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  });
  std::array<uint8_t, 16> out;
  // Each state word is written low byte first, from h[0] through h[3].
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
  return out;
}

namespace {

// The portable block function: one 64-byte block into the five state words.
void sha1_block_portable(uint32_t h[5], const uint8_t* p) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
           uint32_t(p[4 * i + 3]);
  // Expands the 16 big-endian words to 80, each one the XOR of four earlier words rotated by one.
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20)
      f = (b & c) | (~b & d), k = 0x5A827999;
    else if (i < 40)
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    else if (i < 60)
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    else
      f = b ^ c ^ d, k = 0xCA62C1D6;
    uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d, d = c, c = rotl(b, 30), b = a, a = t;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

#if defined(__x86_64__)
#define PLIX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds of step function F, 20 rounds per function. `w` is the ring of
// the last four message quads; `e` holds what becomes the next E.
template <int F>
PLIX_SHA_TARGET inline void sha1_twenty_rounds(__m128i& abcd, __m128i& e, __m128i w[4], int first_group,
                                               const uint8_t* p, __m128i swap) {
  // Each group takes one quad of four message words through four rounds, so five groups make
  // twenty rounds; groups 0 to 19 across the four calls cover all 80.
  for (int g = first_group; g < first_group + 5; ++g) {
    __m128i& quad = w[g & 3];
    // The first four quads are loaded straight from the block and byte-swapped into big-endian
    // words; later quads are built in the ring slot that held W[g-4].
    if (g < 4) {
      quad = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
    } else {
      // W[g] from W[g-4], W[g-3], W[g-2] and W[g-1].
      quad = _mm_sha1msg1_epu32(quad, w[(g + 1) & 3]);
      quad = _mm_xor_si128(quad, w[(g + 2) & 3]);
      quad = _mm_sha1msg2_epu32(quad, w[(g + 3) & 3]);
    }
    // Group 0 has no earlier rounds to take E from, so the saved E is added directly.
    __m128i x = g == 0 ? _mm_add_epi32(e, quad) : _mm_sha1nexte_epu32(e, quad);
    e = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, x, F);
  }
}

PLIX_SHA_TARGET void sha1_block_hardware(uint32_t h[5], const uint8_t* p) {
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // The words are loaded in the lane order the SHA instructions expect, and the store below
  // shuffles them back.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  // E sits in the top lane, and it is read back from that same lane after the rounds.
  __m128i e = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);
  const __m128i abcd_start = abcd, e_start = e;
  __m128i w[4];
  sha1_twenty_rounds<0>(abcd, e, w, 0, p, swap);
  sha1_twenty_rounds<1>(abcd, e, w, 5, p, swap);
  sha1_twenty_rounds<2>(abcd, e, w, 10, p, swap);
  sha1_twenty_rounds<3>(abcd, e, w, 15, p, swap);
  // The block's result is added to the starting state: E through sha1nexte, and A to D by plain
  // addition.
  e = _mm_sha1nexte_epu32(e, e_start);
  abcd = _mm_add_epi32(abcd, abcd_start);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

bool cpu_has_sha_extensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}
#else
bool cpu_has_sha_extensions() { return false; }
void sha1_block_hardware(uint32_t h[5], const uint8_t* p) { sha1_block_portable(h, p); }
#endif

}  // namespace

bool sha1_hardware_available() {
  // As a static local it is computed once, on the first call, and the answer is kept.
  static const bool available = cpu_has_sha_extensions();
  return available;
}

std::array<uint8_t, 20> sha1_digest(const uint8_t* data, size_t size, Sha1Path path) {
  // Sha1Path::Hardware takes the instruction path without checking the CPU, Best checks first, and
  // any other path uses the portable function.
  bool hardware = path == Sha1Path::Hardware || (path == Sha1Path::Best && sha1_hardware_available());
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  run_blocks(data, size, true, [&](const uint8_t* p) {
    if (hardware)
      sha1_block_hardware(h, p);
    else
      sha1_block_portable(h, p);
  });
  std::array<uint8_t, 20> out;
  // Each state word is written high byte first.
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

}  // namespace plix
