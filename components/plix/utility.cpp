/*
 * Implements the utility members: random keys and GUIDs, digests, string search, entity decoding,
 * trimming, and HTML, Base64 and URL encoding and decoding. Members that take a VARIANT get their
 * bytes from byte_input. There, a negative mode takes a string's raw UTF-16 bytes, a mode of zero
 * or more converts the string to UTF-8 first, and a byte array is taken as it is. The decoders
 * return through byte_output: zero or more gives text, -2 a byte array, and any other negative a
 * byte string. Text results are built as std::wstring and handed out through make_bstr.
 */
#include "components/plix/utility.h"
#include "components/plix/wide_text.h"

#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "components/plix/digests.h"

namespace plix::utility {

namespace {


// The bytes a member works on. `data` is null when the input has no
// storage at all (a null string taken raw, a byte array without data).
struct ByteInput {
  // Points either into the caller's array or string, or into utf8 below, so a ByteInput must
  // outlive every use of data.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string utf8;  // holds converted text
};

// For a byte array, only the first dimension's element count is taken as the size.
HRESULT byte_input(const VARIANT* v, LONG mode, ByteInput& in) {
  if (v->vt == (VT_ARRAY | VT_UI1)) {
    SAFEARRAY* array = v->parray;
    // An array without storage leaves data null and size 0: base64_encode refuses that, and the
    // digests hash it as empty input.
    if (!array || !array->pvData || array->cDims < 1) return S_OK;
    in.data = static_cast<const uint8_t*>(array->pvData);
    in.size = array->rgsabound[0].cElements;
    return S_OK;
  }
  if (v->vt != VT_BSTR) return E_INVALIDARG;
  if (mode < 0) {
    if (!v->bstrVal) return S_OK;
    in.data = reinterpret_cast<const uint8_t*>(v->bstrVal);
    // Two bytes per character, so "ab" gives 4 bytes.
    in.size = SysStringByteLen(v->bstrVal);
    return S_OK;
  }
  if (v->bstrVal) {
    // The first call measures and the second fills; the resize to strlen drops the terminator and
    // everything from the first NUL on.
    size_t size = utf32_utf8(nullptr, 0, v->bstrVal);
    if (size) {
      in.utf8.assign(size, '\0');
      utf32_utf8(in.utf8.data(), size, v->bstrVal);
      in.utf8.resize(strlen(in.utf8.c_str()));
    }
  }
  // A null or empty string leaves data pointing at the empty std::string rather than null, so it
  // hashes and encodes as zero bytes.
  in.data = reinterpret_cast<const uint8_t*>(in.utf8.data());
  in.size = in.utf8.size();
  return S_OK;
}

// The decoded bytes as the mode asks: text, a byte array or a byte string.
HRESULT byte_output(const uint8_t* bytes, size_t size, LONG mode, VARIANT* out) {
  VariantInit(out);
  if (mode >= 0) {
    std::string utf8(reinterpret_cast<const char*>(bytes), size);
    // Text mode stops at the first zero byte: the bytes are cut at strlen before UTF-8 decoding.
    utf8.resize(strlen(utf8.c_str()));
    std::wstring text;
    size_t count = utf8.empty() ? 0 : utf8_utf32(nullptr, 0, utf8.c_str());
    if (count) {
      text.assign(count, L'\0');
      utf8_utf32(text.data(), count, utf8.c_str());
      text.resize(wcslen(text.c_str()));
      to_script_text(text);
    }
    out->vt = VT_BSTR;
    out->bstrVal = make_bstr(text);
    return S_OK;
  }
  // For example, 3 bytes give a VT_UI1 vector with bounds 0 to 2.
  if (mode == -2) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!array) return E_FAIL;
    if (size) std::memcpy(array->pvData, bytes, size);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
  }
  // Any other negative mode packs the bytes into a BSTR byte for byte, so an odd length is kept
  // exactly.
  out->vt = VT_BSTR;
  out->bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(bytes), static_cast<unsigned int>(size));
  return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

template <size_t N>
BSTR hex_of(const std::array<uint8_t, N>& digest) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring text;
  // Each byte gives two lowercase digits, high nibble first: 0xA5 gives "a5".
  for (uint8_t b : digest) text += kHex[b >> 4], text += kHex[b & 15];
  return make_bstr(text);
}

// Letters, digits and "-._~" are kept as they are; url_encode percent-encodes every other byte,
// and url_decode refuses every other unescaped character.
bool unreserved(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Space plus the range tab through carriage return: \t \n \v \f \r.
bool is_c_space(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

int digit_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  // 99 is above any base, so every "< base" test fails for a non-digit.
  return 99;
}

// The number as the C library's wcstol reads it in `base`: blanks, a sign,
// for base 16 an optional "0x", then digits; out-of-range values saturate.
long read_long(const std::wstring& s, int base) {
  size_t i = 0;
  while (i < s.size() && is_c_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  // "0x" is skipped only when a hex digit follows, so "0x" alone reads as 0 from its leading 0.
  if (base == 16 && i + 2 < s.size() && s[i] == L'0' && (s[i + 1] | 0x20) == L'x' && digit_value(s[i + 2]) < 16)
    i += 2;
  unsigned long long value = 0;
  bool overflow = false;
  for (; i < s.size() && digit_value(s[i]) < base; ++i) {
    value = value * base + digit_value(s[i]);
    // Clamping at LONG_MAX + 1 keeps the product from overflowing and still lets "-" plus that
    // magnitude read as LONG_MIN, while the same magnitude without a sign saturates to LONG_MAX.
    if (value > static_cast<unsigned long long>(LONG_MAX) + 1) {
      overflow = true;
      value = static_cast<unsigned long long>(LONG_MAX) + 1;
    }
  }
  if (negative)
    return overflow || value > static_cast<unsigned long long>(LONG_MAX) ? LONG_MIN : -static_cast<long>(value);
  return overflow || value > static_cast<unsigned long long>(LONG_MAX) ? LONG_MAX : static_cast<long>(value);
}

}  // namespace

HRESULT make_key(LONG length, BSTR characters, BSTR* out) {
  size_t n = characters ? SysStringLen(characters) : 0;
  // Longer keys than any string result may hold are refused, not attempted.
  if (length < 0 || n == 0 || length > (1L << 28)) return E_INVALIDARG;
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Seeded from the steady clock in whole milliseconds, so calls within the same millisecond
  // produce the same key.
  auto seed = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 1000000);
  std::mt19937 generator(seed);
  int bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  std::wstring key(static_cast<size_t>(length), L'\0');
  for (auto& c : key) {
    uint32_t k = 0;
    // With a single character no draw is made, and the key repeats characters[0].
    if (n > 1) {
      do k = static_cast<uint32_t>(generator()) & mask;
      while (k >= n);
    }
    c = characters[k];
  }
  *out = make_bstr(key);
  return S_OK;
}

HRESULT make_guid(VARIANT_BOOL compact, BSTR* out) {
  GUID guid;
  HRESULT hr = CoCreateGuid(&guid);
  if (FAILED(hr)) return hr;
  wchar_t text[39];
  // The text has braces and hyphens, 38 characters plus NUL; compact form keeps the 32 hex digits.
  StringFromGUID2(&guid, text, 39);
  std::wstring result = text;
  // Only exactly VARIANT_TRUE compacts; any other nonzero value keeps the braced form.
  if (compact == VARIANT_TRUE) {
    std::wstring digits;
    for (wchar_t c : result)
      if (c != L'{' && c != L'}' && c != L'-') digits += c;
    result = digits;
  }
  *out = make_bstr(result);
  return S_OK;
}

HRESULT sleep_ms(LONG milliseconds) {
  auto ms = static_cast<uint32_t>(milliseconds);
  // Zero returns at once without sleeping.
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return S_OK;
}

HRESULT md5(VARIANT* data, LONG mode, BSTR* out) {
  ByteInput in;
  HRESULT hr = byte_input(data, mode, in);
  if (FAILED(hr)) return hr;
  *out = hex_of(md5_digest(in.data ? in.data : reinterpret_cast<const uint8_t*>(""), in.size));
  return S_OK;
}

HRESULT sha1(VARIANT* data, LONG mode, BSTR* out) {
  ByteInput in;
  HRESULT hr = byte_input(data, mode, in);
  if (FAILED(hr)) return hr;
  *out = hex_of(sha1_digest(in.data ? in.data : reinterpret_cast<const uint8_t*>(""), in.size));
  return S_OK;
}

// Returns true when any needle equals any element once both are converted to text.
HRESULT find_string(VARIANT* haystack, VARIANT* needles, VARIANT_BOOL* out) {
  auto elements = [](VARIANT* v, std::vector<VARIANT*>& list) {
    // An array of VARIANTs is flattened across all its dimensions by multiplying their element
    // counts.
    if (v->vt == (VT_ARRAY | VT_VARIANT) && v->parray && v->parray->pvData) {
      auto* cells = static_cast<VARIANT*>(v->parray->pvData);
      size_t count = 1;
      for (unsigned d = 0; d < v->parray->cDims; ++d) count *= v->parray->rgsabound[d].cElements;
      for (size_t i = 0; i < count; ++i) list.push_back(&cells[i]);
    } else if (!(v->vt & VT_ARRAY)) {
      list.push_back(v);
    }
  };
  std::vector<VARIANT*> hay, wanted;
  elements(haystack, hay);
  elements(needles, wanted);
  bool found = false;
  for (VARIANT* needle : wanted) {
    _variant_t needle_text;
    HRESULT hr = VariantChangeType(&needle_text, needle, 0, VT_BSTR);
    // A needle or element that cannot become text fails the whole call rather than being skipped.
    if (FAILED(hr)) return hr;
    for (VARIANT* element : hay) {
      _variant_t element_text;
      hr = VariantChangeType(&element_text, element, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
      // No comparison flags are passed, so case is not ignored.
      if (VarCmp(&element_text, &needle_text, 0, 0) == VARCMP_EQ) {
        found = true;
        break;
      }
    }
  }
  *out = found ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT same_text(BSTR text, BSTR* out) {
  *out = make_bstr(text_of(text));
  return S_OK;
}

HRESULT submit_decode(BSTR text, BSTR* out) {
  // Replaces each "&#N;" by the character of decimal N, and each "&#xH;" by that of hex H:
  // "&#65;&#x42;" gives "AB". An "&#" with no later ";" and the rest after it are kept as they
  // are.
  std::wstring s = text_of(text), result;
  size_t pos = 0;
  for (;;) {
    size_t start = s.find(L"&#", pos);
    if (start == std::wstring::npos) break;
    size_t end = s.find(L';', start + 2);
    if (end == std::wstring::npos) break;
    result.append(s, pos, start - pos);
    std::wstring number = s.substr(start + 2, end - start - 2);
    // Content that is not a number reads as 0, as wcstol would read it: "&#z;" gives 0, and the
    // resize below then ends the text there.
    long value = !number.empty() && number[0] == L'x' ? read_long(number.substr(1), 16) : read_long(number, 10);
    // The value is truncated to wchar_t's width, so only its low bits remain.
    result += static_cast<wchar_t>(static_cast<uint32_t>(value));
    pos = end + 1;
  }
  result.append(s, pos, std::wstring::npos);
  result.resize(wcslen(result.c_str()));  // a reference that reads as 0 ends the text
  *out = make_bstr(result);
  return S_OK;
}

HRESULT trim(BSTR text, BSTR* out) {
  std::wstring s = text_of(text);
  // 0x3000 is the ideographic space.
  auto blank = [](wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ' || c == 0x3000; };
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  *out = b == e ? nullptr : make_bstr(s.substr(b, e - b));
  return S_OK;
}

HRESULT html_encode(BSTR text, BSTR* out) {
  std::wstring s = text_of(text), r;
  r.reserve(s.size());
  for (wchar_t c : s) {
    switch (c) {
      case L'"':
        r += L"&quot;";
        break;
      case L'&':
        r += L"&amp;";
        break;
      case L'<':
        r += L"&lt;";
        break;
      case L'>':
        r += L"&gt;";
        break;
      default:
        r += c;
    }
  }
  *out = make_bstr(r);
  return S_OK;
}

HRESULT base64_encode(VARIANT* data, LONG mode, BSTR* out) {
  ByteInput in;
  HRESULT hr = byte_input(data, mode, in);
  if (FAILED(hr)) return hr;
  // Only input with no storage fails; an empty string encodes to an empty result.
  if (!in.data) return E_FAIL;
  // Written straight into the result: large inputs make one block, not two.
  size_t length = (in.size + 2) / 3 * 4;
  // The length is capped at 2^30 before the unsigned cast for SysAllocStringLen.
  if (length > (size_t{1} << 30)) return E_OUTOFMEMORY;
  BSTR r = SysAllocStringLen(nullptr, static_cast<unsigned>(length));
  if (!r) return E_OUTOFMEMORY;
  wchar_t* w = r;
  // The size rounded down to a multiple of 3: 5 gives 3, leaving 2 bytes for the tail.
  size_t whole = in.size / 3 * 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t v = uint32_t(in.data[i]) << 16 | uint32_t(in.data[i + 1]) << 8 | in.data[i + 2];
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    w[2] = kAlphabet[(v >> 6) & 63];
    w[3] = kAlphabet[v & 63];
    w += 4;
  }
  if (whole < in.size) {
    uint32_t v = uint32_t(in.data[whole]) << 16;
    if (whole + 1 < in.size) v |= uint32_t(in.data[whole + 1]) << 8;
    w[0] = kAlphabet[v >> 18];
    w[1] = kAlphabet[(v >> 12) & 63];
    // One leftover byte gives two characters and "==", and two give three and "=": the single byte
    // 0x4D becomes "TQ==".
    w[2] = whole + 1 < in.size ? kAlphabet[(v >> 6) & 63] : '=';
    w[3] = '=';
  }
  *out = r;
  return S_OK;
}

HRESULT url_encode(VARIANT* data, LONG mode, BSTR* out) {
  ByteInput in;
  HRESULT hr = byte_input(data, mode, in);
  if (FAILED(hr)) return hr;
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring r;
  for (size_t i = 0; i < in.size; ++i) {
    uint8_t b = in.data[i];
    if (unreserved(b)) {
      r += static_cast<wchar_t>(b);
    } else {
      r += L'%';
      r += kHex[b >> 4];
      r += kHex[b & 15];
    }
  }
  *out = make_bstr(r);
  return S_OK;
}

HRESULT base64_decode(BSTR text, LONG mode, VARIANT* out) {
  if (!text) return E_FAIL;
  // Values of the alphabet; 64 marks padding, 65 a blank, 66 anything else
  // (every value above 63 has bit 6 set).
  static const auto kValues = [] {
    std::array<uint8_t, 128> t{};
    t.fill(66);
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    t['='] = 64;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = 65;
    return t;
  }();
  auto value_of = [](wchar_t c) -> uint8_t { return static_cast<uint32_t>(c) < 128 ? kValues[c] : 66; };
  const size_t n = SysStringLen(text);
  // Every four characters give at most three bytes; blanks and padding give fewer.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n / 4 * 3 + 3]);
  if (!bytes) return E_OUTOFMEMORY;
  uint8_t* w = bytes.get();
  size_t size = 0, count = 0;
  uint8_t group[4];
  int filled = 0;
  size_t i = 0;
  while (i < n) {
    // Four alphabet characters in a row at a group boundary: the common case.
    while (filled == 0 && i + 4 <= n) {
      uint32_t c0 = text[i], c1 = text[i + 1], c2 = text[i + 2], c3 = text[i + 3];
      if ((c0 | c1 | c2 | c3) >= 128) break;
      uint32_t v0 = kValues[c0], v1 = kValues[c1], v2 = kValues[c2], v3 = kValues[c3];
      // Padding, blanks and foreign characters all map above 63 and so have bit 6 or 7 set; any of
      // them sends the group to the slow path below.
      if ((v0 | v1 | v2 | v3) & 0xC0) break;
      uint32_t v = v0 << 18 | v1 << 12 | v2 << 6 | v3;
      w[size] = static_cast<uint8_t>(v >> 16);
      w[size + 1] = static_cast<uint8_t>(v >> 8);
      w[size + 2] = static_cast<uint8_t>(v);
      size += 3, count += 4, i += 4;
    }
    if (i >= n) break;
    wchar_t c = text[i++];
    if (!c) break;  // the text ends at its first NUL
    uint8_t v = value_of(c);
    // Blanks are skipped and not counted, so they may appear anywhere, even inside a group.
    if (v == 65) continue;
    ++count;
    group[filled++] = v;
    if (filled < 4) continue;
    filled = 0;
    // Padding is allowed only in the last two places of a group, and a foreign character (66)
    // anywhere fails the whole call.
    if (group[0] > 63 || group[1] > 63 || group[2] > 64 || group[3] > 64) return E_FAIL;
    bool pad3 = group[2] == 64, pad4 = group[3] == 64;
    // "TQ==" has both places padded and gives the single byte 0x4D.
    int c3 = pad3 ? 0 : group[2], c4 = pad4 ? 0 : group[3];
    w[size++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
    // Padding does not end the text: later groups are decoded too.
    if (!pad3) w[size++] = static_cast<uint8_t>((group[1] & 15) << 4 | c3 >> 2);
    if (!pad4) w[size++] = static_cast<uint8_t>((c3 & 3) << 6 | c4);
  }
  // Empty text, or a count that is not a multiple of four such as "QUJ", fails.
  if (count == 0 || count % 4 != 0) return E_FAIL;
  return byte_output(w, size, mode, out);
}

HRESULT url_decode(BSTR text, LONG mode, VARIANT* out) {
  std::vector<uint8_t> bytes;
  unsigned n = text ? SysStringLen(text) : 0;
  for (unsigned i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (c == '%') {
      // A "%" needs two characters after it: "%4" at the end leaves n - i = 2 and fails.
      if (n - i < 3) return E_FAIL;
      // Two characters read as "%x" reads them: blanks, a sign, "0x", digits.
      std::wstring two(text + i + 1, 2);
      size_t k = 0;
      while (k < 2 && is_c_space(two[k])) ++k;
      bool negative = false;
      if (k < 2 && (two[k] == L'+' || two[k] == L'-')) negative = two[k++] == L'-';
      if (k + 1 < 2 && two[k] == L'0' && (two[k + 1] | 0x20) == L'x') ++k;  // "0x" with no digit after: the 0
      int value = 0, digits = 0;
      // Only characters remaining after blanks, sign and "0x" are read: "% 5" gives 5 and "%0x"
      // gives 0.
      for (; k < 2 && digit_value(two[k]) < 16; ++k, ++digits) value = value * 16 + digit_value(two[k]);
      if (!digits) return E_FAIL;
      // The sign wraps modulo 256, so "%-1" gives 0xFF.
      bytes.push_back(static_cast<uint8_t>(negative ? -value : value));
      i += 2;
    } else if (unreserved(c)) {
      bytes.push_back(static_cast<uint8_t>(c));
    } else {
      return E_FAIL;
    }
  }
  // Null or empty text gives zero bytes, which become empty text or an empty array or byte string
  // according to mode.
  return byte_output(bytes.data(), bytes.size(), mode, out);
}

}  // namespace plix::utility
