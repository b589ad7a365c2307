#include "objects/server_dispatch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstring>

#include "httpserv/ascii.h"
#include "objects/asp_error_dispatch.h"
#include "objects/dispatch_toolkit.h"
#include "objects/feature_builders.h"
#include "objects/metric_snapshot.h"
#include "objects/url_encoding.h"
#include "runtime/response_text.h"
#include "runtime/setting_defaults.h"
#include "runtime/virtual_paths.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

constexpr DispatchName kNames[] = {
    {"MapPath", ServerDispatch::kMapPath},           {"GetLastError", ServerDispatch::kGetLastError},
    {"HTMLEncode", ServerDispatch::kHtmlEncode},     {"URLEncode", ServerDispatch::kUrlEncode},
    {"Execute", ServerDispatch::kExecute},           {"Transfer", ServerDispatch::kTransfer},
    {"CreateObject", ServerDispatch::kCreateObject}, {"ScriptTimeout", ServerDispatch::kScriptTimeout},
    {"Metrics", ServerDispatch::kMetrics},           {"URLPathEncode", ServerDispatch::kUrlPathEncode},
};

constexpr const char* kSource = "Ombrisa.Server";
constexpr const char* kParentPathText =
    "006~Ombrisa 0175~Disallowed Path Characters~The '..' characters are not allowed in the Path parameter for the "
    "MapPath method.";
// E_FAIL as an unsigned 32-bit number, as the error record shows it.
constexpr int64_t kMapPathErrorNumber = 2147500037;

bool starts_with_ascii_ci(const std::string& text, const char* prefix) {
  size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && ascii_iequals_n(text.data(), prefix, n);
}

// The script-visible message of a failed Execute or Transfer.
std::string child_page_message(bool transfer, const std::string& error) {
  if (starts_with_ascii_ci(error, "006~asp ") || starts_with_ascii_ci(error, "006~ombrisa ")) return error;
  return std::string("006~ASP ") + (transfer ? "0230" : "0228") + "~" +
         (transfer ? "Server.Transfer" : "Server.Execute") + " error~" +
         (error.empty() ? std::string("page load failed") : error);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A NUL would cut the path short of the one the page gave.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

ServerDispatch::ServerDispatch(ServerObjectBinding binding, const std::weak_ptr<int>& run_token)
    : CompositeDispatch(run_token) {
  rebind(std::move(binding));
}

ServerDispatch::~ServerDispatch() { release_intrinsics(); }

void ServerDispatch::release_intrinsics() {
  if (binding_.request) binding_.request->Release();
  if (binding_.response) binding_.response->Release();
  binding_.request = nullptr;
  binding_.response = nullptr;
}

void ServerDispatch::rebind(ServerObjectBinding binding) {
  if (binding.request) binding.request->AddRef();
  if (binding.response) binding.response->AddRef();
  release_intrinsics();
  binding_ = std::move(binding);
}

void ServerDispatch::set_objects(IDispatch* request, IDispatch* response) {
  if (request) request->AddRef();
  if (response) response->AddRef();
  release_intrinsics();
  binding_.request = request;
  binding_.response = response;
}

namespace {
HRESULT html_encode_wide(const wchar_t* text, std::size_t counted, VARIANT* result);
}  // namespace

HRESULT ServerDispatch::type_info(UINT index, LCID, ITypeInfo** info) { return no_type_info(index, info); }

HRESULT ServerDispatch::ids_of_names(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return ids_from_table(kNames, names, count, ids);
}

HRESULT ServerDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                      EXCEPINFO* excep, UINT*) {
  note_use_after_error(binding_.error_flags);
  // HTMLEncode of one text, most of what pages call here, before the rest.
  if (id == kHtmlEncode && (flags & DISPATCH_METHOD) && result && params && params->cArgs == 1 && params->rgvarg) {
    // A variable comes by reference.
    const VARIANT* v = follow_reference(params->rgvarg);
    if (v && v->vt == VT_BSTR && v->bstrVal)
      return html_encode_wide(v->bstrVal, kel::text_length(v->bstrVal), result);
  }
  switch (id) {
    case kGetLastError:
      if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
      return get_last_error(result);
    case kScriptTimeout:
      return script_timeout(flags, params, result);
    case kMetrics:
      if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
      if (!result) return E_POINTER;
      set_dispatch(result, make_empty_metric_snapshot());
      return S_OK;
    default:
      break;
  }
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case kMapPath:
      return map_path(params, result, excep);
    case kHtmlEncode:
    case kUrlEncode:
    case kUrlPathEncode:
      return encode(id, params, result);
    case kExecute:
      return execute_or_transfer(false, params, excep);
    case kTransfer:
      return execute_or_transfer(true, params, excep);
    case kCreateObject:
      return create_object(params, result);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT ServerDispatch::map_path(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  ScriptArgs args(params);
  if (!args.given() || !result) return DISP_E_BADPARAMCOUNT;
  std::string path;
  HRESULT hr = variant_to_utf8(args.raw(0), path);
  if (FAILED(hr)) return hr;
  if (holds_nul(path)) return E_INVALIDARG;
  if (!binding_.parent_paths_enabled && has_parent_segment(path)) return refuse_path(excep);
  std::string mapped;
  if (path.empty() || path == "." || path == "./" || path == ".\\") {
    mapped = binding_.page_directory;
  } else if (is_separator(path[0])) {
    std::string root = root_folder_of(binding_.page_path, binding_.request_path, binding_.document_root);
    if (root.empty()) return E_FAIL;
    mapped = map_root_relative(root, path);
  } else {
    mapped = resolve_relative_path(binding_.page_directory, path);
  }
  // Parent paths may climb, but never out of the document root.
  if (has_parent_segment(path)) {
    std::string root = binding_.document_root;
    if (root.empty()) root = resolve_virtual_path(binding_.page_path, binding_.request_path, "");
    if (!root.empty() && !path_stays_below_root(mapped, root)) return refuse_path(excep);
  }
  return set_bstr(result, normalize_slashes(mapped));
}

HRESULT ServerDispatch::refuse_path(EXCEPINFO* excep) {
  if (AspErrorData* record = binding_.error_record) {
    record->source = kSource;
    record->description = kParentPathText;
    record->asp_description = kParentPathText;
    record->number = kMapPathErrorNumber;
  }
  return raise_exception(excep, kSource, kParentPathText, E_FAIL);
}

namespace {

// The encoding's table: the slot of each ASCII character (0 for one the
// encoding keeps, NUL included) and each entity's text, padded to eight
// characters so that short texts write it in one fixed-size step.
constexpr uint8_t kEntitySlots = 5;

struct EntityTable {
  struct Entity {
    wchar_t chars[8];
    uint8_t length;
  };
  std::array<uint8_t, 128> slot;
  Entity entity[kEntitySlots];
};

constexpr EntityTable make_entity_table() {
  EntityTable table{};
  table.slot['&'] = 1;
  table.slot['<'] = 2;
  table.slot['>'] = 3;
  table.slot['"'] = 4;
  table.entity[1] = {L"&amp;", 5};
  table.entity[2] = {L"&lt;", 4};
  table.entity[3] = {L"&gt;", 4};
  table.entity[4] = {L"&quot;", 6};
  return table;
}

constexpr EntityTable kEntityTable = make_entity_table();

// What each ASCII character encodes to, kept or changed, padded to eight
// characters: a short text writes every ASCII character as one fixed-size
// copy, without a branch on whether it changes, which mispredicts on texts
// with an entity every few characters.
struct PaddedCode {
  wchar_t chars[8];
  uint8_t length;
};

constexpr std::array<PaddedCode, 128> make_padded_codes() {
  std::array<PaddedCode, 128> codes{};
  for (std::size_t c = 0; c < 128; ++c) {
    const uint8_t slot = kEntityTable.slot[c];
    if (slot == 0) {
      codes[c].chars[0] = static_cast<wchar_t>(c);
      codes[c].length = 1;
      continue;
    }
    for (std::size_t k = 0; k < 8; ++k) codes[c].chars[k] = kEntityTable.entity[slot].chars[k];
    codes[c].length = kEntityTable.entity[slot].length;
  }
  return codes;
}

constexpr std::array<PaddedCode, 128> kPaddedCodes = make_padded_codes();

// Texts up to this many characters, most of what a page encodes, are encoded
// in one pass into a buffer on the stack; longer ones are measured first.
constexpr std::size_t kShortText = 64;
// The characters that one pass may write for a short text: six for each (two
// for a supplementary one) and the last one's code written as eight.
constexpr unsigned int kEncodedRoom = kShortText * 6 + 8;
// Characters of room left after a short encoded text, for what a page joins
// onto it ("<br>", "</td>").
constexpr unsigned int kJoinedAfterEncoding = 8;

bool is_low_surrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes the character at *p, which is not ASCII, as the encoded text holds
// it: a surrogate pair stays a pair (*p moves to its low half), a single
// supplementary character becomes its pair, and a lone surrogate or a value
// beyond Unicode becomes U+FFFD, as the page writer shows it.
wchar_t* write_other(const wchar_t*& p, const wchar_t* end, wchar_t* out) {
  const uint32_t c = static_cast<uint32_t>(*p);
  if (c < 0xD800) {
    *out++ = static_cast<wchar_t>(c);
  } else if (c <= 0xDBFF && p + 1 != end && is_low_surrogate(static_cast<uint32_t>(p[1]))) {
    *out++ = static_cast<wchar_t>(c);
    *out++ = *++p;
  } else if (c <= 0xDFFF || c > 0x10FFFF) {
    *out++ = static_cast<wchar_t>(0xFFFD);
  } else if (c > 0xFFFF) {
    *out++ = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    *out++ = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    *out++ = static_cast<wchar_t>(c);
  }
  return out;
}

// The characters write_other adds for *p beyond one.
std::size_t extra_of_other(uint32_t c) { return c > 0xFFFF && c <= 0x10FFFF ? 1 : 0; }

// Writes the encoding of the characters from `p` up to `end` at `out` and
// returns where the writing ended. `kPadded` writes each ASCII character's
// code as eight characters (the buffer has that room).
template <bool kPadded>
wchar_t* write_encoded(const wchar_t* p, const wchar_t* end, wchar_t* out) {
  for (; p != end; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (kPadded && c < 0x80) {
      const PaddedCode& code = kPaddedCodes[c];
      std::memcpy(out, code.chars, sizeof code.chars);
      out += code.length;
    } else if (c < 0x80) {
      const uint8_t slot = kEntityTable.slot[c];
      if (slot == 0) {
        *out++ = static_cast<wchar_t>(c);
        continue;
      }
      const EntityTable::Entity& entity = kEntityTable.entity[slot];
      std::memcpy(out, entity.chars, entity.length * sizeof(wchar_t));
      out += entity.length;
    } else {
      out = write_other(p, end, out);
    }
  }
  return out;
}

// write_encoded<true> four characters a step: a step with nothing to change
// stores its four whole; otherwise the kept ones before the first to change
// stay, and that one is written on its own. Names and cells of a page have an
// entity every few characters, so a run is found and copied in one step
// instead of one table entry a character. The last one to three characters go
// one by one (a text is read no further than its length).
wchar_t* write_encoded_runs(const wchar_t* p, const wchar_t* end, wchar_t* out) {
#if defined(__SSE2__)
  static_assert(sizeof(wchar_t) == 4);
  // '<' and '>' differ only in bit 1, '"' and '&' only in bit 2: one
  // comparison finds each pair. A character outside 1..0x7F is one whose
  // value less one, unsigned, is above 0x7E: compared signed after flipping
  // the top bit (a NUL is marked too, and written by its table entry).
  const __m128i bit1 = _mm_set1_epi32(2), angle = _mm_set1_epi32('>');
  const __m128i bit2 = _mm_set1_epi32(4), amp = _mm_set1_epi32('&');
  const __m128i one = _mm_set1_epi32(1), top = _mm_set1_epi32(INT32_MIN),
                ascii_top = _mm_set1_epi32(INT32_MIN + 0x7E);
  // One bit a character to change, first character lowest.
  auto marks = [&](__m128i v) {
    const __m128i pairs = _mm_or_si128(_mm_cmpeq_epi32(_mm_or_si128(v, bit1), angle),
                                       _mm_cmpeq_epi32(_mm_or_si128(v, bit2), amp));
    const __m128i beyond = _mm_cmpgt_epi32(_mm_xor_si128(_mm_sub_epi32(v, one), top), ascii_top);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(pairs, beyond))));
  };
  const wchar_t* const start = p;
  while (end - p >= 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned mask = marks(v);
    if (mask == 0) {
      p += 4;
      out += 4;
      continue;
    }
    const int kept = __builtin_ctz(mask);
    p += kept;
    out += kept;
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      const PaddedCode& code = kPaddedCodes[c];
      std::memcpy(out, code.chars, sizeof code.chars);
      out += code.length;
    } else {
      out = write_other(p, end, out);
    }
    ++p;
  }
  // The last one to three characters are the top of the text's last four,
  // moved down; the lanes shifted in are 0, which is marked, so the first
  // mark stands at `rest` at the latest, just past the end.
  const std::ptrdiff_t rest = end - p;
  if (rest > 0 && end - start >= 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 4));
    if (rest == 1)
      v = _mm_srli_si128(v, 12);
    else if (rest == 2)
      v = _mm_srli_si128(v, 8);
    else
      v = _mm_srli_si128(v, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const int kept = __builtin_ctz(marks(v));
    p += kept;
    out += kept;
  }
#endif
  return write_encoded<true>(p, end, out);
}

// The encoded text as the call's result; out of memory when there is none.
HRESULT hand_back(BSTR encoded, VARIANT* result) {
  if (!encoded) return E_OUTOFMEMORY;
  // Written here rather than through VariantInit, a call into the layer.
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_BSTR;
  result->bstrVal = encoded;
  return S_OK;
}

// HTMLEncode of a text, encoded as wide characters: every character up to
// the text's length (a NUL stays a NUL), each supplementary character as its
// surrogate pair, and a character the page writer shows as U+FFFD given as
// U+FFFD.
HRESULT html_encode_wide(const wchar_t* text, std::size_t counted, VARIANT* result) {
  const wchar_t* end = text + counted;
  if (counted <= kShortText) {
    // One pass into a buffer that holds six characters for each (two for a
    // supplementary one) and the last one's code written as eight.
    wchar_t encoded[kEncodedRoom];
    const wchar_t* o = write_encoded_runs(text, end, encoded);
    // Pages mostly join a tag or a line end onto the encoded text: room for
    // it, so that the join writes in place instead of moving the text.
    return hand_back(SysAllocStringLenRoom(encoded, static_cast<unsigned int>(o - encoded), kJoinedAfterEncoding),
                     result);
  }
  // Longer texts are measured first; most need no change at all.
  std::size_t extra = 0;
  for (const wchar_t* p = text; p != end; ++p) {
    const uint32_t c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      const uint8_t slot = kEntityTable.slot[c];
      if (slot != 0) extra += kEntityTable.entity[slot].length - 1u;
    } else {
      extra += extra_of_other(c);
    }
  }
  if (counted + extra > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  BSTR encoded = SysAllocStringLen(nullptr, static_cast<unsigned int>(counted + extra));
  if (encoded) write_encoded<false>(text, end, encoded);
  return hand_back(encoded, result);
}

}  // namespace

HRESULT ServerDispatch::text_member(DISPID id, BSTR text, VARIANT* result) {
  if (id != kHtmlEncode || !text) return S_FALSE;
  note_use_after_error(binding_.error_flags);
  // What the encoding fails (out of memory), the call does again and answers.
  return html_encode_wide(text, kel::text_length(text), result) == S_OK ? S_OK : S_FALSE;
}

unsigned int ServerDispatch::write_text_member(DISPID id, BSTR text, wchar_t* out, unsigned int room) {
  if (id != kHtmlEncode || !text || !out) return 0;
  const std::size_t counted = kel::text_length(text);
  // A longer text is measured first: left to text_member, which makes it.
  if (counted == 0 || counted > kShortText) return 0;
  // Written in place where even a text of entities alone fits, else encoded
  // aside and copied when its encoding fits.
  wchar_t encoded[kEncodedRoom];
  wchar_t* into = counted * 6 + 8 <= room ? out : encoded;
  const std::size_t length = static_cast<std::size_t>(write_encoded_runs(text, text + counted, into) - into);
  if (length > room) return 0;
  note_use_after_error(binding_.error_flags);
  if (into != out) std::memcpy(out, encoded, length * sizeof(wchar_t));
  return static_cast<unsigned int>(length);
}

HRESULT ServerDispatch::encode(DISPID id, DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  if (!args.given() || !result) return DISP_E_BADPARAMCOUNT;
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(args.raw(0), v);
  if (FAILED(hr)) return hr;
  // Other values encode their text.
  _variant_t converted;
  if (v->vt != VT_BSTR) {
    hr = VariantChangeType(&converted, v, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    v = &converted;
  }
  const BSTR text = v->bstrVal;
  const std::size_t counted = text ? kel::text_length(text) : 0;
  if (id == kHtmlEncode) return html_encode_wide(text ? text : L"", counted, result);
  // The bytes of every character, as the page writer writes them in the
  // code page in force.
  const uint32_t code_page = binding_.code_page && *binding_.code_page ? *binding_.code_page : 65001u;
  std::string bytes;
  append_wide_in_code_page(code_page, text, counted, bytes);
  return set_bstr(result, id == kUrlEncode ? url_encode_text(bytes) : url_path_encode_text(bytes));
}

HRESULT ServerDispatch::execute_or_transfer(bool transfer, DISPPARAMS* params, EXCEPINFO* excep) {
  auto callback = binding_.execute_transfer;  // the callee may rebind this object
  ScriptArgs args(params);
  if (!args.given() || !callback) return DISP_E_BADPARAMCOUNT;
  std::string path;
  HRESULT hr = variant_to_utf8(args.raw(0), path);
  if (FAILED(hr)) return hr;
  if (holds_nul(path)) return E_INVALIDARG;
  path = trim(path);
  if (path.empty()) return DISP_E_TYPEMISMATCH;
  std::string error;
  if (callback(path, transfer, error) == 0) return S_OK;
  if (ResponseErrorFlags* flags = binding_.error_flags) {
    flags->raised = 1;
    flags->commit_state = 0;
  }
  if (binding_.error_record) binding_.error_record->kind = kAspErrorServerExecute;
  return raise_exception(excep, kSource, child_page_message(transfer, error), E_FAIL);
}

HRESULT ServerDispatch::create_object(DISPPARAMS* params, VARIANT* result) {
  ScriptArgs args(params);
  if (!args.given()) return DISP_E_BADPARAMCOUNT;
  if (!result) return E_POINTER;
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw(0), name);
  if (FAILED(hr)) return hr;
  name = trim(name);
  if (name.empty()) return DISP_E_TYPEMISMATCH;
  if (name[0] == '.') {
    if (ascii_iequals(name, ".Router")) {
      set_dispatch(result, static_cast<IOmbrisaRouterBuilder*>(new RouterDispatch));
    } else if (ascii_iequals(name, ".AuthBySession")) {
      set_dispatch(result, static_cast<IOmbrisaAuthBySessionBuilder*>(new AuthBySessionDispatch));
    } else {
      return REGDB_E_CLASSNOTREG;
    }
    return S_OK;
  }
  std::wstring progid = utf8_to_wide_lossy(name);
  CLSID clsid{};
  hr = CLSIDFromProgID(progid.c_str(), &clsid);
  if (FAILED(hr)) return hr;
  IUnknown* object = nullptr;
  hr = CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, &IID_IUnknown,
                        reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  if (!object) return E_NOINTERFACE;
  IDispatch* dispatch = nullptr;
  hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  object->Release();
  if (FAILED(hr)) return hr;
  if (!dispatch) return E_NOINTERFACE;
  set_dispatch(result, dispatch);
  return S_OK;
}

HRESULT ServerDispatch::get_last_error(VARIANT* result) {
  if (!result) return E_POINTER;
  if (binding_.error_record) {
    set_dispatch(result, new AspErrorDispatch(*binding_.error_record));
    return S_OK;
  }
  AspErrorData empty;
  empty.description = binding_.default_error_text;
  empty.asp_description = binding_.default_error_text;
  empty.column = -1;
  set_dispatch(result, new AspErrorDispatch(empty));
  return S_OK;
}

HRESULT ServerDispatch::script_timeout(WORD flags, DISPPARAMS* params, VARIANT* result) {
  if (flags & DISPATCH_PROPERTYGET) {
    if (!result) return E_POINTER;
    set_i4(result,
           binding_.script_timeout_get ? binding_.script_timeout_get() : setting_defaults::kScriptTimeoutSeconds);
    return S_OK;
  }
  if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) return DISP_E_MEMBERNOTFOUND;
  if (!params || params->cArgs == 0 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  int64_t seconds = 0;
  HRESULT hr = variant_to_whole_number(&params->rgvarg[0], seconds);
  if (FAILED(hr)) return hr;
  if (seconds <= 0) return E_FAIL;
  if (binding_.script_timeout_set)
    binding_.script_timeout_set(seconds > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(seconds));
  return S_OK;
}

}  // namespace ombrisa
