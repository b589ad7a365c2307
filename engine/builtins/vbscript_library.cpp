// The built-in library object: names to ids, the constants, and the dispatch
// of the built-in functions. Scripts reach it through IDispatch; with the fast
// paths on, the interpreter calls a plain built-in's function itself
// (CProcessor::builtin_in_place), which must answer as this Invoke does.
#include <cstddef>
#include <mutex>
#include <new>

#include "engine/builtins/vbscript_library.h"

#include "engine/builtins/regexp_cache.h"

namespace {

// The constants, one row each: name, id and value (ids 1..48 in row order,
// checked below; the functions follow in builtin_table.cpp).
enum ConstantKind : uint8_t { Number, Text, NullChar, NullString };
// One constant: its name for the name table, its dispatch id, and how its value is built; only the
// field that its kind selects is read.
struct ConstantRow {
  const wchar_t* name;
  DISPID id;
  ConstantKind kind;
  long long number;
  const wchar_t* text;
};
constexpr ConstantRow kConstants[] = {
    {L"vbBinaryCompare", 1, Number, 0, nullptr},
    {L"vbTextCompare", 2, Number, 1, nullptr},
    {L"vbSunday", 3, Number, 1, nullptr},
    {L"vbMonday", 4, Number, 2, nullptr},
    {L"vbTuesday", 5, Number, 3, nullptr},
    {L"vbWednesday", 6, Number, 4, nullptr},
    {L"vbThursday", 7, Number, 5, nullptr},
    {L"vbFriday", 8, Number, 6, nullptr},
    {L"vbSaturday", 9, Number, 7, nullptr},
    {L"vbUseSystemDayOfWeek", 10, Number, 0, nullptr},
    {L"vbFirstJan1", 11, Number, 1, nullptr},
    {L"vbFirstFourDays", 12, Number, 2, nullptr},
    {L"vbFirstFullWeek", 13, Number, 3, nullptr},
    {L"vbGeneralDate", 14, Number, 0, nullptr},
    {L"vbLongDate", 15, Number, 1, nullptr},
    {L"vbShortDate", 16, Number, 2, nullptr},
    {L"vbLongTime", 17, Number, 3, nullptr},
    {L"vbShortTime", 18, Number, 4, nullptr},
    {L"vbObjectError", 19, Number, -2147221504LL, nullptr},
    {L"vbUseDefault", 20, Number, -2, nullptr},
    {L"vbTrue", 21, Number, -1, nullptr},
    {L"vbFalse", 22, Number, 0, nullptr},
    {L"vbEmpty", 23, Number, 0, nullptr},
    {L"vbNull", 24, Number, 1, nullptr},
    {L"vbInteger", 25, Number, 2, nullptr},
    {L"vbLong", 26, Number, 3, nullptr},
    {L"vbSingle", 27, Number, 4, nullptr},
    {L"vbDouble", 28, Number, 5, nullptr},
    {L"vbCurrency", 29, Number, 6, nullptr},
    {L"vbDate", 30, Number, 7, nullptr},
    {L"vbString", 31, Number, 8, nullptr},
    {L"vbObject", 32, Number, 9, nullptr},
    {L"vbError", 33, Number, 10, nullptr},
    {L"vbBoolean", 34, Number, 11, nullptr},
    {L"vbVariant", 35, Number, 12, nullptr},
    {L"vbDataObject", 36, Number, 13, nullptr},
    {L"vbDecimal", 37, Number, 14, nullptr},
    {L"vbByte", 38, Number, 17, nullptr},
    {L"vbArray", 39, Number, 8192, nullptr},
    {L"vbCr", 40, Text, 0, L"\r"},
    {L"VbCrLf", 41, Text, 0, L"\r\n"},
    {L"vbFormFeed", 42, Text, 0, L"\f"},
    {L"vbLf", 43, Text, 0, L"\n"},
    {L"vbNewLine", 44, Text, 0, L"\r\n"},
    {L"vbNullChar", 45, NullChar, 0, nullptr},
    {L"vbNullString", 46, NullString, 0, nullptr},
    {L"vbTab", 47, Text, 0, L"\t"},
    {L"vbVerticalTab", 48, Text, 0, L"\v"},
};
// The two checks below hold the table to ids 1..48 in row order, so a row's id is its index plus
// one and no constant takes a function's id.
constexpr std::size_t kConstantCount = sizeof(kConstants) / sizeof(kConstants[0]);
static_assert(kConstantCount == kFirstBuiltinFunction - 1);
static_assert([] {
  for (std::size_t i = 0; i < kConstantCount; ++i)
    if (kConstants[i].id != static_cast<DISPID>(i + 1)) return false;
  return true;
}());

struct Constants {
  // Indexed by dispatch id, 0 to kBuiltinIds - 1; every slot starts as VT_ERROR with scode 0, and
  // only the constant rows overwrite theirs, so id 0 and each function id read as VT_ERROR.
  VARIANT value[kBuiltinIds];
  Constants() {
    for (auto& v : value) {
      VariantInit(&v);
      v.vt = VT_ERROR;
      v.scode = 0;
    }
    for (const ConstantRow& row : kConstants) {
      VARIANT& v = value[row.id];
      switch (row.kind) {
        case Number:
          // Every numeric constant is stored as a 64-bit integer; vbObjectError, for example,
          // holds -2147221504 as VT_I8.
          v.vt = VT_I8;
          v.llVal = row.number;
          break;
        case Text:
          v.vt = VT_BSTR;
          v.bstrVal = SysAllocString(row.text);
          break;
        case NullChar:  // the one character 0
          v.vt = VT_BSTR;
          v.bstrVal = SysAllocStringLen(nullptr, 1);
          break;
        case NullString:
          v.vt = VT_BSTR;
          // A null BSTR, which VariantCopy hands on as null.
          v.bstrVal = nullptr;
          break;
      }
    }
  }
  // VariantClear frees the BSTRs that the Text and NullChar rows allocated; the other slots hold
  // nothing to free.
  ~Constants() {
    for (auto& v : value) VariantClear(&v);
  }
};

struct Names {
  NameMap<DISPID> map;
  Names() {
    // The empty name gets id 0 before any row is added.
    map.emplace(iwstring(), 0);
    for (const ConstantRow& row : kConstants) map.emplace(iwstring(row.name), row.id);
    for (const BuiltinFunctionRow& row : builtin_function_rows()) map.emplace(iwstring(row.name), row.id);
  }
};

// A function-local static is built once, on first call, with thread-safe initialisation.
const Names& names() noexcept {
  static const Names n;
  return n;
}

// Calling names() here builds the table while the library loads, not during the first lookup.
[[maybe_unused]] const Names& g_names_at_load = names();

}  // namespace

const NameMap<DISPID>& builtin_ids() noexcept { return names().map; }

const VARIANT& builtin_constant(DISPID id) {
  static std::once_flag once;
  static Constants* table = nullptr;
  // Built on the first call only; later calls read the same table, which is destroyed with the
  // other statics at exit.
  std::call_once(once, [] {
    static Constants built;
    table = &built;
  });
  // An id outside 0..144 reads slot 0, so it answers VT_ERROR as a function id does.
  return table->value[(id >= 0 && id < kBuiltinIds) ? id : 0];
}

// The generator gets a fixed seed, and one draw fills m_lastRandom, so there is a last value
// before any script seeds it.
VBScript::VBScript() : m_random(5489u) { m_lastRandom = draw(); }

VBScript::~VBScript() = default;

[[gnu::tls_model("initial-exec")]] constinit thread_local VBScript* t_running_library = nullptr;

regexp::PatternCache* VBScript::patterns() noexcept {
  // A failed allocation leaves the pointer null, and the next call tries again.
  if (!m_patterns) m_patterns.reset(new (std::nothrow) regexp::PatternCache());
  return m_patterns.get();
}

// The shift keeps the top 53 bits; multiplying by 2^-53 maps them to [0, 1), and the largest, 2^53
// - 1, gives just under 1.
double VBScript::draw() { return static_cast<double>(m_random() >> 11) * (1.0 / 9007199254740992.0); }

HRESULT VBScript::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
ULONG VBScript::AddRef() { return static_cast<ULONG>(++m_ref); }
ULONG VBScript::Release() {
  int32_t left = --m_ref;
  // The count starts at 1 in the class, so the owner's one Release destroys the object.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}
HRESULT VBScript::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT VBScript::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT VBScript::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  if (!rgszNames || !cNames || !rgDispId || !rgszNames[0]) return DISP_E_UNKNOWNNAME;
  const auto& map = builtin_ids();
  auto it = map.find(iwstring_view(rgszNames[0], std::wcslen(rgszNames[0])));
  if (it == map.end()) return DISP_E_UNKNOWNNAME;
  rgDispId[0] = it->second;
  // S_FALSE marks a constant (its slot is not VT_ERROR); id 0 and the functions answer S_OK.
  return builtin_constant(it->second).vt != VT_ERROR ? S_FALSE : S_OK;
}

HRESULT VBScript::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr) {
  // Member -100 swaps the processor the built-ins address and answers the one before it.
  if (id == kDispidCurrentProcessor) {
    if (!params || params->cArgs != 1 || !params->rgvarg || params->rgvarg[0].vt != VT_DISPATCH) return E_INVALIDARG;
    IDispatch* previous = exchange_engine(params->rgvarg[0].pdispVal);
    if (result) {
      VariantClear(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = previous;
      // m_engine holds no reference, so the copy put in the result gets its own.
      if (previous) previous->AddRef();
    }
    return S_OK;
  }
  // Any other negative id, and any id from 145 up, is not a member.
  if (id < 0 || id >= kBuiltinIds) return DISP_E_MEMBERNOTFOUND;
  if (id >= 1 && id < kFirstBuiltinFunction) {
    if (!result) return E_POINTER;
    // VariantCopy gives the caller its own copy of a constant's string, which the caller must
    // clear.
    return VariantCopy(result, &builtin_constant(id));
  }
  Builtin function = builtin_function(id);
  if (!function) return E_NOTIMPL;
  // Argument counts are checked by each built-in; a null parameter block is no arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Each built-in receives the library and every Invoke argument unchanged.
  return function(*this, id, riid, lcid, flags, params ? params : &none, result, excep, argErr);
}
