// The built-in library object: names to ids, the constants, and the dispatch
// of the built-in functions. Scripts reach it through IDispatch; with the fast
// paths on, the interpreter calls a plain built-in's function itself
// (CProcessor::builtin_in_place), which must answer as this Invoke does.
#include <mutex>

#include "engine/builtins/vbscript_library.h"

namespace {

// Ids 1..136 in order; the empty name is id 0.
const wchar_t* const kNames[kBuiltinIds - 1] = {
    L"vbBinaryCompare",
    L"vbTextCompare",
    L"vbSunday",
    L"vbMonday",
    L"vbTuesday",
    L"vbWednesday",
    L"vbThursday",
    L"vbFriday",
    L"vbSaturday",
    L"vbUseSystemDayOfWeek",
    L"vbFirstJan1",
    L"vbFirstFourDays",
    L"vbFirstFullWeek",
    L"vbGeneralDate",
    L"vbLongDate",
    L"vbShortDate",
    L"vbLongTime",
    L"vbShortTime",
    L"vbObjectError",
    L"vbUseDefault",
    L"vbTrue",
    L"vbFalse",
    L"vbEmpty",
    L"vbNull",
    L"vbInteger",
    L"vbLong",
    L"vbSingle",
    L"vbDouble",
    L"vbCurrency",
    L"vbDate",
    L"vbString",
    L"vbObject",
    L"vbError",
    L"vbBoolean",
    L"vbVariant",
    L"vbDataObject",
    L"vbDecimal",
    L"vbByte",
    L"vbArray",
    L"vbCr",
    L"VbCrLf",
    L"vbFormFeed",
    L"vbLf",
    L"vbNewLine",
    L"vbNullChar",
    L"vbNullString",
    L"vbTab",
    L"vbVerticalTab",
    L"CreateObject",
    L"GetObject",
    L"TypeName",
    L"VarDump",
    L"VarType",
    L"IsArray",
    L"IsObject",
    L"IsEmpty",
    L"IsNull",
    L"IsDate",
    L"IsNumeric",
    L"CBool",
    L"CByte",
    L"CCur",
    L"CDate",
    L"CDbl",
    L"CInt",
    L"CLng",
    L"CLnglng",
    L"CSng",
    L"CStr",
    L"LBound",
    L"UBound",
    L"Array",
    L"Randomize",
    L"Rnd",
    L"Int",
    L"Fix",
    L"Round",
    L"Sgn",
    L"Abs",
    L"Sqr",
    L"Sin",
    L"Cos",
    L"Tan",
    L"Atn",
    L"Log",
    L"Exp",
    L"Len",
    L"Left",
    L"Right",
    L"Mid",
    L"LCase",
    L"UCase",
    L"LTrim",
    L"RTrim",
    L"Trim",
    L"InStr",
    L"InStrRev",
    L"StrComp",
    L"Replace",
    L"StrReverse",
    L"String",
    L"Space",
    L"Chr",
    L"ChrW",
    L"Asc",
    L"AscW",
    L"Oct",
    L"Hex",
    L"Join",
    L"Split",
    L"Filter",
    L"Now",
    L"Date",
    L"Time",
    L"Year",
    L"Month",
    L"Day",
    L"Weekday",
    L"Hour",
    L"Minute",
    L"Second",
    L"Timer",
    L"DateAdd",
    L"DateDiff",
    L"DatePart",
    L"DateSerial",
    L"DateValue",
    L"TimeSerial",
    L"TimeValue",
    L"FormatCurrency",
    L"FormatDateTime",
    L"FormatNumber",
    L"FormatPercent",
    L"Eval",
    L"Execute",
    L"ExecuteGlobal",
};

// Numeric constants of ids 1..39 (vbArray is the last number).
const long long kNumbers[39] = {0,  1, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3,  0,  1,  2,  3,  4,  2147745792LL, -2,
                                -1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 8192};

struct Constants {
  VARIANT value[kBuiltinIds];
  Constants() {
    for (auto& v : value) {
      VariantInit(&v);
      v.vt = VT_ERROR;
      v.scode = 0;
    }
    for (int id = 1; id <= 39; ++id) {
      value[id].vt = VT_I8;
      value[id].llVal = kNumbers[id - 1];
    }
    text(40, L"\r");
    text(41, L"\r\n");
    text(42, L"\f");
    text(43, L"\n");
    text(44, L"\n");
    value[45].vt = VT_BSTR;  // vbNullChar: the one character 0
    value[45].bstrVal = SysAllocStringLen(nullptr, 1);
    value[46].vt = VT_BSTR;
    value[46].bstrVal = nullptr;
    text(47, L"\t");
    text(48, L"\v");
  }
  ~Constants() {
    for (auto& v : value) VariantClear(&v);
  }
  void text(int id, const wchar_t* s) {
    value[id].vt = VT_BSTR;
    value[id].bstrVal = SysAllocString(s);
  }
};

struct Names {
  NameMap<DISPID> map;
  Names() {
    map.emplace(iwstring(), 0);
    for (int i = 1; i < kBuiltinIds; ++i) map.emplace(iwstring(kNames[i - 1]), i);
  }
};

const Names& names() noexcept {
  static const Names n;
  return n;
}

[[maybe_unused]] const Names& g_names_at_load = names();

}  // namespace

const NameMap<DISPID>& builtin_ids() noexcept { return names().map; }

const VARIANT& builtin_constant(DISPID id) {
  static std::once_flag once;
  static Constants* table = nullptr;
  std::call_once(once, [] {
    static Constants built;
    table = &built;
  });
  return table->value[(id >= 0 && id < kBuiltinIds) ? id : 0];
}

VBScript::VBScript() : m_random(5489u) { m_lastRandom = draw(); }

VBScript::~VBScript() = default;

double VBScript::draw() { return static_cast<double>(m_random() >> 11) * (1.0 / 9007199254740992.0); }

HRESULT VBScript::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
ULONG VBScript::AddRef() { return static_cast<ULONG>(++m_ref); }
ULONG VBScript::Release() {
  int32_t left = --m_ref;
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
  return builtin_constant(it->second).vt != VT_ERROR ? S_FALSE : S_OK;
}

HRESULT VBScript::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr) {
  if (id == kDispidCurrentProcessor) {
    if (!params || params->cArgs != 1 || !params->rgvarg || params->rgvarg[0].vt != VT_DISPATCH) return E_INVALIDARG;
    IDispatch* previous = exchange_engine(params->rgvarg[0].pdispVal);
    if (result) {
      VariantClear(result);
      result->vt = VT_DISPATCH;
      result->pdispVal = previous;
      if (previous) previous->AddRef();
    }
    return S_OK;
  }
  if (id < 0 || id >= kBuiltinIds) return DISP_E_MEMBERNOTFOUND;
  if (id >= 1 && id < kFirstBuiltinFunction) {
    if (!result) return E_POINTER;
    return VariantCopy(result, &builtin_constant(id));
  }
  Builtin function = builtin_function(id);
  if (!function) return E_NOTIMPL;
  // Argument counts are checked by each built-in; a null parameter block is no arguments.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return function(*this, id, riid, lcid, flags, params ? params : &none, result, excep, argErr);
}
