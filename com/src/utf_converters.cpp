// Converters between UTF-8, UTF-16 and the UTF-32 wide text of OLE strings.
// None of them throws or allocates: malformed input is reported by the result.
#include <cstdint>

#include "kel.h"

namespace {

bool is_high_surrogate(uint32_t c) { return (c & 0xFFFFFC00u) == 0xD800u; }
bool is_low_surrogate(uint32_t c) { return (c & 0xFFFFFC00u) == 0xDC00u; }

// One code point to emit, taken from the wide text at `p`: a high surrogate
// followed by a low one forms a single character above U+FFFF.
struct WideChar {
  uint32_t value;
  unsigned units;  // wide characters consumed
  unsigned bytes;  // UTF-8 bytes produced
};

WideChar next_wide_char(const wchar_t* p) {
  uint32_t c = static_cast<uint32_t>(p[0]);
  if (c < 0x80) return {c, 1, 1};
  if (c < 0x800) return {c, 1, 2};
  if (is_high_surrogate(c)) {
    uint32_t low = static_cast<uint32_t>(p[1]);
    if (is_low_surrogate(low)) return {0x10000u + ((c - 0xD800u) << 10) + (low - 0xDC00u), 2, 4};
  }
  if (c < 0x10000) return {c, 1, 3};
  return {c, 1, 4};
}

void put_utf8(char* out, uint32_t c, unsigned bytes) {
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  switch (bytes) {
    case 1:
      o[0] = static_cast<unsigned char>(c);
      break;
    case 2:
      o[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
    case 3:
      o[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
    default:
      // Values beyond the 21 bits a four-byte sequence holds keep their low 21
      // bits, so the output never has a lead byte above 0xF7.
      c &= 0x1FFFFF;
      o[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      break;
  }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at `p`. Returns the bytes used, 0 for an invalid
// sequence; the NUL lead is returned as one byte with value 0.
unsigned decode_utf8(const unsigned char* p, uint32_t& value) {
  unsigned char lead = p[0];
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) {
    if (!is_continuation(p[1])) return 0;
    value = (uint32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (lead < 0xF0) {
    if (!is_continuation(p[1]) || !is_continuation(p[2])) return 0;
    value = (uint32_t(lead & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (lead < 0xF8) {
    if (!is_continuation(p[1]) || !is_continuation(p[2]) || !is_continuation(p[3])) return 0;
    value = (uint32_t(lead & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
            (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

}  // namespace

extern "C" {

size_t utf32_utf8(char* out, size_t out_size, const wchar_t* in) {
  bool writing = out && out_size > 0;
  if (!in) {
    if (writing) out[0] = '\0';
    return 0;
  }
  size_t pos = 0;
  size_t written = 0;  // end of the last character that fit
  while (*in) {
    WideChar wc = next_wide_char(in);
    in += wc.units;
    size_t end = pos + wc.bytes;
    // A character is written only with room for itself and the terminator;
    // positions only grow, so once one does not fit none after it does.
    if (writing && end < out_size) {
      put_utf8(out + pos, wc.value, wc.bytes);
      written = end;
    }
    pos = end;
  }
  if (writing) out[written] = '\0';
  return pos + 1;
}

size_t utf8_utf32(wchar_t* out, size_t count, const char* in) {
  if (!in) {
    if (out && count) out[0] = L'\0';
    return 0;
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  bool measuring = !out || count == 0;
  size_t n = 0;
  for (;;) {
    if (!measuring && n + 1 >= count) break;  // room left for the terminator only
    uint32_t value;
    unsigned used = decode_utf8(p, value);
    if (used == 0) return 0;
    if (value == 0 && used == 1) break;
    if (!measuring) out[n] = static_cast<wchar_t>(value);
    ++n;
    p += used;
  }
  if (!measuring) out[n] = L'\0';
  return n + 1;
}

size_t utf16_utf32(wchar_t* out, size_t count, const uint16_t* in) {
  if (!in) {
    if (out && count) out[0] = L'\0';
    return 0;
  }
  bool measuring = !out || count == 0;
  size_t n = 0;
  for (; in[n]; ++n) {
    if (!measuring && n + 1 >= count) break;
    if (is_high_surrogate(in[n])) return 0;
    if (!measuring) out[n] = static_cast<wchar_t>(in[n]);
  }
  if (!measuring) out[n] = L'\0';
  return n + 1;
}

size_t utf32_utf16(uint16_t* out, size_t count, const wchar_t* in) {
  if (!in) {
    if (out && count) out[0] = 0;
    return 0;
  }
  bool measuring = !out || count == 0;
  size_t n = 0;
  for (; in[n]; ++n) {
    if (!measuring && n + 1 >= count) break;
    if (static_cast<uint32_t>(in[n]) > 0x7FFFu) return 0;
    if (!measuring) out[n] = static_cast<uint16_t>(in[n]);
  }
  if (!measuring) out[n] = 0;
  return n + 1;
}

}  // extern "C"
