// Arithmetic, concatenation, logic and rounding over VARIANT operands:
// tables of operands, expected HRESULT, result type, value and printed report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kel.h"
#include "stdout_capture.h"
#include "test_objects.h"

using namespace kel_test;

namespace {

// A value in a table row: its type and whichever field that type uses.
struct Val {
  VARTYPE vt;
  long long i = 0;
  double d = 0;
  const wchar_t* s = nullptr;
};
Val I8(long long v) { return {VT_I8, v}; }
Val I4(long long v) { return {VT_I4, v}; }
Val I2(long long v) { return {VT_I2, v}; }
Val UI1(long long v) { return {VT_UI1, v}; }
Val R8(double v) { return {VT_R8, 0, v}; }
Val R4(float v) { return {VT_R4, 0, v}; }
Val S(const wchar_t* v) { return {VT_BSTR, 0, 0, v}; }
Val B(bool v) { return {VT_BOOL, v ? -1 : 0}; }
Val Empty() { return {VT_EMPTY}; }
Val Null() { return {VT_NULL}; }
Val Cy(long long v) { return {VT_CY, v}; }
Val Date(double v) { return {VT_DATE, 0, v}; }
// The result of a failed operation: the result VARIANT is left as it was.
Val Untouched() { return {VT_ERROR, 0x1234}; }

VARIANT make(const Val& v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = v.vt;
  switch (v.vt) {
    case VT_BSTR:
      out.bstrVal = SysAllocString(v.s);
      break;
    case VT_R8:
    case VT_DATE:
      out.dblVal = v.d;
      break;
    case VT_R4:
      out.fltVal = static_cast<float>(v.d);
      break;
    case VT_BOOL:
      out.boolVal = static_cast<VARIANT_BOOL>(v.i);
      break;
    case VT_ERROR:
      out.scode = static_cast<SCODE>(v.i);
      break;
    case VT_UI1:
    case VT_I2:
      // Only the type's own bytes carry the value; the rest must not be read.
      out.llVal = 0x5A5A5A5A5A5A5A5ALL;
      if (v.vt == VT_UI1)
        out.bVal = static_cast<BYTE>(v.i);
      else
        out.iVal = static_cast<SHORT>(v.i);
      break;
    default:
      out.llVal = v.i;
      break;
  }
  return out;
}

void expect_value(const VARIANT& got, const Val& want) {
  ASSERT_EQ(got.vt, want.vt);
  switch (want.vt) {
    case VT_BSTR:
      EXPECT_EQ(std::wstring(got.bstrVal, SysStringLen(got.bstrVal)), want.s);
      break;
    case VT_R8:
      if (std::isnan(want.d)) {
        EXPECT_TRUE(std::isnan(got.dblVal));
      } else {
        EXPECT_EQ(got.dblVal, want.d);
        EXPECT_EQ(std::signbit(got.dblVal), std::signbit(want.d));
      }
      break;
    case VT_R4:
      EXPECT_EQ(got.fltVal, static_cast<float>(want.d));
      break;
    case VT_DATE:
      EXPECT_EQ(got.date, want.d);
      break;
    case VT_BOOL:
      EXPECT_EQ(got.boolVal, want.i);
      break;
    case VT_ERROR:
      EXPECT_EQ(got.scode, want.i);
      break;
    case VT_UI1:
      EXPECT_EQ(got.bVal, want.i);
      break;
    case VT_I2:
      EXPECT_EQ(got.iVal, want.i);
      break;
    case VT_EMPTY:
    case VT_NULL:
      break;
    default:
      EXPECT_EQ(got.llVal, want.i);
      break;
  }
}

using Binary = HRESULT (*)(VARIANT*, VARIANT*, VARIANT*);

struct BinaryCase {
  const char* op_name;
  Binary op;
  Val left, right;
  HRESULT hr;
  Val result;
  const char* printed = "";
};

constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr HRESULT kOverflow = static_cast<HRESULT>(0x800A0006u);

#define OP(f) #f, f

const BinaryCase kBinaryCases[] = {
    // Addition: texts become doubles, integers of every width meet as VT_I8;
    // a sum beyond 64 bits is the double sum, never a wrapped one.
    {OP(VarAdd), I8(2), I8(3), S_OK, I8(5)},
    {OP(VarAdd), I4(2), I4(3), S_OK, I8(5)},
    {OP(VarAdd), UI1(200), I2(-5), S_OK, I8(195)},
    {OP(VarAdd), I4(1LL << 40), I8(1), S_OK, I8((1LL << 40) + 1)},
    {OP(VarAdd), I4(2), R8(0.5), S_OK, R8(2.5)},
    {OP(VarAdd), S(L"1.5"), I8(1), S_OK, R8(2.5)},
    {OP(VarAdd), I8(1), S(L"1.5"), S_OK, R8(2.5)},
    {OP(VarAdd), S(L"ab"), S(L"cd"), S_OK, S(L"abcd")},
    // Empty beside anything in a sum is the other operand, unchanged: a text
    // stays text (an unset accumulator), a Boolean stays Boolean, a narrow
    // integer keeps its width. What is no single value is refused.
    {OP(VarAdd), Empty(), I8(7), S_OK, I8(7)},
    {OP(VarAdd), Empty(), I4(7), S_OK, I4(7)},
    {OP(VarAdd), I2(-3), Empty(), S_OK, I2(-3)},
    {OP(VarAdd), Empty(), UI1(200), S_OK, UI1(200)},
    {OP(VarAdd), Empty(), R4(0.5f), S_OK, R4(0.5f)},
    {OP(VarAdd), Empty(), Empty(), S_OK, I8(0)},
    {OP(VarAdd), Empty(), S(L"abc"), S_OK, S(L"abc")},
    {OP(VarAdd), S(L"007"), Empty(), S_OK, S(L"007")},
    {OP(VarAdd), Empty(), S(L""), S_OK, S(L"")},
    {OP(VarAdd), Empty(), B(true), S_OK, B(true)},
    {OP(VarAdd), B(false), Empty(), S_OK, B(false)},
    {OP(VarAdd), Empty(), Date(45366.25), S_OK, Date(45366.25)},
    {OP(VarAdd), R8(-0.0), Empty(), S_OK, R8(0.0)},
    {OP(VarAdd), Empty(), {VT_ERROR, 4}, DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), Empty(), Null(), E_INVALIDARG, Untouched(),
     "###VariantChangeType: Implement here 'kel.cpp' line 1445. (vt:1->20)\n"},
    // Booleans beside numbers and Booleans are -1 and 0.
    {OP(VarAdd), I8(1), B(true), S_OK, I8(0)},
    {OP(VarAdd), B(true), B(true), S_OK, I8(-2)},
    {OP(VarAdd), B(true), I2(5), S_OK, I8(4)},
    {OP(VarAdd), B(true), S(L"2"), S_OK, R8(1.0)},
    {OP(VarAdd), B(true), S(L"abc"), DISP_E_TYPEMISMATCH, Untouched()},
    // A floating operand on either side makes the sum a double.
    {OP(VarAdd), R8(1.5), I8(1), S_OK, R8(2.5)},
    {OP(VarAdd), R8(19.99), I8(5), S_OK, R8(19.99 + 5.0)},
    {OP(VarAdd), R8(0.5), I2(2), S_OK, R8(2.5)},
    {OP(VarAdd), R4(0.5f), I8(2), S_OK, R8(2.5)},
    {OP(VarAdd), I4(2), R4(0.25f), S_OK, R8(2.25)},
    {OP(VarAdd), R8(1.5), B(true), S_OK, R8(0.5)},
    {OP(VarAdd), B(true), R8(1.5), S_OK, R8(0.5)},
    {OP(VarAdd), R8(1.5), Empty(), S_OK, R8(1.5)},
    {OP(VarAdd), R8(1.5), S(L"2"), S_OK, R8(3.5)},
    {OP(VarAdd), S(L"1.5"), S(L"2"), S_OK, S(L"1.52")},
    {OP(VarAdd), S(L"2"), I8(3), S_OK, I8(5)},  // a whole-number text keeps the integer rules
    {OP(VarAdd), S(L"-0.25"), I4(1), S_OK, R8(0.75)},
    {OP(VarAdd), Date(2.0), R8(0.5), DISP_E_TYPEMISMATCH, Untouched()},  // dates stay outside
    {OP(VarAdd), I8(1), Date(2.0), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), I8(1), R8(1.5), S_OK, R8(2.5)},
    {OP(VarAdd), I8(kMax), I8(1), S_OK, R8(9223372036854775808.0)},
    {OP(VarAdd), I8(kMin), I8(-1), S_OK, R8(-9223372036854775808.0)},
    {OP(VarAdd), I8(kMax - 1), I8(1), S_OK, I8(kMax)},
    {OP(VarAdd), I4(kMax), I2(1), S_OK, R8(9223372036854775808.0)},
    // A whole-number text adds as the integer it writes, exactly; beyond 64
    // bits it is the double it reads as.
    {OP(VarAdd), S(L"9007199254740993"), I8(0), S_OK, I8(9007199254740993LL)},
    {OP(VarAdd), S(L"9223372036854775807"), I8(0), S_OK, I8(kMax)},
    {OP(VarAdd), S(L"9223372036854775807"), I8(1), S_OK, R8(9223372036854775808.0)},
    {OP(VarAdd), S(L"9223372036854775808"), I8(0), S_OK, R8(9223372036854775808.0)},
    {OP(VarAdd), S(L"99999999999999999999"), I8(0), S_OK, R8(1e20)},
    {OP(VarAdd), S(L"-99999999999999999999"), B(true), S_OK, R8(-1e20)},
    {OP(VarAdd), I8(0), S(L"99999999999999999999"), S_OK, R8(1e20)},
    {OP(VarAdd), S(L"1e3"), I8(1), S_OK, I8(1001)},
    // Finite operands whose double result is infinite or NaN overflow, and
    // nothing is stored; an infinite operand passes through.
    {OP(VarAdd), R8(1e308), R8(1e308), DISP_E_OVERFLOW, Untouched()},
    {OP(VarAdd), R8(1e308), S(L"1e308"), DISP_E_OVERFLOW, Untouched()},
    {OP(VarSub), R8(-1e308), R8(1e308), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMul), R8(1e308), I8(10), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMul), I4(10), R8(-1e308), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMul), R8(kInf), I8(2), S_OK, R8(kInf)},
    {OP(VarDiv), R8(1e308), R8(1e-10), DISP_E_OVERFLOW, Untouched()},
    {OP(VarDiv), I8(0), I8(0), DISP_E_OVERFLOW, Untouched()},
    {OP(VarDiv), R8(0.0), R8(-0.0), DISP_E_OVERFLOW, Untouched()},
    {OP(VarDiv), Empty(), Empty(), DISP_E_OVERFLOW, Untouched()},
    // Number texts may have blanks around them; "nan", "inf" and C hexadecimal are no numbers.
    {OP(VarAdd), S(L" 12 "), I8(1), S_OK, I8(13)},
    {OP(VarAdd), S(L"\t1.5\r\n"), I8(1), S_OK, R8(2.5)},
    {OP(VarAdd), S(L"nan"), I8(1), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), I8(1), S(L"inf"), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), S(L"0x10"), I8(1), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), S(L"1e999"), I8(1), DISP_E_OVERFLOW, Untouched()},
    // "&H" and "&O" texts are whole numbers; more than 16 hex digits do not fit.
    {OP(VarAdd), S(L"&H10"), I8(0), S_OK, I8(16)},
    {OP(VarAdd), S(L" &o17 "), R8(0.5), S_OK, R8(15.5)},
    {OP(VarMul), S(L"&H10"), I8(2), S_OK, R8(32.0)},
    {OP(VarAdd), S(L"&HFFFFFFFFFFFFFFFFF"), I8(1), DISP_E_OVERFLOW, Untouched()},
    {OP(VarAdd), S(L"&HG1"), I8(1), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMod), S(L"&H11"), I8(4), S_OK, I8(1)},
    {OP(VarAdd), S(L"x"), I8(1), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarAdd), Null(), I8(1), E_INVALIDARG, Untouched(),
     "###VariantChangeType: Implement here 'kel.cpp' line 1445. (vt:1->20)\n"},
    // Subtraction: integers of every width, Booleans and Empty as VT_I8.
    {OP(VarSub), I4(2147483647), I4(-1), S_OK, I8(2147483648LL)},
    {OP(VarSub), I4(5), I8(7), S_OK, I8(-2)},
    {OP(VarSub), I4((1LL << 32) + 5), I8(1), S_OK, I8((1LL << 32) + 4)},
    {OP(VarSub), I2(-3), UI1(4), S_OK, I8(-7)},
    {OP(VarSub), I8(kMin), I8(1), S_OK, R8(-9223372036854775808.0)},
    {OP(VarSub), I8(0), I8(kMin), S_OK, R8(9223372036854775808.0)},
    {OP(VarSub), I8(-1), I8(kMax), S_OK, I8(kMin)},
    {OP(VarSub), S(L"3"), I8(1), S_OK, R8(2.0)},
    {OP(VarSub), B(true), R8(0.5), S_OK, R8(-1.5)},
    {OP(VarSub), B(true), I8(1), S_OK, I8(-2)},
    {OP(VarSub), I8(5), B(true), S_OK, I8(6)},
    {OP(VarSub), B(false), B(true), S_OK, I8(1)},
    {OP(VarSub), S(L"x"), I8(1), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarSub), Date(2.0), Date(1.0), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarSub), Empty(), I8(1), S_OK, I8(-1)},
    {OP(VarSub), I8(3), Empty(), S_OK, I8(3)},
    {OP(VarSub), Empty(), R8(0.5), S_OK, R8(-0.5)},
    {OP(VarSub), R8(19.99), I8(5), S_OK, R8(19.99 - 5.0)},
    {OP(VarSub), I8(5), S(L"1.5"), S_OK, R8(3.5)},
    {OP(VarSub), R4(1.5f), UI1(1), S_OK, R8(0.5)},
    // Multiplication: booleans and narrower integers become VT_I8.
    {OP(VarMul), B(true), I8(5), S_OK, I8(-5)},
    {OP(VarMul), R8(2.5), B(true), S_OK, R8(-2.5)},
    {OP(VarMul), S(L"2"), I8(3), S_OK, R8(6.0)},
    {OP(VarMul), I8(1LL << 62), I8(4), S_OK, R8(18446744073709551616.0)},
    {OP(VarMul), I8(kMax), I8(2), S_OK, R8(18446744073709551616.0)},
    {OP(VarMul), I8(kMax), I8(kMax), S_OK, R8(9223372036854775807.0 * 9223372036854775807.0)},
    {OP(VarMul), I8(kMin), I8(-1), S_OK, R8(9223372036854775808.0)},
    {OP(VarMul), I8(1LL << 62), I8(-2), S_OK, I8(kMin)},
    // A floating result of -0 is 0.
    {OP(VarMul), I8(0), R8(-1.5), S_OK, R8(0.0)},
    {OP(VarMul), R8(-0.0), R8(1.0), S_OK, R8(0.0)},
    {OP(VarMul), Empty(), I8(7), S_OK, I8(0)},
    {OP(VarMul), Empty(), Empty(), S_OK, I8(0)},
    {OP(VarMul), R8(0.5), I8(3), S_OK, R8(1.5)},
    {OP(VarMul), S(L"1.5"), I8(2), S_OK, R8(3.0)},
    {OP(VarMul), R8(2.5), Null(), E_INVALIDARG, Untouched(),
     "###VariantChangeType: Implement here 'kel.cpp' line 1405. (vt:1->5)\n"},
    {OP(VarMul), I8(2), I4(3), S_OK, I8(6)},
    {OP(VarMul), I2(300), I2(300), S_OK, I8(90000)},
    {OP(VarMul), B(true), I4(5), S_OK, I8(-5)},
    {OP(VarMul), B(true), B(true), S_OK, I8(1)},
    {OP(VarMul), S(L"abc"), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMul), I8(-1), Date(2.0), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMul), I8(2), {VT_ARRAY | VT_VARIANT, 0}, DISP_E_TYPEMISMATCH, Untouched()},
    // Division always gives a double; zero of either sign is refused.
    {OP(VarDiv), I8(7), I8(2), S_OK, R8(3.5)},
    {OP(VarDiv), I8(0), I8(-5), S_OK, R8(0.0)},
    {OP(VarDiv), I8(1), R8(4.0), S_OK, R8(0.25)},
    {OP(VarDiv), R8(1.0), R8(-0.0), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarDiv), I8(1), I8(0), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarDiv), R8(1.0), R8(kNaN), S_OK, R8(kNaN)},
    {OP(VarDiv), S(L"9"), S(L"3"), S_OK, R8(3.0)},
    {OP(VarDiv), Empty(), I8(1), S_OK, R8(0.0)},
    {OP(VarDiv), I8(1), Empty(), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarDiv), I4(7), I2(2), S_OK, R8(3.5)},
    {OP(VarDiv), I4(1), UI1(0), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarDiv), B(true), I8(2), S_OK, R8(-0.5)},
    {OP(VarDiv), I8(3), B(false), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarDiv), S(L"x"), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarDiv), Date(2.0), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    // Remainder of integers only; its sign is the dividend's.
    {OP(VarMod), I8(-7), I8(2), S_OK, I8(-1)},
    {OP(VarMod), S(L"7"), I8(4), S_OK, I8(3)},
    {OP(VarMod), I8(kMin), I8(-1), S_OK, I8(0)},
    {OP(VarMod), I8(7), I8(0), DISP_E_DIVBYZERO, Untouched()},
    // Doubles, and texts that are not whole numbers, are rounded half to even first.
    {OP(VarMod), R8(7.0), R8(2.0), S_OK, I8(1)},
    {OP(VarMod), R8(10.4), I8(3), S_OK, I8(1)},
    {OP(VarMod), R8(2.5), I8(3), S_OK, I8(2)},
    {OP(VarMod), R8(3.5), I8(3), S_OK, I8(1)},
    {OP(VarMod), I8(7), R4(2.5f), S_OK, I8(1)},
    {OP(VarMod), S(L"7.5"), I8(2), S_OK, I8(0)},
    {OP(VarMod), I8(7), R8(0.4), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarMod), R8(1e300), I8(2), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMod), I8(7), R8(-1e19), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMod), S(L"99999999999999999999"), I8(7), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMod), S(L"1e999"), I8(7), DISP_E_OVERFLOW, Untouched()},
    {OP(VarMod), S(L" 7 "), I8(4), S_OK, I8(3)},
    {OP(VarMod), S(L"nan"), I8(4), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMod), I8(kMax), I8(kMin), S_OK, I8(kMax)},
    {OP(VarMod), S(L"x"), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMod), I8(7), B(true), S_OK, I8(0)},
    {OP(VarMod), B(true), I8(2), S_OK, I8(-1)},
    {OP(VarMod), Date(7.0), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarMod), Null(), I8(2), E_INVALIDARG, Untouched()},
    {OP(VarMod), Empty(), I8(3), S_OK, I8(0)},
    {OP(VarMod), I8(3), Empty(), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarMod), I4(17), I2(5), S_OK, I8(2)},
    // Powers are worked in doubles; two integers give a whole number while a
    // double holds it exactly and the exponent is not negative. The
    // overflowed double is stored and reported.
    {OP(VarPow), R8(10.0), I8(400), kOverflow, R8(kInf)},
    {OP(VarPow), I8(2), I8(-1), S_OK, R8(0.5)},
    {OP(VarPow), I8(10), I8(-2), S_OK, R8(0.01)},
    {OP(VarPow), I8(2), I8(10), S_OK, I8(1024)},
    {OP(VarPow), I8(-2), I8(3), S_OK, I8(-8)},
    {OP(VarPow), I8(2), I8(53), S_OK, I8(1LL << 53)},
    {OP(VarPow), I8(2), I8(54), S_OK, R8(18014398509481984.0)},
    {OP(VarPow), I8(10), I8(21), S_OK, R8(1e21)},
    {OP(VarPow), I8(2), I8(64), S_OK, R8(18446744073709551616.0)},
    {OP(VarPow), I8(10), I8(400), kOverflow, R8(kInf)},
    {OP(VarPow), R8(1.5), I8(2000), kOverflow, R8(kInf)},
    {OP(VarPow), I8(0), I8(-1), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarPow), R8(0.0), R8(-0.5), DISP_E_DIVBYZERO, Untouched()},
    {OP(VarPow), I8(0), I8(0), S_OK, I8(1)},
    {OP(VarPow), I8(4), R8(0.5), S_OK, R8(2.0)},
    {OP(VarPow), S(L"2"), I8(3), S_OK, R8(8.0)},
    {OP(VarPow), I4(2), I8(3), S_OK, I8(8)},
    {OP(VarPow), I2(2), R8(0.5), S_OK, R8(std::sqrt(2.0))},
    {OP(VarPow), Empty(), I8(2), S_OK, I8(0)},
    {OP(VarPow), B(true), I8(3), S_OK, I8(-1)},
    {OP(VarPow), I8(2), B(true), S_OK, R8(0.5)},
    {OP(VarPow), S(L"x"), I8(2), DISP_E_TYPEMISMATCH, Untouched()},
    {OP(VarPow), I8(2), Date(2.0), DISP_E_TYPEMISMATCH, Untouched()},
    // Concatenation: booleans as words unless the other side is Null.
    {OP(VarCat), B(true), S(L"x"), S_OK, S(L"Truex")},
    {OP(VarCat), S(L"x"), B(false), S_OK, S(L"xFalse")},
    {OP(VarCat), Null(), B(true), S_OK, S(L"True")},
    {OP(VarCat), Null(), Null(), S_OK, Null()},
    {OP(VarCat), I8(12), R8(0.5), S_OK, S(L"120.5")},
    {OP(VarCat), S(L"n="), R8(1e20), S_OK, S(L"n=1E+20")},
    {OP(VarCat), R8(-0.0), S(L"|"), S_OK, S(L"-0|")},
    {OP(VarCat), S(L"third "), R8(1.0 / 3), S_OK, S(L"third 0.333333333333333")},
    {OP(VarCat), I8(-9223372036854775807LL - 1), S(L""), S_OK, S(L"-9223372036854775808")},
    {OP(VarCat), I2(-7), UI1(255), S_OK, S(L"-7255")},
    {OP(VarCat), S(L"#"), I4(-2147483648LL), S_OK, S(L"#-2147483648")},
    {OP(VarCat), Empty(), Empty(), S_OK, S(L"")},
    {OP(VarCat), I8(1), Cy(5), E_INVALIDARG, Untouched(),
     "###VariantChangeType: Implement here 'kel.cpp' line 1315. (vt:6->8)\n"
     "###VarCat: Implement here 'kel.cpp' line 1179. (vt:8->0)\n"},
    // Logic: booleans only, bit by bit.
    {OP(VarAnd), B(true), B(false), S_OK, B(false)},
    {OP(VarOr), B(true), B(false), S_OK, B(true)},
    {OP(VarXor), B(true), B(true), S_OK, B(false)},
    {OP(VarAnd), B(true), I8(1), E_INVALIDARG, Untouched(),
     "###VarAnd: Implement here 'kel.cpp' line 633. (vt:11->20)\n"},
    {OP(VarOr), I8(1), B(true), E_INVALIDARG, Untouched(),
     "###VarOr: Implement here 'kel.cpp' line 649. (vt:20->11)\n"},
    // An unset value is False beside a Boolean; beside a number it stays refused.
    {OP(VarAnd), Empty(), B(true), S_OK, B(false)},
    {OP(VarOr), Empty(), B(true), S_OK, B(true)},
    {OP(VarOr), B(false), Empty(), S_OK, B(false)},
    {OP(VarXor), B(true), Empty(), S_OK, B(true)},
    {OP(VarXor), Empty(), Empty(), S_OK, B(false)},
    {OP(VarAnd), Empty(), I8(1), E_INVALIDARG, Untouched(),
     "###VarAnd: Implement here 'kel.cpp' line 633. (vt:0->20)\n"},
    {OP(VarOr), Null(), Empty(), E_INVALIDARG, Untouched(),
     "###VarOr: Implement here 'kel.cpp' line 649. (vt:1->0)\n"},
};

std::string describe(const BinaryCase& c) {
  return std::string(c.op_name) + " vt " + std::to_string(c.left.vt) + " , vt " + std::to_string(c.right.vt);
}

TEST(VariantArithmetic, BinaryTable) {
  for (const BinaryCase& c : kBinaryCases) {
    SCOPED_TRACE(describe(c));
    VARIANT left = make(c.left), right = make(c.right), result = make(Untouched());
    HRESULT hr = S_OK;
    std::string printed = stdout_of([&] { hr = c.op(&left, &right, &result); });
    EXPECT_EQ(hr, c.hr);
    expect_value(result, c.result);
    EXPECT_EQ(printed, c.printed);
    // The operands are read, never changed.
    expect_value(left, c.left);
    expect_value(right, c.right);
    VariantClear(&left);
    VariantClear(&right);
    VariantClear(&result);
  }
}

TEST(VariantArithmetic, ReferencesAreFollowedOnce) {
  for (const BinaryCase& c : kBinaryCases) {
    if (c.hr != S_OK) continue;
    SCOPED_TRACE(describe(c));
    VARIANT left = make(c.left), right = make(c.right), result;
    VariantInit(&result);
    VARIANT left_ref = make_ref(&left), right_ref = make_ref(&right);
    EXPECT_EQ(c.op(&left_ref, &right_ref, &result), S_OK);
    expect_value(result, c.result);
    VariantClear(&left);
    VariantClear(&right);
    VariantClear(&result);
  }
  // Only once: a reference to a reference is not a number.
  VARIANT two = make_i8(2), ref = make_ref(&two), ref_ref = make_ref(&ref), result;
  VariantInit(&result);
  EXPECT_EQ(VarMul(&ref_ref, &two, &result), E_INVALIDARG);
}

TEST(VariantArithmetic, ResultMayBeAnOperand) {
  // The engine accumulates into the left operand; the text it replaces must
  // not leak (the sanitized build reports it) nor be read after it is freed.
  VARIANT acc = make_bstr(L"1.5"), one = make_i8(1);
  ASSERT_EQ(VarAdd(&one, &acc, &acc), S_OK);
  expect_value(acc, R8(2.5));
  VARIANT text = make_bstr(L"ab");
  VARIANT more = make_bstr(L"cd");
  ASSERT_EQ(VarCat(&text, &more, &text), S_OK);
  expect_value(text, S(L"abcd"));
  ASSERT_EQ(VarAdd(&text, &text, &text), S_OK);
  expect_value(text, S(L"abcdabcd"));
  // Empty beside a text, written over either operand: the text is kept once.
  VARIANT unset;
  VariantInit(&unset);
  ASSERT_EQ(VarAdd(&text, &unset, &text), S_OK);
  expect_value(text, S(L"abcdabcd"));
  ASSERT_EQ(VarAdd(&unset, &more, &unset), S_OK);
  expect_value(unset, S(L"cd"));
  VariantClear(&unset);
  VariantClear(&text);
  VariantClear(&more);
}

struct UnaryCase {
  const char* op_name;
  HRESULT (*op)(VARIANT*, VARIANT*);
  Val operand;
  HRESULT hr;
  Val result;
  const char* printed = "";
};

HRESULT round2(VARIANT* v, VARIANT* r) { return VarRound(v, 2, r); }
HRESULT round0(VARIANT* v, VARIANT* r) { return VarRound(v, 0, r); }
HRESULT round400(VARIANT* v, VARIANT* r) { return VarRound(v, 400, r); }

TEST(VariantArithmetic, UnaryTable) {
  const UnaryCase cases[] = {
      {OP(VarAbs), I8(-5), S_OK, I8(5)},
      {OP(VarAbs), I8(kMin), S_OK, R8(9223372036854775808.0)},  // its magnitude needs 64 bits and a sign
      {OP(VarAbs), I8(-kMax), S_OK, I8(kMax)},
      {OP(VarAbs), B(true), S_OK, I8(1)},
      {OP(VarAbs), R8(-2.5), S_OK, R8(2.5)},
      {OP(VarAbs), R8(-0.0), S_OK, R8(-0.0)},
      {OP(VarAbs), I4(-5), S_OK, I8(5)},
      {OP(VarAbs), I2(-7), S_OK, I8(7)},
      {OP(VarAbs), Cy(-5), E_INVALIDARG, Untouched(), "###VarAbs: Implement here 'kel.cpp' line 838. (vt:6)\n"},
      {OP(VarInt), R8(-0.5), S_OK, R8(-1.0)},
      {OP(VarInt), R8(-2.0), S_OK, R8(-2.0)},
      {OP(VarInt), B(true), S_OK, B(true)},
      {OP(VarInt), I8(9), S_OK, I8(9)},
      {OP(VarInt), S(L"1"), E_INVALIDARG, Untouched(), "###VarInt: Implement here 'kel.cpp' line 800. (vt:8)\n"},
      {OP(VarFix), R8(-0.5), S_OK, I8(0)},
      {OP(VarFix), R8(-2.7), S_OK, I8(-2)},
      // A whole part beyond 64 bits stays a double; NaN and the infinities have none.
      {OP(VarFix), R8(1e300), S_OK, R8(1e300)},
      {OP(VarFix), R8(-1e19), S_OK, R8(-1e19)},
      {OP(VarFix), R8(-9223372036854775808.0), S_OK, I8(kMin)},
      {OP(VarFix), R8(kNaN), DISP_E_OVERFLOW, Untouched()},
      {OP(VarFix), R8(-kInf), DISP_E_OVERFLOW, Untouched()},
      {OP(VarFix), UI1(200), S_OK, I8(200)},
      {OP(VarFix), B(true), E_INVALIDARG, Untouched(), "###VarFix: Implement here 'kel.cpp' line 817. (vt:11)\n"},
      {OP(VarNot), B(true), S_OK, B(false)},
      {OP(VarNot), {VT_BOOL, 1}, S_OK, {VT_BOOL, -2}},
      {OP(VarNot), I8(0), E_INVALIDARG, Untouched(), "###VarNot: Implement here 'kel.cpp' line 617. (vt:20)\n"},
      // Not of an unset value is the whole number -1.
      {OP(VarNot), Empty(), S_OK, I8(-1)},
      {OP(round2), R8(0.125), S_OK, R8(0.13)},
      {OP(round2), R8(-0.125), S_OK, R8(-0.12)},
      {OP(round0), R8(-1.5), S_OK, R8(-1.0)},
      {OP(round0), R8(2.5), S_OK, R8(3.0)},
      {OP(round0), R8(-2.5), S_OK, R8(-2.0)},
      {OP(round0), R8(0.49999999999999994), S_OK, R8(0.0)},
      {OP(round0), R8(1e300), S_OK, R8(1e300)},
      {OP(round400), R8(0.125), S_OK, R8(0.125)},
      {OP(round2), I8(7), S_OK, I8(7)},
      {OP(round2), I4(-7), S_OK, I8(-7)},
      {OP(round2), Date(1.5), E_INVALIDARG, Untouched(), "###VarRound: Implement here 'kel.cpp' line 778. (vt:7)\n"},
  };
  for (const UnaryCase& c : cases) {
    SCOPED_TRACE(std::string(c.op_name) + " vt " + std::to_string(c.operand.vt));
    VARIANT operand = make(c.operand), result = make(Untouched());
    HRESULT hr = S_OK;
    std::string printed = stdout_of([&] { hr = c.op(&operand, &result); });
    EXPECT_EQ(hr, c.hr);
    expect_value(result, c.result);
    EXPECT_EQ(printed, c.printed);
    VariantClear(&operand);
  }
}

TEST(VariantArithmetic, RoundingFamilyDoesNotFollowReferences) {
  VARIANT value = make_r8(-1.5), ref = make_ref(&value), result;
  VariantInit(&result);
  for (auto op : {VarAbs, VarInt, VarFix}) {
    std::string printed = stdout_of([&] { EXPECT_EQ(op(&ref, &result), E_INVALIDARG); });
    EXPECT_NE(printed.find("(vt:16396)"), std::string::npos) << printed;
  }
  std::string printed = stdout_of([&] { EXPECT_EQ(VarRound(&ref, 0, &result), E_INVALIDARG); });
  EXPECT_EQ(printed, "###VarRound: Implement here 'kel.cpp' line 778. (vt:16396)\n");
  // VarNot, like the two-operand functions, does follow one.
  VARIANT yes = make_bool(true), yes_ref = make_ref(&yes);
  ASSERT_EQ(VarNot(&yes_ref, &result), S_OK);
  expect_value(result, B(false));
}

// Not written over its own operand reads the value before the result is made.
TEST(VariantArithmetic, NotInPlace) {
  const Val cases[] = {B(true), B(false), {VT_BOOL, 1}};
  for (const Val& c : cases) {
    SCOPED_TRACE(std::to_string(c.i));
    VARIANT v = make(c);
    const VARIANT_BOOL before = v.boolVal;
    ASSERT_EQ(VarNot(&v, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, static_cast<VARIANT_BOOL>(~before));
  }
}

}  // namespace
