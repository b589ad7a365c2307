#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kel.h"
#include "test_objects.h"

using namespace kel_test;

namespace {

struct FormatCase {
  const char* what;
  VARIANT value;
  int decimals, leading, parens;
  HRESULT hr;
  const wchar_t* text;
};

VARIANT typed(VARTYPE vt, long long bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

VARIANT decimal(uint64_t lo, uint8_t scale, uint8_t sign, uint32_t hi = 0) {
  VARIANT v;
  VariantInit(&v);
  v.decVal.scale = scale;
  v.decVal.sign = sign;
  v.decVal.Hi32 = hi;
  v.decVal.Lo64 = lo;
  v.vt = VT_DECIMAL;
  return v;
}

VARIANT r4(float f) {
  VARIANT v = typed(VT_R4, 0);
  v.fltVal = f;
  return v;
}

TEST(FormatNumber, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {"default decimals, no separator", make_r8(1234.5), -1, -2, -2, S_OK, L"1234.50"},
      {"half up at 0 decimals", make_r8(0.5), 0, -1, 0, S_OK, L"1"},
      {"2.5", make_r8(2.5), 0, -1, 0, S_OK, L"3"},
      {"-2.5 away from zero", make_r8(-2.5), 0, -1, 0, S_OK, L"-3"},
      {"0.125 on its decimal digits", make_r8(0.125), 2, -1, 0, S_OK, L"0.13"},
      {"carry through the integer", make_r8(9.996), 2, -1, 0, S_OK, L"10.00"},
      {"leading digit dropped", make_r8(0.25), 1, 0, 0, S_OK, L".3"},
      {"leading digit kept", make_r8(0.25), 1, -1, 0, S_OK, L"0.3"},
      {"negative zero result", make_r8(-0.001), 2, -1, 0, S_OK, L"-0.00"},
      {"parentheses", make_r8(-0.001), 2, -1, -1, S_OK, L"(0.00)"},
      {"exponent up", make_r8(1e20), 0, -1, 0, S_OK, L"100000000000000000000"},
      {"exponent down", make_r8(1e-5), 9, -1, 0, S_OK, L"0.000010000"},
      {"text with exponent", make_bstr(L"1.5e2"), 0, -1, 0, S_OK, L"150"},
      {"text with trailing junk", make_bstr(L"12abc"), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"lone minus", make_bstr(L"-"), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"exponent without digits", make_bstr(L"1e+"), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"point far out", make_bstr(L"1e600"), 0, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"huge exponent saturates", make_bstr(L"1e99999999999999999999"), 0, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"second point ends the digits", make_bstr(L"1.2.3"), 1, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"null text", typed(VT_BSTR, 0), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"bool", make_bool(true), 2, -1, 0, S_OK, L"-1.00"},
      {"empty", typed(VT_EMPTY, 0), -1, -1, 0, S_OK, L"0.00"},
      {"I4 low 32 bits", make_i8((1LL << 32) + 5, VT_I4), 2, -1, 0, S_OK, L"5.00"},
      {"I8 all 64 bits", make_i8(-9223372036854775807LL - 1), 0, -1, 0, S_OK, L"-9223372036854775808"},
      {"UI8", typed(VT_UI8, -1), 0, -1, 0, S_OK, L"18446744073709551615"},
      {"I1", typed(VT_I1, 0xFF), 1, -1, 0, S_OK, L"-1.0"},
      {"UI4", typed(VT_UI4, 0xFFFFFFFFLL), 0, -1, 0, S_OK, L"4294967295"},
      {"R4", r4(0.1f), 3, -1, 0, S_OK, L"0.100"},
      {"currency", typed(VT_CY, -12345678), 2, -1, 0, S_OK, L"-1234.57"},
      {"currency minimum", typed(VT_CY, -9223372036854775807LL - 1), 4, -1, 0, S_OK, L"-922337203685477.5808"},
      {"decimal", decimal(12345, 3, DECIMAL_NEG), 2, -1, 0, S_OK, L"-12.35"},
      {"decimal below one", decimal(5, 3, 0), 3, -1, 0, S_OK, L"0.005"},
      {"decimal 96-bit", decimal(~0ULL, 0, 0, 0xFFFFFFFFu), 0, -1, 0, S_OK, L"79228162514264337593543950335"},
      {"decimal scale", decimal(1, 29, 0), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"decimal sign", decimal(1, 0, 1), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"infinite", make_r8(inf), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"null", typed(VT_NULL, 0), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"date", make_r8(1.0, VT_DATE), 2, -1, 0, DISP_E_TYPEMISMATCH, nullptr},
      {"decimals 10", make_r8(1.0), 10, -1, 0, E_INVALIDARG, nullptr},
  };
  for (const FormatCase& c : cases) {
    VARIANT value = c.value;
    BSTR out = reinterpret_cast<BSTR>(0x1);
    HRESULT hr = VarFormatNumber(&value, c.decimals, c.leading, c.parens, -1, 0, &out);
    EXPECT_EQ(hr, c.hr) << c.what;
    if (c.text) {
      EXPECT_EQ(std::wstring(out, SysStringLen(out)), c.text) << c.what;
    } else if (c.hr != E_INVALIDARG) {
      EXPECT_EQ(out, nullptr) << c.what;  // the output stays null on failure
    }
    // The same through a reference.
    VARIANT ref = make_ref(&value);
    BSTR via_ref = nullptr;
    EXPECT_EQ(VarFormatNumber(&ref, c.decimals, c.leading, c.parens, -1, 0, &via_ref), c.hr) << c.what;
    if (c.text) {
      EXPECT_EQ(std::wstring(via_ref, SysStringLen(via_ref)), c.text) << c.what;
    }
    if (c.hr == S_OK) SysFreeString(out);
    SysFreeString(via_ref);
    if (value.vt != VT_DECIMAL) VariantClear(&value);
  }
}

TEST(FormatNumber, LongTextsAreRefused) {
  std::wstring digits(512, L'1');
  VARIANT fits = make_bstr(digits.c_str());
  digits += L'1';
  VARIANT too_long = make_bstr(digits.c_str());
  BSTR out = nullptr;
  ASSERT_EQ(VarFormatNumber(&fits, 0, -1, 0, -1, 0, &out), S_OK);
  EXPECT_EQ(SysStringLen(out), 512u);
  SysFreeString(out);
  out = nullptr;
  EXPECT_EQ(VarFormatNumber(&too_long, 0, -1, 0, -1, 0, &out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out, nullptr);
  VariantClear(&fits);
  VariantClear(&too_long);

  // The longest text that rounds up carries out of its first digit.
  VARIANT nines = make_bstr((std::wstring(510, L'9') + L".9").c_str());
  ASSERT_EQ(VarFormatNumber(&nines, 0, -1, -1, -1, 0, &out), S_OK);
  EXPECT_EQ(std::wstring(out, SysStringLen(out)), L"1" + std::wstring(510, L'0'));
  SysFreeString(out);
  VariantClear(&nines);
}

TEST(FormatNumber, ObjectsAreReadThroughTheirDefaultValue) {
  ValueDispatch obj;
  obj.value = make_bstr(L"2.345");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = &obj;
  BSTR out = nullptr;
  ASSERT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"2.35");
  SysFreeString(out);
  EXPECT_EQ(obj.refs, 1u);

  obj.invoke_result = DISP_E_MEMBERNOTFOUND;  // passed through
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, &out), DISP_E_MEMBERNOTFOUND);
  v.pdispVal = nullptr;
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, &out), E_INVALIDARG);

  VARIANT null_ref;
  VariantInit(&null_ref);
  null_ref.vt = VT_BYREF | VT_VARIANT;
  EXPECT_EQ(VarFormatNumber(&null_ref, 2, -1, 0, -1, 0, &out), E_INVALIDARG);
  EXPECT_EQ(VarFormatNumber(nullptr, 2, -1, 0, -1, 0, &out), E_INVALIDARG);
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, nullptr), E_INVALIDARG);
}

}  // namespace
