#include "text/text_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/code_pages.h"

namespace ombrisa {

namespace {

// The byte-per-character rule for a code page the server does not convert
// (no C library locale is set): each byte is the character of its value.
wchar_t byte_to_wide(unsigned char b) { return wchar_t(b); }

// -1 when the character has no byte there.
int wide_to_byte(wchar_t w) {
  const auto c = uint32_t(w);
  return c <= 0xFF ? int(c) : -1;
}

// decode_utf8's body: the decoders of this file inline it, the code pages'
// converter calls decode_utf8.
inline size_t decode_utf8_sequence(const unsigned char* p, const unsigned char* end, uint32_t& cp, bool& ok) {
  ok = false;
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    ok = true;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  size_t used = 1;
  for (size_t i = 0; i < need; ++i) {
    if (p + used >= end) return used;
    unsigned char b = p[used];
    unsigned char l = i == 0 ? lo : 0x80, h = i == 0 ? hi : 0xBF;
    if (b < l || b > h) return used;
    cp = (cp << 6) | (b & 0x3F);
    ++used;
  }
  ok = true;
  return used;
}

}  // namespace

size_t decode_utf8(const unsigned char* p, const unsigned char* end, uint32_t& cp, bool& ok) {
  return decode_utf8_sequence(p, end, cp, ok);
}

namespace {

void append_utf16(std::wstring& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(wchar_t(0xD800 + (cp >> 10)));
    out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(wchar_t(cp));
  }
}

bool utf8_to_utf16_strict(const char* data, size_t length, std::wstring& out) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = p + length;
  while (p < end) {
    uint32_t cp;
    bool ok;
    p += decode_utf8_sequence(p, end, cp, ok);
    if (!ok) return false;
    append_utf16(out, cp);
  }
  return true;
}

bool is_high_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Copies the ASCII characters other than NUL at the front of `data` (at
// most `length`) as bytes into `to`, in whole steps of sixteen or eight:
// returns how many it copied; the caller takes the rest one by one.
size_t copy_ascii_run(const wchar_t* data, size_t length, char* to) {
  size_t done = 0;
#if defined(__SSE2__)
  // Sixteen at a time while they last (four registers, one store), then eight.
  while (done + 16 <= length) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done + 4));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done + 8));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done + 12));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    if (_mm_movemask_epi8(refused_ascii(bytes))) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), bytes);
    done += 16;
  }
  while (done + 8 <= length) {
    const __m128i bytes = pack_eight_ascii(data + done);
    if (_mm_movemask_epi8(refused_ascii(bytes)) & 0xFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + done), bytes);
    done += 8;
  }
#else
  while (done + 8 <= length) {
    bool plain = true;
    for (size_t k = 0; k < 8; ++k) plain &= uint32_t(data[done + k]) - 1 < 0x7F;
    if (!plain) break;
    for (size_t k = 0; k < 8; ++k) to[done + k] = char(data[done + k]);
    done += 8;
  }
#endif
  return done;
}

}  // namespace

size_t widen_ascii_run(const char* data, size_t length, wchar_t* to) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t done = 0;
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4, "four-byte wide characters");
  // Sixteen bytes a step while none has its high bit, each spread to four.
  const __m128i zero = _mm_setzero_si128();
  while (done + 16 <= length) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done));
    if (_mm_movemask_epi8(b)) break;
    const __m128i low = _mm_unpacklo_epi8(b, zero);
    const __m128i high = _mm_unpackhi_epi8(b, zero);
    auto* out = reinterpret_cast<__m128i*>(to + done);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
    done += 16;
  }
#endif
  while (done < length && bytes[done] < 0x80) {
    to[done] = static_cast<wchar_t>(bytes[done]);
    ++done;
  }
  return done;
}

namespace {

// How a wide text that is not all well-formed is written.
enum class WideReading {
  kStrict,  // a lone surrogate or a value beyond U+10FFFF fails the text
  kLossy,   // each such character is written as U+FFFD
};

// Surrogate pairs combine; a single character up to U+10FFFF is taken as it
// is, so both wide forms of a supplementary character encode alike. A NUL is
// written as the byte 0. Strict: a lone surrogate or a value beyond U+10FFFF
// fails, leaving `out` as it was.
template <WideReading kReading>
bool wide_to_utf8_counted(const wchar_t* data, size_t length, std::string& out) {
  const size_t base = out.size();
  // Converted a slice at a time into a buffer on the stack and appended from
  // there: growing `out` first and writing in place would clear all of it
  // before writing it (a page's whole body, written at once).
  // Room for one byte per character is made once: page text is mostly ASCII.
  constexpr size_t kSlice = 1024;
  char slice[kSlice + 4];  // a character's four bytes past a slice's end
  size_t used = 0;
  out.reserve(base + length);
  for (size_t i = 0; i < length; ++i) {
    if (used >= kSlice) {
      out.append(slice, used);
      used = 0;
    }
    uint32_t c = uint32_t(data[i]);
    if (c == 0) {
      slice[used++] = '\0';
      continue;
    }
    if (c < 0x80) {
      const size_t take = std::min(length - i, kSlice - used);
      char* to = slice + used;
      const size_t run = copy_ascii_run(data + i, take, to);
      size_t end = i + run;
      to += run;
      while (end < i + take && uint32_t(data[end]) - 1 < 0x7F) *to++ = char(data[end++]);
      used += end - i;
      i = end - 1;
      continue;
    }
    if (is_high_surrogate(c) && i + 1 < length && is_low_surrogate(uint32_t(data[i + 1]))) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(data[i + 1]) - 0xDC00);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c) || c > 0x10FFFF) {
      if (kReading == WideReading::kStrict) {
        out.resize(base);
        return false;
      }
      c = 0xFFFD;
    }
    char* to = slice + used;
    if (c < 0x800) {
      to[0] = char(0xC0 | (c >> 6));
      to[1] = char(0x80 | (c & 0x3F));
      used += 2;
    } else if (c < 0x10000) {
      to[0] = char(0xE0 | (c >> 12));
      to[1] = char(0x80 | ((c >> 6) & 0x3F));
      to[2] = char(0x80 | (c & 0x3F));
      used += 3;
    } else {
      to[0] = char(0xF0 | (c >> 18));
      to[1] = char(0x80 | ((c >> 12) & 0x3F));
      to[2] = char(0x80 | ((c >> 6) & 0x3F));
      to[3] = char(0x80 | (c & 0x3F));
      used += 4;
    }
  }
  out.append(slice, used);
  return true;
}

}  // namespace

int multibyte_to_wide(int code_page, int, const char* source, int source_length, wchar_t* destination,
                      int destination_capacity) {
  if (!source) return 0;
  size_t length = source_length < 0 ? std::strlen(source) : size_t(source_length);
  std::wstring converted;
  if (code_page == kCodePageUtf8) {
    if (!utf8_to_utf16_strict(source, length, converted)) return 0;
  } else if (code_page_accepted(uint32_t(code_page))) {
    // Read up to the first NUL, through the code page's converter.
    std::string utf8;
    const size_t counted = std::find(source, source + length, '\0') - source;
    if (!append_code_page_as_utf8(uint32_t(code_page), std::string_view(source, counted), utf8, BadBytes::kFail) ||
        !utf8_to_utf16_strict(utf8.data(), utf8.size(), converted))
      return 0;
  } else {
    for (size_t i = 0; i < length && source[i] != '\0'; ++i)
      converted.push_back(byte_to_wide(static_cast<unsigned char>(source[i])));
  }
  size_t count = converted.size() + (source_length < 0 ? 1 : 0);
  if (count > size_t(INT32_MAX)) return 0;
  if (!destination || destination_capacity == 0) return int(count);
  if (destination_capacity < 0 || size_t(destination_capacity) < count) return 0;
  std::copy(converted.begin(), converted.end(), destination);
  if (source_length < 0) destination[converted.size()] = 0;
  return int(count);
}

int wide_to_multibyte(int code_page, int, const wchar_t* source, int source_length, char* destination,
                      int destination_capacity, const char*, bool*) {
  if (!source) return 0;
  size_t length = source_length < 0 ? std::wcslen(source) : size_t(source_length);
  std::string converted;
  if (code_page == kCodePageUtf8) {
    if (!wide_to_utf8_counted<WideReading::kStrict>(source, length, converted)) return 0;
  } else if (code_page_accepted(uint32_t(code_page))) {
    std::string utf8;
    const size_t counted = std::find(source, source + length, wchar_t(0)) - source;
    if (!wide_to_utf8_counted<WideReading::kStrict>(source, counted, utf8) ||
        !append_utf8_in_code_page_exactly(uint32_t(code_page), utf8, converted))
      return 0;
  } else {
    for (size_t i = 0; i < length && source[i] != 0; ++i) {
      int b = wide_to_byte(source[i]);
      if (b < 0) return 0;
      converted.push_back(char(b));
    }
  }
  size_t count = converted.size() + (source_length < 0 ? 1 : 0);
  if (count > size_t(INT32_MAX)) return 0;
  if (!destination || destination_capacity == 0) return int(count);
  if (destination_capacity < 0 || size_t(destination_capacity) < count) return 0;
  std::memcpy(destination, converted.data(), converted.size());
  if (source_length < 0) destination[converted.size()] = '\0';
  return int(count);
}

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return {};
  int n = multibyte_to_wide(kCodePageUtf8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring out(size_t(n), L'\0');
  if (multibyte_to_wide(kCodePageUtf8, 0, text.c_str(), -1, out.data(), n) < 1) return {};
  out.resize(size_t(n) - 1);
  return out;
}

std::wstring utf8_to_wide_lossy(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    uint32_t cp;
    bool ok;
    p += decode_utf8_sequence(p, end, cp, ok);
    append_utf16(out, ok ? cp : 0xFFFD);
  }
  return out;
}

bool append_wide_as_utf8(std::string& out, const wchar_t* data, size_t length) {
  return data && wide_to_utf8_counted<WideReading::kStrict>(data, length, out);
}

void append_wide_as_utf8_lossy(std::string& out, const wchar_t* data, size_t length) {
  if (data) wide_to_utf8_counted<WideReading::kLossy>(data, length, out);
}

void append_joined_wide_as_utf8_lossy(std::string& out, const std::wstring_view* pieces, size_t count) {
  // A high surrogate that ends a piece is held back until the next piece
  // shows whether its low half follows (empty pieces between change nothing).
  wchar_t held = 0;
  for (size_t k = 0; k < count; ++k) {
    std::wstring_view piece = pieces[k];
    if (held && !piece.empty()) {
      const wchar_t pair[2] = {held, piece.front()};
      const bool joins = is_low_surrogate(uint32_t(piece.front()));
      wide_to_utf8_counted<WideReading::kLossy>(pair, joins ? 2 : 1, out);
      if (joins) piece.remove_prefix(1);
      held = 0;
    }
    if (!piece.empty() && is_high_surrogate(uint32_t(piece.back()))) {
      held = piece.back();
      piece.remove_suffix(1);
    }
    wide_to_utf8_counted<WideReading::kLossy>(piece.data(), piece.size(), out);
  }
  if (held) wide_to_utf8_counted<WideReading::kLossy>(&held, 1, out);
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = wide_to_multibyte(kCodePageUtf8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(size_t(n), '\0');
  if (wide_to_multibyte(kCodePageUtf8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr) < 1) return {};
  out.resize(size_t(n) - 1);
  return out;
}

bool is_passing_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

int read_file_bytes(const std::string& path, std::string& out) {
  // Non-blocking open so that a FIFO cannot hold the thread; only regular
  // files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return is_passing_shortage(errno) ? kFileUnavailable : -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::string data;
  try {
    data.resize(size_t(st.st_size));
  } catch (...) {
    ::close(fd);
    return -1;
  }
  size_t got = 0;
  while (got < data.size()) {
    ssize_t r = ::read(fd, data.data() + got, data.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ::close(fd);
      return -1;
    }
    got += size_t(r);
  }
  ::close(fd);
  out = std::move(data);
  return 0;
}

bool holds_prefixed(const char* text, const char* prefix, std::initializer_list<std::string_view> endings) {
  if (!text || !prefix || !*prefix) return false;
  const size_t skip = std::strlen(prefix);
  for (const char* at = std::strstr(text, prefix); at; at = std::strstr(at + 1, prefix)) {
    const char* rest = at + skip;
    for (std::string_view ending : endings)
      if (std::strncmp(rest, ending.data(), ending.size()) == 0) return true;
  }
  return false;
}

std::string trim(const std::string& text) {
  size_t b = 0, e = text.size();
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string hresult_hex(int32_t hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(hr));
  return buf;
}

std::string format_hex(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

size_t utf8_cut_length(const char* text, size_t length, size_t max_bytes) {
  if (length <= max_bytes) return length;
  size_t cut = max_bytes;
  // Step back over continuation bytes to the lead of the sequence that the
  // cut falls into; drop it when it does not fit whole.
  size_t lead = cut;
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && cut - lead < 4) --lead;
  unsigned char b = static_cast<unsigned char>(text[lead]);
  if ((b & 0xC0) == 0x80) return cut;  // not UTF-8 around here: cut as is
  if (lead == cut) return cut;         // the cut falls on a sequence start
  return lead;
}

size_t utf8_complete_prefix_length(const char* text, size_t length) {
  for (size_t back = 1; back <= 4 && back <= length; ++back) {
    unsigned char b = static_cast<unsigned char>(text[length - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation: keep looking for its lead
    size_t need = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? length - back : length;
  }
  return length;
}

std::string escape_log_text(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace ombrisa
