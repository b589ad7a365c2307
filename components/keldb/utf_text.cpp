/*
 * Converts text between UTF-8 and the UTF-16 units of driver buffers and script strings, in both
 * directions, using one shared decoder and one shared encoder. UTF-8 input goes through
 * next_code_point and append_utf16_units, which both utf8_to_utf16 and utf8_to_script_text use.
 * UTF-16 or wide input is joined into code points and written out by append_utf8. Conversions
 * toward the database reject malformed text, while utf16_to_utf8, which reads driver output, puts
 * in U+FFFD instead of failing.
 */
#include "components/keldb/utf_text.h"

#include <cstdint>
#include <string_view>

namespace keldb {

namespace {

// One code point from UTF-8 at `i`; -1 when the sequence is malformed.
int32_t next_code_point(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  // The lead byte gives the sequence length: under 0x80 one byte, 110xxxxx two, 1110xxxx three,
  // 11110xxx four; a continuation byte, or a lead of 0xF8 and above, gives 0 and fails.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return -1;
  // The mask keeps the payload bits of the lead, e.g. C3 A9: length 2, 0xC3 & 0x1F = 3, then (3 <<
  // 6) | 0x29 = 0xE9.
  int32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    uint8_t next = byte(i + k);
    if ((next & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below its minimum of 0x80) and values past
  // U+10FFFF; `i` advances only on success.
  static const int32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF) return -1;
  i += length;
  return cp;
}

// Every caller passes a value no higher than 0x10FFFF, so at most four bytes are written.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-8 appended as UTF-16 code units (a character above U+FFFF as its
// surrogate pair), every byte read, NULs included. False for text that is
// not valid UTF-8, with the units before the fault appended.
template <typename Units>
bool append_utf16_units(std::string_view bytes, Units& out) {
  using Unit = typename Units::value_type;
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<Unit>(b));
      ++i;
      continue;
    }
    int32_t cp = next_code_point(bytes, i);
    // Surrogate code points written as UTF-8 (ED A0 80 decodes to U+D800) are refused, like
    // malformed bytes.
    if (cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Example U+1F600: after the subtraction 0xF600 gives the high unit D800 + 0x3D = D83D and the
    // low unit DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<Unit>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<Unit>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<Unit>(cp));
    }
  }
  return true;
}

}  // namespace

bool utf8_to_utf16(const std::string& text, std::u16string& out) {
  out.clear();
  // One unit per byte is enough, because an n-byte UTF-8 sequence yields at most n units; the
  // extra one is for the terminator.
  out.reserve(text.size() + 1);
  // On failure no terminator is added, and `out` keeps the units decoded before the fault.
  if (!append_utf16_units(text, out)) return false;
  out.push_back(u'\0');
  return true;
}

bool utf8_to_script_text(const char* text, size_t length, std::wstring& out) {
  out.clear();
  out.reserve(length);
  return append_utf16_units(std::string_view(text, length), out);
}

bool script_text_to_utf8(const wchar_t* text, size_t count, std::string& out) {
  out.clear();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = static_cast<uint32_t>(text[i]);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // A high surrogate joins the next unit only if that unit is a low surrogate, e.g. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; with a 32-bit wchar_t, a single value up to
    // 0x10FFFF passes unchanged.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && static_cast<uint32_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<uint32_t>(text[i + 1]) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    append_utf8(out, cp);
  }
  return true;
}

std::string utf16_to_utf8(const char16_t* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t cp = units[i];
    // Pairs units the same way as script_text_to_utf8, but an unpaired unit is replaced instead of
    // failing the whole text.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate from the driver cannot be UTF-8
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace keldb
