// Lenient JSON readers that fill existing objects and arrays, and the writers
// that give their JSON text. The readers skip what is not JSON; they fail
// only on an unterminated string or on nesting too deep to follow.
#include <cwchar>
#include <new>
#include <utility>

#include "engine/builtins/json.h"

namespace {

enum class Status { ok, unterminated, too_deep };

struct Text {
  const wchar_t* p;
  const wchar_t* end;
  bool at_end() const noexcept { return p >= end || *p == L'\0'; }
};

int hex_value(wchar_t c) noexcept {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// A string from the opening quote at t.p; t.p ends after the closing quote.
Status read_string(Text& t, std::wstring& out) {
  ++t.p;
  for (;;) {
    if (t.at_end()) return Status::unterminated;
    wchar_t c = *t.p++;
    if (c == L'"') return Status::ok;
    if (c != L'\\') {
      out += c;
      continue;
    }
    if (t.at_end()) return Status::unterminated;
    c = *t.p++;
    switch (c) {
      case L'b':
        out += L'\b';
        break;
      case L'f':
        out += L'\f';
        break;
      case L'n':
        out += L'\n';
        break;
      case L'r':
        out += L'\r';
        break;
      case L't':
        out += L'\t';
        break;
      case L'u': {
        int code = 0, digits = 0;
        while (digits < 4 && t.p + digits < t.end && hex_value(t.p[digits]) >= 0)
          code = code * 16 + hex_value(t.p[digits++]);
        if (digits == 4) {
          out += static_cast<wchar_t>(code);
          t.p += 4;
        } else {
          out += L'u';
        }
        break;
      }
      default:
        out += c;
    }
  }
}

bool starts_with(const Text& t, const wchar_t* word) noexcept {
  std::size_t n = std::wcslen(word);
  return static_cast<std::size_t>(t.end - t.p) >= n && std::wmemcmp(t.p, word, n) == 0;
}

// The end of a nested value that starts with `open` at t.p: after its
// matching bracket, or the end of the text when there is none.
const wchar_t* matching_end(const Text& t, wchar_t open) noexcept {
  const wchar_t close = open == L'[' ? L']' : L'}';
  uint64_t depth = 0;
  bool in_string = false;
  for (const wchar_t* q = t.p; q < t.end && *q != L'\0'; ++q) {
    // Brackets inside a string are text: counting them would cut the value
    // short and lose the members after it.
    if (in_string) {
      if (*q == L'\\' && q + 1 < t.end && q[1] != L'\0')
        ++q;
      else if (*q == L'"')
        in_string = false;
      continue;
    }
    if (*q == L'"')
      in_string = true;
    else if (*q == open)
      ++depth;
    else if (*q == close && --depth == 0)
      return q + 1;
  }
  return nullptr;
}

// `depth` 0 is the text given to the reader; nested values are read from the
// text between their brackets, so a bracket at its start is content.
Status fill_object(JSONObject* o, Text t, int depth);
Status fill_array(JSONArray* a, Text t, int depth);

// A value at t.p into *out. False when nothing there starts a value.
bool read_value(Text& t, _variant_t& out, int depth, Status& status) {
  const wchar_t c = *t.p;
  if (c == L'+' || c == L'-' || (c >= L'0' && c <= L'9')) {
    wchar_t* stop = nullptr;
    long long n = std::wcstoll(t.p, &stop, 10);
    if (stop == t.p) return false;
    if (*stop == L'.') {
      double d = std::wcstod(t.p, &stop);
      out.Clear();
      out.vt = VT_R8;
      out.dblVal = d;
    } else {
      out.Clear();
      out.vt = VT_I8;
      out.llVal = n;
    }
    t.p = stop;
    return true;
  }
  if (starts_with(t, L"true") || starts_with(t, L"false")) {
    const bool yes = *t.p == L't';
    out.Clear();
    out.vt = VT_BOOL;
    out.boolVal = yes ? VARIANT_TRUE : VARIANT_FALSE;
    t.p += yes ? 4 : 5;
    return true;
  }
  if (starts_with(t, L"null")) {
    out.Clear();
    out.vt = VT_NULL;
    t.p += 4;
    return true;
  }
  if (c == L'[' || c == L'{') {
    if (depth >= kJsonMaxDepth) {
      status = Status::too_deep;
      return false;
    }
    const wchar_t* close = matching_end(t, c);
    Text inner{t.p + 1, close ? close - 1 : t.end};
    // Held by `made` until it is the value, so that a fill the run's budget
    // stops (std::bad_alloc) leaves nothing behind.
    _variant_t made;
    Status nested = Status::ok;
    if (c == L'[') {
      JSONArray* a = new JSONArray();
      made.vt = VT_DISPATCH;
      made.pdispVal = a;
      nested = fill_array(a, inner, depth + 1);
    } else {
      JSONObject* o = new JSONObject();
      made.vt = VT_DISPATCH;
      made.pdispVal = o;
      nested = fill_object(o, inner, depth + 1);
    }
    // An inner unterminated string is ignored; nesting too deep is not.
    if (nested == Status::too_deep) {
      status = Status::too_deep;
      return false;
    }
    out = std::move(made);
    t.p = close ? close : t.end;
    return true;
  }
  return false;
}

// A string value read into its slot; a text the run's budget refuses fails
// the read rather than leaving an empty value in its place.
void put_string(_variant_t& slot, const std::wstring& s) {
  BSTR text = SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()));
  if (!text) throw std::bad_alloc();
  slot.Clear();
  slot.bstrVal = text;
  slot.vt = VT_BSTR;
}

void skip_blanks(Text& t) noexcept {
  while (!t.at_end() && (*t.p == L'\t' || *t.p == L'\n' || *t.p == L' ')) ++t.p;
}

Status fill_object(JSONObject* o, Text t, int depth) {
  skip_blanks(t);
  if (depth == 0 && !t.at_end() && *t.p == L'{') {
    o->clear();
    ++t.p;
  }
  VARIANT* pending = nullptr;
  while (!t.at_end()) {
    const wchar_t c = *t.p;
    if (c == L'}') return Status::ok;
    if (c == L'"') {
      std::wstring s;
      if (read_string(t, s) != Status::ok) return Status::unterminated;
      if (!pending) {
        pending = &o->members.try_emplace(JsonName(s.data(), s.size())).first->second;
      } else {
        put_string(*static_cast<_variant_t*>(pending), s);
        pending = nullptr;
      }
      continue;
    }
    if (pending) {
      _variant_t value;
      Status status = Status::ok;
      if (read_value(t, value, depth, status)) {
        *static_cast<_variant_t*>(pending) = std::move(value);
        pending = nullptr;
        continue;
      }
      if (status != Status::ok) return status;
    }
    ++t.p;  // structure characters, unquoted names and anything else
  }
  return Status::ok;
}

Status fill_array(JSONArray* a, Text t, int depth) {
  skip_blanks(t);
  if (depth == 0 && !t.at_end() && *t.p == L'[') {
    a->elements.clear();
    ++t.p;
  }
  while (!t.at_end()) {
    const wchar_t c = *t.p;
    if (c == L']') return Status::ok;
    if (c == L'"') {
      std::wstring s;
      if (read_string(t, s) != Status::ok) return Status::unterminated;
      put_string(a->elements.emplace_back(), s);
      continue;
    }
    _variant_t value;
    Status status = Status::ok;
    if (read_value(t, value, depth, status)) {
      a->elements.push_back(std::move(value));
      continue;
    }
    if (status != Status::ok) return status;
    ++t.p;
  }
  return Status::ok;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void append_escaped(std::wstring& out, const wchar_t* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const wchar_t c = s[i];
    switch (c) {
      case L'"':
        out += L"\\\"";
        break;
      case L'\\':
        out += L"\\\\";
        break;
      case L'\b':
        out += L"\\b";
        break;
      case L'\f':
        out += L"\\f";
        break;
      case L'\n':
        out += L"\\n";
        break;
      case L'\r':
        out += L"\\r";
        break;
      case L'\t':
        out += L"\\t";
        break;
      default:
        if (c >= 0 && c < 0x20) {
          wchar_t buffer[8];
          std::swprintf(buffer, 8, L"\\u%04x", static_cast<unsigned>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
}

void write_object(std::wstring& out, JSONObject* o, int depth);
void write_array(std::wstring& out, JSONArray* a, int depth);

void write_value(std::wstring& out, const VARIANT& v, int depth) {
  if (v.vt == VT_NULL) {
    out += L"null";
    return;
  }
  if (v.vt == VT_BOOL) {
    out += v.boolVal == VARIANT_TRUE ? L"true" : L"false";
    return;
  }
  if (v.vt == VT_DISPATCH && v.pdispVal) {
    // Nested JSON values are written directly; a value nested deeper than the
    // reader would accept (a member that holds its own object) is not followed.
    JSONObject* o = dynamic_cast<JSONObject*>(v.pdispVal);
    JSONArray* a = o ? nullptr : dynamic_cast<JSONArray*>(v.pdispVal);
    if (o || a) {
      if (depth >= kJsonMaxDepth) {
        out += L"\"[Unknown Value]\"";
      } else if (o) {
        write_object(out, o, depth + 1);
      } else {
        write_array(out, a, depth + 1);
      }
      return;
    }
  }
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR)) || text.vt != VT_BSTR) {
    VariantClear(&text);
    out += L"\"[Unknown Value]\"";
    return;
  }
  const wchar_t* s = text.bstrVal ? text.bstrVal : L"";
  const std::size_t n = text.bstrVal ? SysStringLen(text.bstrVal) : 0;
  if (v.vt == VT_R8 || v.vt == VT_DISPATCH || v.vt == VT_I8) {
    out.append(s, n);
  } else {
    out += L'"';
    append_escaped(out, s, n);
    out += L'"';
  }
  VariantClear(&text);
}

void write_object(std::wstring& out, JSONObject* o, int depth) {
  out += L'{';
  bool first = true;
  for (const auto& [name, value] : o->members) {
    if (!first) out += L',';
    first = false;
    out += L'"';
    append_escaped(out, name.data(), name.size());
    out += L"\":";
    write_value(out, value, depth);
  }
  out += L'}';
}

void write_array(std::wstring& out, JSONArray* a, int depth) {
  out += L'[';
  for (std::size_t i = 0; i < a->elements.size(); ++i) {
    if (i) out += L',';
    write_value(out, a->elements[i], depth);
  }
  out += L']';
}

}  // namespace

bool json_object_from_text(JSONObject* object, const wchar_t* text) {
  Text t{text, text + std::wcslen(text)};
  return fill_object(object, t, 0) == Status::ok;
}

bool json_array_from_text(JSONArray* array, const wchar_t* text) {
  Text t{text, text + std::wcslen(text)};
  return fill_array(array, t, 0) == Status::ok;
}

// JSON is written in the server's own forms whatever the page's locale: a
// number with "." and a date as the server writes it.
std::wstring json_object_to_text(JSONObject* object) {
  const kel::ServerLocaleScope server_forms;
  std::wstring out;
  write_object(out, object, 0);
  return out;
}

std::wstring json_array_to_text(JSONArray* array) {
  const kel::ServerLocaleScope server_forms;
  std::wstring out;
  write_array(out, array, 0);
  return out;
}
