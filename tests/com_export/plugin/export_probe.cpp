// Calls every function of the value API from inside a loaded library. The
// library links nothing of the COM layer: each call binds by name to the
// executable that loaded it.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kel.h"

namespace {

struct Report {
  std::string failures;
  void check(bool ok, const char* what) {
    if (!ok) failures += std::string(what) + "\n";
  }
};

void strings(Report& r) {
  BSTR s = SysAllocString(L"plugin");
  r.check(SysStringLen(s) == 6, "SysAllocString/SysStringLen");
  r.check(SysStringByteLen(s) == 6, "SysStringByteLen");
  SysFreeString(s);
  s = SysAllocStringLen(L"ab", 2);
  r.check(s && s[2] == 0 && SysStringLen(s) == 2, "SysAllocStringLen");
  SysFreeString(s);
  s = SysAllocStringByteLen("xyz", 3);
  r.check(SysStringByteLen(s) == 3, "SysAllocStringByteLen");
  SysFreeString(s);

  char utf8[8];
  r.check(utf32_utf8(utf8, sizeof utf8, L"\u20ac") == 4 && std::strcmp(utf8, "\xE2\x82\xAC") == 0, "utf32_utf8");
  wchar_t wide[4];
  r.check(utf8_utf32(wide, 4, "\xC3\xA9") == 2 && wide[0] == 0xE9, "utf8_utf32");
  const uint16_t units[] = {0x41, 0};
  r.check(utf16_utf32(wide, 4, units) == 2 && wide[0] == L'A', "utf16_utf32");
  uint16_t narrow[4];
  r.check(utf32_utf16(narrow, 4, L"B") == 2 && narrow[0] == u'B', "utf32_utf16");

  _bstr_t from_utf8("h\xC3\xA9");
  r.check(from_utf8.length() == 2, "_bstr_t(char const*)");
  _str_t to_utf8(L"h\u00e9");
  r.check(std::strcmp(to_utf8, "h\xC3\xA9") == 0, "_str_t(wchar_t const*)");
}

void variants(Report& r) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(L"12");
  r.check(VariantCopy(&b, &a) == S_OK && b.vt == VT_BSTR && b.bstrVal != a.bstrVal, "VariantCopy");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &a;
  r.check(VariantCopyInd(&b, &ref) == S_OK && b.vt == VT_BSTR, "VariantCopyInd");
  r.check(VariantChangeType(&b, &a, 0, VT_I8) == S_OK && b.vt == VT_I8 && b.llVal == 12, "VariantChangeType");
  r.check(VariantClear(&a) == S_OK && a.vt == VT_EMPTY, "VariantClear");
  VariantClear(&b);
  r.check(_variant_t(1LL) < _variant_t(2LL) && !(_variant_t(2LL) < _variant_t(1LL)), "operator<(_variant_t)");
}

void dates(Report& r) {
  double date = 0;
  r.check(VarDateFromStr(L"2023/03/15 06:00", 0, 0, &date) == S_OK && date == 45000.25, "VarDateFromStr");
  struct tm t;
  r.check(double_tm(&t, date) == &t && t.tm_hour == 6 && t.tm_mday == 15, "double_tm");
  r.check(tm_double(t) == 45000.25, "tm_double");
}

void arrays(Report& r) {
  SAFEARRAYBOUND bound = {2, 1};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &bound);
  r.check(sa != nullptr, "SafeArrayCreate");
  if (!sa) return;
  r.check(SafeArrayGetDim(sa) == 1, "SafeArrayGetDim");
  long lower = 0, upper = 0;
  r.check(SafeArrayGetLBound(sa, 1, &lower) == S_OK && lower == 1, "SafeArrayGetLBound");
  r.check(SafeArrayGetUBound(sa, 1, &upper) == S_OK && upper == 2, "SafeArrayGetUBound");
  VARTYPE vt = VT_EMPTY;
  r.check(SafeArrayGetVartype(sa, &vt) == S_OK && vt == VT_VARIANT, "SafeArrayGetVartype");
  void* data = nullptr;
  r.check(SafeArrayAccessData(sa, &data) == S_OK && data, "SafeArrayAccessData");
  if (data) {
    VARIANT* v = static_cast<VARIANT*>(data);
    v[1].vt = VT_I8;
    v[1].llVal = 7;
  }
  r.check(SafeArrayUnaccessData(sa) == S_OK, "SafeArrayUnaccessData");
  long index = 2;
  VARIANT element;
  r.check(SafeArrayGetElement(sa, &index, &element) == S_OK && element.vt == VT_I8 && element.llVal == 7,
          "SafeArrayGetElement");
  SAFEARRAY* copy = nullptr;
  r.check(SafeArrayCopy(sa, &copy) == S_OK && copy, "SafeArrayCopy");
  r.check(SafeArrayDestroy(copy) == S_OK, "SafeArrayDestroy");
  SafeArrayDestroy(sa);
  SAFEARRAY* vec = SafeArrayCreateVector(VT_UI1, 0, 4);
  r.check(vec && vec->cbElements == 1, "SafeArrayCreateVector");
  SafeArrayDestroy(vec);
}

}  // namespace

// Runs every check and writes the names of those that failed, one per line,
// into `out` (empty when all pass). Returns the number of bytes needed.
extern "C" __attribute__((visibility("default"))) size_t export_probe_run(char* out, size_t size) {
  Report r;
  strings(r);
  variants(r);
  dates(r);
  arrays(r);
  if (out && size) std::snprintf(out, size, "%s", r.failures.c_str());
  return r.failures.size() + 1;
}

// The address this library bound SysAllocString to.
extern "C" __attribute__((visibility("default"))) const void* export_probe_sys_alloc_string() {
  return reinterpret_cast<const void*>(&SysAllocString);
}
