// Built-ins: length, slicing, case, trimming, searching, comparing, replacing,
// building, character codes, number bases, Join, Split and Filter.
#include <algorithm>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/array_limits.h"
#include "engine/builtins/builtin_args.h"

namespace {

using Text = std::wstring_view;

// Letter case is folded for ASCII letters only (the system runs in the "C" locale).
wchar_t fold(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// Whether `what` stands in `text` at `pos` (the caller keeps pos + size in range).
bool matches_at(Text text, size_t pos, Text what, bool ignore_case) {
  const wchar_t* at = text.data() + pos;
  if (!ignore_case) {
    // The first character decides at most positions; the rest only then.
    return what.empty() || (at[0] == what[0] && std::wmemcmp(at, what.data(), what.size()) == 0);
  }
  for (size_t i = 0; i < what.size(); ++i) {
    if (fold(at[i]) != fold(what[i])) return false;
  }
  return true;
}

// An element's text as a script reads it.
Text text_of(BSTR s) { return Text(s, kel::text_length(s)); }

bool is_high_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

uint32_t low32(int64_t v) { return static_cast<uint32_t>(v); }

// A count or start position: the low 32 bits, signed.
int32_t low32_signed(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

HRESULT check_length(uint64_t chars) { return chars > kMaxResultChars ? E_INVALIDARG : S_OK; }

// A new array of VT_VARIANT texts, lower bound 0; null when the engine was
// interrupted while it was filled.
SAFEARRAY* text_array(const std::vector<Text>& parts, InterruptPoll& poll) {
  SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, parts.size());
  if (!sa) throw std::bad_alloc();
  VARIANT* elements = static_cast<VARIANT*>(sa->pvData);
  for (size_t i = 0; i < parts.size(); ++i) {
    BSTR s = SysAllocStringLen(parts[i].data(), static_cast<unsigned int>(parts[i].size()));
    if (!s) {
      SafeArrayDestroy(sa);
      throw std::bad_alloc();
    }
    elements[i].vt = VT_BSTR;
    elements[i].bstrVal = s;
    if (poll.stop(1 + parts[i].size())) {
      SafeArrayDestroy(sa);
      return nullptr;
    }
  }
  return sa;
}

// A text result of `n` characters that the caller fills.
BSTR new_text(size_t n) {
  BSTR s = SysAllocStringLen(nullptr, static_cast<unsigned int>(n));
  if (!s) throw std::bad_alloc();
  return s;
}

void put_owned_text(VARIANT* result, BSTR s) noexcept {
  result->vt = VT_BSTR;
  result->bstrVal = s;
}

// Copies a text result in slices, so that copying a huge one stops with the
// engine's interrupt like the work that built it.
HRESULT put_text_polled(VARIANT* result, Text text, InterruptPoll& poll) {
  BSTR out = new_text(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min<size_t>(text.size(), at + InterruptPoll::kSlice);
    std::wmemcpy(out + at, text.data() + at, end - at);
    if (poll.stop(end - at)) {
      SysFreeString(out);
      return kStoppedByInterrupt;
    }
    at = end;
  }
  put_owned_text(result, out);
  return S_OK;
}

void put_array(VARIANT* result, SAFEARRAY* sa) {
  result->vt = VT_ARRAY | VT_VARIANT;
  result->parray = sa;
}

// A list argument of Join and Filter: a one-dimensional array of variants.
HRESULT variant_list(BuiltinArgs& args, UINT k, SAFEARRAY** out) {
  const VARIANT* v;
  HRESULT hr = args.value(k, &v);
  if (FAILED(hr)) return hr;
  // A list of another kind than an array is a value of the wrong type.
  if (!(v->vt & VT_ARRAY)) return v->vt == VT_NULL || v->vt == VT_ERROR ? E_INVALIDARG : DISP_E_TYPEMISMATCH;
  if (v->vt != (VT_ARRAY | VT_VARIANT) || !v->parray || v->parray->cDims != 1) return E_INVALIDARG;
  *out = v->parray;
  return S_OK;
}

// A text of the same length whose character i is map(text[i]), placed at i or,
// reversed, at the mirrored position. Null gives Null (LCase, UCase) or is
// the empty text (StrReverse).
template <class Map>
HRESULT map_text(const BuiltinCall& call, bool reversed, Map map) {
  BuiltinArgs args(call);
  Text text;
  HRESULT hr = args.text(0, &text, !reversed);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  InterruptPoll poll(call);
  size_t n = text.size();
  BSTR out = new_text(n);
  for (size_t at = 0; at < n;) {
    size_t end = std::min<size_t>(n, at + InterruptPoll::kSlice);
    for (size_t i = at; i < end; ++i) out[reversed ? n - 1 - i : i] = map(text[i]);
    if (poll.stop(end - at)) {
      SysFreeString(out);
      return kStoppedByInterrupt;
    }
    at = end;
  }
  put_owned_text(call.result, out);
  return S_OK;
}

HRESULT trim(const BuiltinCall& call, bool leading, bool trailing) {
  BuiltinArgs args(call);
  Text text;
  HRESULT hr = args.text(0, &text, true);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  size_t begin = 0, end = text.size();
  if (leading) {
    while (begin < end && text[begin] == L' ') ++begin;
  }
  if (trailing) {
    while (end > begin && text[end - 1] == L' ') --end;
  }
  put_text(call.result, text.substr(begin, end - begin));
  return S_OK;
}

HRESULT repeat(const BuiltinCall& call, int64_t count, wchar_t c) {
  if (low32_signed(count) < 0 || count < 0) return E_INVALIDARG;
  uint32_t n = low32(count);
  HRESULT hr = check_length(n);
  if (FAILED(hr)) return hr;
  InterruptPoll poll(call);
  BSTR out = new_text(n);
  for (size_t at = 0; at < n;) {
    size_t end = std::min<size_t>(n, at + InterruptPoll::kSlice);
    std::wmemset(out + at, c, end - at);
    if (poll.stop(end - at)) {
      SysFreeString(out);
      return kStoppedByInterrupt;
    }
    at = end;
  }
  put_owned_text(call.result, out);
  return S_OK;
}

// Hex and Oct: the digits of a whole number; a negative one is written in
// the width of its type, two's complement: 16 bits for an Integer (CInt's
// value, a Boolean), 32 for any other value from -2^31 on, 64 below.
HRESULT number_text(const BuiltinCall& call, unsigned shift) {
  BuiltinArgs args(call);
  const VARIANT* given;
  HRESULT hr = args.value(0, &given);
  if (FAILED(hr)) return no_default_value(hr) ? DISP_E_TYPEMISMATCH : hr;
  if (given->vt == VT_NULL) return null_result(call);
  hr = args.raw(0, &given);
  if (FAILED(hr)) return hr;
  const bool integer_width = given->vt == VT_I2 || given->vt == VT_BOOL;
  int64_t n;
  hr = args.integer(0, &n);
  if (FAILED(hr)) return hr;
  auto bits = static_cast<uint64_t>(n);
  if (n < 0 && integer_width)
    bits &= 0xFFFF;
  else if (n < 0 && n >= INT32_MIN)
    bits &= 0xFFFFFFFF;
  wchar_t buffer[24];
  wchar_t* end = buffer + 24;
  wchar_t* p = end;
  const unsigned mask = (1u << shift) - 1;
  do {
    *--p = L"0123456789ABCDEF"[bits & mask];
    bits >>= shift;
  } while (bits);
  put_text(call.result, p, static_cast<size_t>(end - p));
  return S_OK;
}

}  // namespace

HRESULT builtin_len(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  HRESULT hr = args.converted_text(0, &text);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  put_i8(call.result, static_cast<int64_t>(text.size()));
  return S_OK;
}

namespace {

// Left and Right: the text and how many of its characters to keep (a
// negative count is refused). The text views storage that `args` owns.
HRESULT text_and_count(BuiltinArgs& args, Text* text, size_t* n) {
  int64_t count;
  HRESULT hr = args.converted_text(0, text);
  if (hr == kNullText) return hr;
  if (SUCCEEDED(hr)) hr = args.converted_integer(1, &count);
  if (FAILED(hr)) return hr;
  if (count < 0) return E_INVALIDARG;
  *n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), text->size()));
  return S_OK;
}

}  // namespace

HRESULT builtin_left(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  size_t n = 0;
  HRESULT hr = text_and_count(args, &text, &n);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  put_text(call.result, text.substr(0, n));
  return S_OK;
}

HRESULT builtin_right(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  size_t n = 0;
  HRESULT hr = text_and_count(args, &text, &n);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  put_text(call.result, text.substr(text.size() - n));
  return S_OK;
}

HRESULT builtin_mid(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  int64_t start, length = 0x7FFFFFFFFFFFFFFF;
  HRESULT hr = args.converted_text(0, &text);
  if (hr == kNullText) return null_result(call);
  if (SUCCEEDED(hr)) hr = args.converted_integer(1, &start);
  if (SUCCEEDED(hr) && args.given(2)) hr = args.converted_integer(2, &length);
  if (FAILED(hr)) return hr;
  // Positions count from 1; a length below 0 means nothing.
  if (start < 1 || length < 0) return E_INVALIDARG;
  size_t begin = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(start) - 1, text.size()));
  size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), text.size() - begin));
  put_text(call.result, text.substr(begin, n));
  return S_OK;
}

HRESULT builtin_lcase(const BuiltinCall& call) { return map_text(call, false, fold); }

HRESULT builtin_ucase(const BuiltinCall& call) {
  return map_text(call, false,
                  [](wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; });
}

HRESULT builtin_ltrim(const BuiltinCall& call) { return trim(call, true, false); }
HRESULT builtin_rtrim(const BuiltinCall& call) { return trim(call, false, true); }
HRESULT builtin_trim(const BuiltinCall& call) { return trim(call, true, true); }

HRESULT builtin_instr(const BuiltinCall& call) {
  BuiltinArgs args(call);
  // The argument count decides which argument is which.
  UINT n = args.count();
  int64_t start = 1, compare = 0;
  Text text, search;
  HRESULT hr = S_OK;
  UINT t = n >= 3 ? 1 : 0;
  if (n >= 3) hr = args.converted_integer(0, &start);
  // Either text Null gives Null.
  bool null_text = false;
  if (SUCCEEDED(hr)) hr = args.converted_text(t, &text);
  null_text = hr == kNullText;
  if (SUCCEEDED(hr) && n >= 2) hr = args.converted_text(t + 1, &search);
  null_text = null_text || hr == kNullText;
  if (SUCCEEDED(hr) && n >= 4) hr = args.converted_integer(3, &compare);
  if (FAILED(hr)) return hr;
  if (null_text) return null_result(call);
  // Positions count from 1.
  if (start < 1) return E_INVALIDARG;
  size_t from = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(start) - 1, text.size() + 1));
  bool ignore_case = compare != 0;
  InterruptPoll poll(call);
  int64_t found = 0;
  if (search.size() <= text.size()) {
    for (size_t p = from; p <= text.size() - search.size(); ++p) {
      if (matches_at(text, p, search, ignore_case)) {
        found = static_cast<int64_t>(p) + 1;
        break;
      }
      if (poll.stop(1 + search.size())) return kStoppedByInterrupt;
    }
  }
  put_i8(call.result, found);
  return S_OK;
}

HRESULT builtin_instrrev(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text, search;
  int64_t start = -1, compare = 0;
  HRESULT hr = args.converted_text(0, &text);
  bool null_text = hr == kNullText;
  if (SUCCEEDED(hr)) hr = args.converted_text(1, &search);
  null_text = null_text || hr == kNullText;
  if (SUCCEEDED(hr) && args.given(2)) hr = args.converted_integer(2, &start);
  if (SUCCEEDED(hr) && args.given(3)) hr = args.converted_integer(3, &compare);
  if (FAILED(hr)) return hr;
  // Either text Null gives Null.
  if (null_text) return null_result(call);
  // Positions count from 1; -1 (the default) is the end of the text.
  if (start < 1 && start != -1) return E_INVALIDARG;
  const auto length = static_cast<int64_t>(text.size());
  if (start == -1) start = length;
  int64_t found = 0;
  // A start past the end finds nothing; otherwise the match must end at or
  // before start (and an empty search is found at start itself).
  int64_t begin = start > length ? -1 : std::min(start - 1, start - static_cast<int64_t>(search.size()));
  bool ignore_case = compare != 0;
  InterruptPoll poll(call);
  for (int64_t p = begin; p >= 0; --p) {
    size_t pos = static_cast<size_t>(p);
    if (matches_at(text, pos, search, ignore_case)) {
      found = p + 1;
      break;
    }
    if (poll.stop(1 + search.size())) return kStoppedByInterrupt;
  }
  put_i8(call.result, found);
  return S_OK;
}

HRESULT builtin_strcomp(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text a, b;
  int64_t compare;
  HRESULT hr = args.text(0, &a, true);
  bool null_text = hr == kNullText;
  if (SUCCEEDED(hr)) hr = args.text(1, &b, true);
  null_text = null_text || hr == kNullText;
  if (SUCCEEDED(hr)) hr = args.integer_or(2, 0, &compare);
  if (FAILED(hr)) return hr;
  // Either text Null gives Null.
  if (null_text) return null_result(call);
  int r = 0;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n && r == 0; ++i) {
    wchar_t x = compare ? fold(a[i]) : a[i];
    wchar_t y = compare ? fold(b[i]) : b[i];
    if (x != y) r = x < y ? -1 : 1;
  }
  if (r == 0 && a.size() != b.size()) r = a.size() < b.size() ? -1 : 1;
  put_i8(call.result, r);
  return S_OK;
}

HRESULT builtin_replace(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text, find, with;
  int64_t start, count, compare;
  HRESULT hr = args.text(0, &text);
  if (SUCCEEDED(hr)) hr = args.text(1, &find);
  if (SUCCEEDED(hr)) hr = args.text(2, &with);
  if (SUCCEEDED(hr)) hr = args.integer_or(3, 1, &start);
  if (SUCCEEDED(hr)) hr = args.integer_or(4, -1, &count);
  if (SUCCEEDED(hr)) hr = args.integer_or(5, 0, &compare);
  if (FAILED(hr)) return hr;
  if (find.empty()) {
    put_text(call.result, text);
    return S_OK;
  }
  // Positions count from 1. The result is the text from start on, so a
  // start past the end leaves nothing.
  if (start < 1) return E_INVALIDARG;
  if (static_cast<uint64_t>(start) - 1 >= text.size()) {
    put_text(call.result, Text());
    return S_OK;
  }
  bool ignore_case = compare != 0;
  size_t first = static_cast<size_t>(start) - 1;
  // The replacements are found first, so that the result's size is known
  // (and refused when too large) before anything is built.
  InterruptPoll poll(call);
  std::vector<size_t> hits;
  int32_t remaining = low32_signed(count);
  for (size_t p = first; remaining != 0 && find.size() <= text.size() && p <= text.size() - find.size();) {
    if (matches_at(text, p, find, ignore_case)) {
      hits.push_back(p);
      p += find.size();
      if (remaining > 0) --remaining;
    } else {
      ++p;
    }
    if (poll.stop(find.size())) return kStoppedByInterrupt;
  }
  uint64_t size = text.size() - first + hits.size() * (uint64_t(with.size()) - find.size());
  hr = check_length(size);
  if (FAILED(hr)) return hr;
  std::wstring out;
  out.reserve(size);
  size_t p = first;
  for (size_t hit : hits) {
    out.append(text.substr(p, hit - p));
    out.append(with);
    if (poll.stop(hit - p + with.size())) return kStoppedByInterrupt;
    p = hit + find.size();
  }
  out.append(text.substr(p));
  return put_text_polled(call.result, out, poll);
}

HRESULT builtin_strreverse(const BuiltinCall& call) {
  return map_text(call, true, [](wchar_t c) { return c; });
}

HRESULT builtin_string(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t count;
  HRESULT hr = args.integer(0, &count);
  if (FAILED(hr)) return hr;
  // The character is a text's first one, or the code of any other value.
  const VARIANT* c;
  hr = args.parameter(1, &c);
  if (FAILED(hr)) return hr;
  wchar_t ch;
  if (c->vt == VT_BSTR) {
    // The empty text has no character to repeat.
    if (SysStringLen(c->bstrVal) == 0) return E_INVALIDARG;
    ch = c->bstrVal[0];
  } else {
    int64_t code;
    hr = args.integer(1, &code);
    if (FAILED(hr)) return hr;
    ch = static_cast<wchar_t>(low32(code));
  }
  return repeat(call, count, ch);
}

HRESULT builtin_space(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t count;
  HRESULT hr = args.integer(0, &count);
  if (FAILED(hr)) return hr;
  return repeat(call, count, L' ');
}

HRESULT builtin_chr(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t code;
  HRESULT hr = args.integer(0, &code);
  if (FAILED(hr)) return hr;
  if (code < 0 || code > 255) return E_INVALIDARG;
  wchar_t c = static_cast<wchar_t>(code);
  put_text(call.result, &c, 1);
  return S_OK;
}

HRESULT builtin_chrw(const BuiltinCall& call) {
  BuiltinArgs args(call);
  int64_t code;
  HRESULT hr = args.integer(0, &code);
  if (FAILED(hr)) return hr;
  // A negative Integer is the code of its 16 bits (ChrW(&HFFFD), `&HFFFD`
  // being -3); a character beyond U+FFFF is its surrogate pair, as in any
  // script text.
  if (code < 0 && code >= INT16_MIN) code += 0x10000;
  if (code < 0 || code > 0x10FFFF) return E_INVALIDARG;
  const uint32_t c = low32(code);
  if (c >= 0x10000 && c <= 0x10FFFF) {
    const wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                             static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    put_text(call.result, pair, 2);
    return S_OK;
  }
  const wchar_t one = static_cast<wchar_t>(c);
  put_text(call.result, &one, 1);
  return S_OK;
}

HRESULT builtin_asc(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  HRESULT hr = args.text(0, &text);
  if (FAILED(hr)) return hr;
  // The empty text has no first character.
  if (text.empty()) return E_INVALIDARG;
  uint32_t code = static_cast<uint32_t>(text[0]);
  if (code > 255) return E_INVALIDARG;
  put_i8(call.result, code);
  return S_OK;
}

HRESULT builtin_ascw(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text;
  HRESULT hr = args.text(0, &text);
  if (FAILED(hr)) return hr;
  if (text.empty()) return E_INVALIDARG;
  // A text that starts with a surrogate pair gives the character's code.
  const uint32_t c = static_cast<uint32_t>(text[0]);
  if (is_high_surrogate(c) && text.size() > 1 && is_low_surrogate(static_cast<uint32_t>(text[1]))) {
    put_i8(call.result, 0x10000 + ((int64_t(c) - 0xD800) << 10) + (int64_t(text[1]) - 0xDC00));
    return S_OK;
  }
  put_i8(call.result, static_cast<int32_t>(text[0]));
  return S_OK;
}

HRESULT builtin_oct(const BuiltinCall& call) { return number_text(call, 3); }
HRESULT builtin_hex(const BuiltinCall& call) { return number_text(call, 4); }

HRESULT builtin_join(const BuiltinCall& call) {
  BuiltinArgs args(call);
  SAFEARRAY* list;
  Text delimiter;
  HRESULT hr = variant_list(args, 0, &list);
  if (SUCCEEDED(hr)) hr = args.text_or(1, L" ", &delimiter);
  if (FAILED(hr)) return hr;
  const VARIANT* elements = static_cast<const VARIANT*>(list->pvData);
  uint32_t count = list->rgsabound[0].cElements;
  // The texts already present are measured first, so that a result that
  // would be too large is refused before it is built.
  uint64_t size = count ? uint64_t(count - 1) * delimiter.size() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (elements[i].vt == VT_BSTR) size += kel::text_length(elements[i].bstrVal);
  }
  hr = check_length(size);
  if (FAILED(hr)) return hr;
  InterruptPoll poll(call);
  std::wstring out;
  out.reserve(size);
  for (uint32_t i = 0; i < count; ++i) {
    size_t before = out.size();
    if (i) out += delimiter;
    if (elements[i].vt == VT_BSTR) {
      out += text_of(elements[i].bstrVal);
    } else {
      _variant_t text;
      hr = VariantChangeType(&text, &elements[i], 0, VT_BSTR);
      if (FAILED(hr)) {
        // What was joined so far is still the result.
        put_text(call.result, out);
        return hr;
      }
      out += text_of(text.bstrVal);
    }
    hr = check_length(out.size());
    if (FAILED(hr)) return hr;
    if (poll.stop(1 + out.size() - before)) return kStoppedByInterrupt;
  }
  return put_text_polled(call.result, out, poll);
}

namespace {

// Hands each part of `text` to `take`, cutting at most `splits` times (a
// negative count: no limit). An empty delimiter cuts nothing: the whole text
// is one part. False when the engine was interrupted on the way.
template <class Take>
bool split_text(Text text, Text delimiter, int64_t splits, bool ignore_case, InterruptPoll& poll, Take take) {
  size_t piece = 0;
  size_t p = 0;
  while (!delimiter.empty() && splits != 0 && delimiter.size() <= text.size() &&
         p <= text.size() - delimiter.size()) {
    if (matches_at(text, p, delimiter, ignore_case)) {
      take(text.substr(piece, p - piece));
      p += delimiter.size();
      piece = p;
      if (splits > 0) --splits;
    } else {
      ++p;
    }
    if (poll.stop(delimiter.size())) return false;
  }
  take(text.substr(piece));
  return true;
}

}  // namespace

HRESULT builtin_split(const BuiltinCall& call) {
  BuiltinArgs args(call);
  Text text, delimiter;
  int64_t count, compare;
  HRESULT hr = args.text(0, &text);
  if (SUCCEEDED(hr)) hr = args.text_or(1, L" ", &delimiter);
  if (SUCCEEDED(hr)) hr = args.integer_or(2, -1, &count);
  if (SUCCEEDED(hr)) hr = args.integer_or(3, 0, &compare);
  if (FAILED(hr)) return hr;
  InterruptPoll poll(call);
  std::vector<Text> parts;
  int32_t limit = low32_signed(count);
  // The empty text has no parts (Split of a missing value is an empty list).
  if (limit != 0 && !text.empty()) {
    // A negative count splits without limit, a positive one count - 1 times.
    int64_t splits = limit < 0 ? -1 : int64_t(limit) - 1;
    bool ignore_case = compare != 0;
    // A text that could give more parts than an array may hold is counted
    // first, so that it is refused before its parts are gathered.
    if (!delimiter.empty() && text.size() / delimiter.size() >= kMaxArrayElements &&
        (splits < 0 || uint64_t(splits) >= kMaxArrayElements)) {
      uint64_t cuts = 0;
      if (!split_text(text, delimiter, splits, ignore_case, poll, [&](Text) { ++cuts; })) return kStoppedByInterrupt;
      if (cuts >= kMaxArrayElements) return kOutOfMemory;
    }
    if (!split_text(text, delimiter, splits, ignore_case, poll, [&](Text part) { parts.push_back(part); }))
      return kStoppedByInterrupt;
  }
  SAFEARRAY* sa = text_array(parts, poll);
  if (!sa) return kStoppedByInterrupt;
  put_array(call.result, sa);
  return S_OK;
}

HRESULT builtin_filter(const BuiltinCall& call) {
  BuiltinArgs args(call);
  SAFEARRAY* list;
  Text value;
  int64_t compare;
  HRESULT hr = variant_list(args, 0, &list);
  if (SUCCEEDED(hr)) hr = args.text(1, &value);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL include = VARIANT_TRUE;
  if (args.given(2)) {
    const VARIANT* v;
    hr = args.value(2, &v);
    if (FAILED(hr)) return hr;
    if (v->vt != VT_BOOL) return E_INVALIDARG;
    include = v->boolVal;
  }
  hr = args.integer_or(3, 0, &compare);
  if (FAILED(hr)) return hr;
  bool ignore_case = compare != 0;
  InterruptPoll poll(call);
  std::vector<Text> kept;
  const VARIANT* elements = static_cast<const VARIANT*>(list->pvData);
  uint32_t count = list->rgsabound[0].cElements;
  // Elements that are not texts are read as text parameters; their texts stay
  // here (at fixed places) until the result is built.
  std::deque<_variant_t> texts;
  hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    Text element;
    if (elements[i].vt == VT_BSTR) {
      element = text_of(elements[i].bstrVal);
    } else {
      texts.emplace_back();
      hr = text_parameter(elements[i], texts.back(), &element);
      if (FAILED(hr)) break;  // the elements kept so far are still the result
    }
    bool contains = value.empty();
    for (size_t p = 0; !contains && value.size() <= element.size() && p <= element.size() - value.size(); ++p) {
      contains = matches_at(element, p, value, ignore_case);
      if (poll.stop(value.size())) return kStoppedByInterrupt;
    }
    if (contains == (include == VARIANT_TRUE)) kept.push_back(element);
    if (poll.stop(1)) return kStoppedByInterrupt;
  }
  // Only an array made elsewhere (a component's) can be larger than one of ours.
  if (kept.size() > kMaxArrayElements) return kOutOfMemory;
  SAFEARRAY* sa = text_array(kept, poll);
  if (!sa) return kStoppedByInterrupt;
  put_array(call.result, sa);
  return hr;
}
