/*
 * Converts between wide script text and bytes in the stream's three character sets, and maps
 * charset names to the enum and back. Encoding joins surrogate pairs into code points before
 * writing UTF-8, Latin-1 or UTF-16LE bytes. Decoding checks each sequence and splits characters
 * above U+FFFF back into pairs.
 */
#include "components/dictstream/text_codec.h"

namespace dictstream {

namespace {

// Compares a counted wide string with a NUL-ended ASCII one, folding only A–Z. Both must end
// together: "utf-8x" against "utf-8" fails the final length test.
bool same_ignoring_ascii_case(const wchar_t* a, size_t length, const char* b) {
  size_t i = 0;
  for (; i < length && b[i]; ++i) {
    wchar_t x = a[i];
    char y = b[i];
    if (x >= L'A' && x <= L'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != static_cast<wchar_t>(y)) return false;
  }
  return i == length && !b[i];
}

bool is_high_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Example: U+00E9 gives C3 A9.
void put_utf8(uint32_t c, StreamBytes& out) {
  if (c < 0x80) {
    out.push_back(static_cast<uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
  }
}

void put_utf16(uint32_t c, StreamBytes& out) {
  auto unit = [&](uint32_t u) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives units D83D and DE00, each written low
    // byte first.
    c -= 0x10000;
    unit(0xD800 | (c >> 10));
    unit(0xDC00 | (c & 0x3FF));
  }
}

// One UTF-8 sequence at `p`: its code point and length, or false when it is
// ill-formed (overlong, a surrogate, above U+10FFFF or cut short).
bool next_utf8(const uint8_t* p, size_t left, uint32_t& c, size_t& n) {
  uint8_t b = p[0];
  if (b < 0x80) return c = b, n = 1, true;
  uint32_t min;
  // C0 and C1 can only start overlong forms, and F5 and above would exceed U+10FFFF, so both are
  // rejected as lead bytes, as are continuation bytes.
  if (b >= 0xC2 && b <= 0xDF)
    c = b & 0x1F, n = 2, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF)
    c = b & 0x0F, n = 3, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4)
    c = b & 0x07, n = 4, min = 0x10000;
  else
    return false;
  // A sequence cut off by the end of the bytes is rejected instead of read past.
  if (left < n) return false;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // min catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  return c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

bool parse_charset(const wchar_t* name, size_t length, Charset& out) {
  if (same_ignoring_ascii_case(name, length, "utf-8")) return out = Charset::Utf8, true;
  if (same_ignoring_ascii_case(name, length, "iso-8859-1")) return out = Charset::Latin1, true;
  if (same_ignoring_ascii_case(name, length, "utf-16le")) return out = Charset::Utf16Le, true;
  return false;
}

const wchar_t* charset_name(Charset c) {
  switch (c) {
    case Charset::Latin1:
      return L"iso-8859-1";
    case Charset::Utf16Le:
      return L"utf-16le";
    default:
      // Utf8 is reported in capitals, unlike the other two names.
      return L"UTF-8";
  }
}

void encode_text(Charset charset, const wchar_t* text, size_t length, StreamBytes& out) {
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // ASCII goes straight out as one byte in UTF-8.
    if (charset == Charset::Utf8 && c < 0x80) {
      out.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // A high surrogate followed by a low one is joined: D83D DE00 gives 0x1F600. A lone surrogate
    // stays as it is.
    if (is_high_surrogate(c) && i + 1 < length && is_low_surrogate(static_cast<uint32_t>(text[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    switch (charset) {
      case Charset::Utf8:
        put_utf8((c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : c, out);
        break;
      case Charset::Latin1:
        out.push_back(c <= 0xFF ? static_cast<uint8_t>(c) : '?');
        break;
      case Charset::Utf16Le:
        // In UTF-16LE, a lone surrogate is written unchanged as one unit.
        put_utf16(c > 0x10FFFF ? 0xFFFD : c, out);
        break;
    }
  }
}

bool decode_text(Charset charset, const uint8_t* bytes, size_t size, int64_t max_chars, std::wstring& out,
                 size_t& used) {
  size_t pos = 0;
  uint64_t limit = max_chars < 0 ? UINT64_MAX : static_cast<uint64_t>(max_chars);
  // count counts characters, not UTF-16 units, so a surrogate pair uses one unit of max_chars.
  for (uint64_t count = 0; pos < size && count < limit; ++count) {
    uint32_t c = 0;
    size_t n = 1;
    switch (charset) {
      case Charset::Utf8:
        if (!next_utf8(bytes + pos, size - pos, c, n)) return false;
        break;
      case Charset::Latin1:
        c = bytes[pos];
        break;
      case Charset::Utf16Le: {
        // An odd trailing byte is invalid.
        if (size - pos < 2) return false;
        c = bytes[pos] | (bytes[pos + 1] << 8);
        n = 2;
        // A low surrogate on its own, or a high one not followed by a low one, is invalid.
        if (is_low_surrogate(c)) return false;
        if (is_high_surrogate(c)) {
          if (size - pos < 4) return false;
          uint32_t low = bytes[pos + 2] | (bytes[pos + 3] << 8);
          if (!is_low_surrogate(low)) return false;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          n = 4;
        }
        break;
      }
    }
    // A character above U+FFFF is the surrogate pair every script text holds.
    if (c > 0xFFFF) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
    pos += n;
  }
  // used is set only on success; when false comes back, out may already hold the characters
  // decoded before the error.
  used = pos;
  return true;
}

}  // namespace dictstream
