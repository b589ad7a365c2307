/*
 * Tests VarFormatNumber and VarFormatNumberChars. Number, text, currency, decimal and object
 * VARIANTs are formatted with options for the count of decimals, the leading digit and
 * parentheses, and each result is checked against an expected text or HRESULT. Most coverage comes
 * from comparing each number's direct result with the result for the same value passed as text,
 * which goes through the parser, over random values and over hand-picked families. Other tests
 * cover rounding on a double's 15-digit text, changes of the thread locale, the caller-buffer
 * variant and its refusals, the 512-character text limit, and objects read through their default
 * value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kel.h"
#include "test_objects.h"

using namespace kel_test;

namespace {

// decimals, leading and parens are passed as VarFormatNumber's second, third and fourth arguments.
// text is null exactly when the row expects a failure.
struct FormatCase {
  const char* what;
  VARIANT value;
  int decimals, leading, parens;
  HRESULT hr;
  const wchar_t* text;
};

// All 64 bits of llVal are written, so a narrower type sees only its own part of them. For
// example, VT_I1 with 0xFF formats as -1.0, and VT_I4 with 2^32 + 5 formats as 5.00.
VARIANT typed(VARTYPE vt, long long bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

// The DECIMAL shares the VARIANT's header, and its reserved word overlaps vt, so vt is set last or
// filling decVal would overwrite it. The value is Hi32:Lo64 divided by 10^scale. For example,
// decimal(12345, 3, DECIMAL_NEG) is -12.345.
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

// typed zeroes all 64 bits first, so only the float's own bytes are non-zero.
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
      {"I4 with only its low half set reads -1", make_i8(0xFFFFFFFFLL, VT_I4), 2, -1, 0, S_OK, L"-1.00"},
      {"I2 lowest", typed(VT_I2, -32768), 0, -1, -1, S_OK, L"(32768)"},
      {"UI2", typed(VT_UI2, 0xFFFF), 1, -1, 0, S_OK, L"65535.0"},
      {"UI1", typed(VT_UI1, 0xFF), 0, -1, 0, S_OK, L"255"},
      {"bool false", make_bool(false), 0, 0, 0, S_OK, L""},
      {"I8 zero without its leading digit", make_i8(0), 2, 0, 0, S_OK, L".00"},
  };
  // The bogus non-null out lets the failure rows show that the output is set to null. The
  // E_INVALIDARG row leaves out unchecked, which is why only S_OK results are freed below.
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
    // value is a bitwise copy of the row, so clearing it frees the row's BSTR exactly once. The
    // const table itself is never cleared.
    if (value.vt != VT_DECIMAL) VariantClear(&value);
  }
}

struct DoubleCase {
  const char* what;
  double value;
  int decimals, leading, parens;
  std::wstring text;
};

// A double is rounded on the decimal digits of its 15-digit text, not on its
// binary value: 1.005 is stored just below 1.005 and still gives 1.01.
TEST(FormatNumber, DoublesRoundOnTheirFifteenDigitText) {
  // 9007199254740993 is stored as 2^53 = 9007199254740992. Its 15-digit text is 900719925474099
  // with the final 2 cut off, which is why the row expects 9007199254740990 rather than …993.
  const DoubleCase cases[] = {
      {"1.005 stored below its text", 1.005, 2, -1, 0, L"1.01"},
      {"9.995 carries into the integer", 9.995, 2, -1, 0, L"10.00"},
      {"2.675", 2.675, 2, -1, 0, L"2.68"},
      {"4.35 at one decimal", 4.35, 1, -1, 0, L"4.4"},
      {"0.045 at two decimals", 0.045, 2, -1, 0, L"0.05"},
      {"0.1 + 0.2 has a 17-digit shortest text", 0.1 + 0.2, 2, -1, 0, L"0.30"},
      {"one third at 9 decimals", 1.0 / 3, 9, -1, 0, L"0.333333333"},
      {"two thirds at 9 decimals", 2.0 / 3, 9, -1, 0, L"0.666666667"},
      {"just below one", 0.99999999999999989, 2, -1, 0, L"1.00"},
      {"exact half at the 16th digit goes to even, up", 999999999999999.5, 0, -1, 0, L"1000000000000000"},
      {"exact half at the 16th digit goes to even, down", 999999999999998.5, 0, -1, 0, L"999999999999998"},
      {"16-digit integer halfway, even below", 1234567890123445.0, 0, -1, 0, L"1234567890123440"},
      {"16-digit integer halfway, even above", 1234567890123455.0, 0, -1, 0, L"1234567890123460"},
      {"2^53 + 1 is stored as 2^53", 9007199254740993.0, 0, -1, 0, L"9007199254740990"},
      {"1e15", 1e15, 2, -1, 0, L"1000000000000000.00"},
      {"1e16", 1e16, 0, -1, 0, L"10000000000000000"},
      {"17 digits keep 15", 123456789012345678.0, 0, -1, 0, L"123456789012346000"},
      {"largest double", 1.7976931348623157e308, 0, -1, 0, L"179769313486232" + std::wstring(294, L'0')},
      {"negative zero keeps its sign", -0.0, 2, -1, 0, L"-0.00"},
      {"negative zero in parentheses", -0.0, 0, -1, -1, L"(0)"},
      {"smallest subnormal", 5e-324, 2, -1, 0, L"0.00"},
      {"small value below its first decimal", 1e-100, 9, -1, 0, L"0.000000000"},
      {"small value in exponent form", 1.0 / 7 * 1e-4, 9, -1, 0, L"0.000014286"},
      {"negative, parentheses, no leading digit", -0.25, 1, 0, -1, L"(.3)"},
      {"rounds up to a whole one without a leading digit", 0.996, 2, 0, 0, L"1.00"},
      {"grouping asked for, none in this locale", 1234567.891, 2, -2, 0, L"1234567.89"},
  };
  for (const DoubleCase& c : cases) {
    VARIANT value = make_r8(c.value);
    BSTR out = nullptr;
    ASSERT_EQ(VarFormatNumber(&value, c.decimals, c.leading, c.parens, -1, 0, &out), S_OK) << c.what;
    EXPECT_EQ(std::wstring(out, SysStringLen(out)), c.text) << c.what;
    SysFreeString(out);
  }
}

// A number gives the digits its own text gives: every double, whole number
// and option is held against the same value passed as the C library's
// "%.15G" (or "%lld") text, which takes the parsing path.
TEST(FormatNumber, NumbersMatchTheirOwnText) {
  // The fixed seed repeats the same 100,000 values on every run. One iteration in five is an
  // integer and the rest are doubles of four kinds, each with random decimals (-1..9), leading and
  // parens options (-2..0), and group option -2.
  std::mt19937_64 rng(20261213);
  std::uniform_int_distribution<int> decimals(-1, 9), option(-2, 0);
  for (int i = 0; i < 100000; ++i) {
    VARIANT number;
    wchar_t text[64];
    char name[96];
    if (i % 5 == 4) {
      // Shifting a signed 64-bit value right by 0..63 bits yields integers of every width, both
      // positive and negative.
      long long n = static_cast<long long>(rng()) >> (rng() % 64);
      number = make_i8(n);
      std::swprintf(text, 64, L"%lld", n);
      std::snprintf(name, sizeof name, "integer %lld", n);
    } else {
      double d;
      switch (i % 5) {
        case 0: {
          uint64_t bits = rng();
          // A random bit pattern is read as a double. NaN and infinity become 0.5, since the table
          // shows that an infinite value is refused.
          std::memcpy(&d, &bits, sizeof d);
          if (!std::isfinite(d)) d = 0.5;
          break;
        }
        case 1:  // amounts in cents
          d = static_cast<double>(static_cast<long long>(rng() % 2000000001) - 1000000000) / 100;
          break;
        case 2: {  // halfway between two 15-digit numbers, and its neighbours
          // A number of up to 15 digits times 10 plus 5 makes a 16-digit value that ends in 5,
          // which is scaled by 10^-25..10^14. One time in three it is kept as is, and otherwise it
          // is moved one ulp up or down.
          double half = static_cast<double>(rng() % 1000000000000000ULL * 10 + 5) *
                        std::pow(10.0, static_cast<int>(rng() % 40) - 25);
          d = rng() % 3 == 0 ? half : std::nextafter(half, rng() % 2 ? 1e308 : -1e308);
          break;
        }
        default:  // wide exponents
          // rng() >> 11 leaves 53 random bits, the width of a double's significand, which are
          // scaled by 2^-200..2^99.
          d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 300) - 200);
          break;
      }
      if (rng() % 2) d = -d;
      number = make_r8(d);
      // The parser reads the %.15G text, while the %.17g name identifies the exact double in a
      // failure message.
      std::swprintf(text, 64, L"%.15G", d);
      std::snprintf(name, sizeof name, "double %.17g", d);
    }
    const int f = decimals(rng), leading = option(rng), parens = option(rng);
    VARIANT as_text = make_bstr(text);
    BSTR direct = nullptr, via_text = nullptr;
    ASSERT_EQ(VarFormatNumber(&number, f, leading, parens, -2, 0, &direct), S_OK) << name;
    ASSERT_EQ(VarFormatNumber(&as_text, f, leading, parens, -2, 0, &via_text), S_OK) << name;
    ASSERT_EQ(std::wstring(direct, SysStringLen(direct)), std::wstring(via_text, SysStringLen(via_text)))
        << name << " decimals " << f << " leading " << leading << " parentheses " << parens;
    SysFreeString(direct);
    SysFreeString(via_text);
    VariantClear(&as_text);
  }
}

// Plain numbers with the default options take a shorter road than their
// text; every family of values that road sees is held against the same
// value's text ("%.15G", "%lld", or an amount's four decimals), which the parser takes, at each number
// of decimals and with the leading digit asked for or left to the default.
struct ShortNumberFamily {
  const char* name;
  std::vector<VARIANT> values;
};

std::vector<ShortNumberFamily> short_number_families() {
  auto doubles = [](std::initializer_list<double> list) {
    std::vector<VARIANT> out;
    for (double d : list) out.push_back(make_r8(d));
    return out;
  };
  std::vector<ShortNumberFamily> families;
  families.push_back({"zero and negative zero", doubles({0.0, -0.0, 1e-300, -1e-300, 5e-324})});
  families.back().values.push_back(make_i8(0));
  ShortNumberFamily cents{"amounts in cents", {}};
  // This covers -300.00 to 300.00 in steps of 0.03.
  for (int k = -30000; k <= 30000; k += 3) cents.values.push_back(make_r8(k / 100.0));
  families.push_back(cents);
  ShortNumberFamily prices{"price steps i * 1.25 and i * 0.1", {}};
  for (int i = -2000; i <= 2000; ++i) {
    prices.values.push_back(make_r8(i * 1.25));
    prices.values.push_back(make_r8(i * 0.1));
  }
  families.push_back(prices);
  ShortNumberFamily halves{"halves at each decimal place", {}};
  for (int place = 0; place <= 10; ++place) {
    // (m + 0.5) / 10^place puts a half at a chosen digit. For example, place 2 with m = 3 gives
    // 0.035.
    for (int m = -120; m <= 120; ++m) halves.values.push_back(make_r8((m + 0.5) / std::pow(10.0, place)));
  }
  families.push_back(halves);
  ShortNumberFamily powers{"near powers of ten", {}};
  for (int e = -12; e <= 22; ++e) {
    const double p = std::pow(10.0, e);
    // Each power is taken with its two ulp neighbours, with itself minus a billionth of itself,
    // and times 0.9999999999999999.
    for (double d : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308), p - p / 1e9, p * 0.9999999999999999}) {
      powers.values.push_back(make_r8(d));
      powers.values.push_back(make_r8(-d));
    }
  }
  families.push_back(powers);
  families.push_back(
      {"the largest short values and the first long ones",
       doubles({99999999999999999999.0, 999999999999999e6, 1e20, 9.99999999999999e20, 1e21, 1.5e21,
                -9.99999999999999e20, 123456789012345678901.0, 999999999999999.5, 0.9999999999, 0.99999999995})});
  // Digits are written two at a time: whole parts of odd and even widths,
  // each side of a change of width, and carries that add a digit.
  ShortNumberFamily widths{"whole parts of every width", {}};
  for (int w = 0; w <= 18; ++w) {
    // 10^w fits in long long for w up to 18, and p * 5 - 1 peaks at 4999999999999999999, still
    // below the int64 maximum.
    const long long p = static_cast<long long>(std::pow(10.0, w));
    for (long long n : {p - 1, p, p + 1, p * 5 - 1}) {
      widths.values.push_back(make_i8(n));
      widths.values.push_back(make_i8(-n));
    }
    const double q = std::pow(10.0, w);
    // q - 0.005 puts a half at the third decimal just below each power, and q - 0.5 does the same
    // at the units digit.
    for (double d : {q - 0.01, q - 0.005, q + 0.01, q - 0.5, q + 0.05}) {
      widths.values.push_back(make_r8(d));
      widths.values.push_back(make_r8(-d));
    }
  }
  families.push_back(widths);
  ShortNumberFamily integers{"integers of each width", {}};
  for (long long n :
       {0LL, 1LL, -1LL, 9LL, 10LL, 99LL, 32767LL, -32768LL, 2147483647LL, -2147483647LL - 1, 999999999999999999LL,
        1000000000000000000LL, 9223372036854775807LL, -9223372036854775807LL - 1}) {
    integers.values.push_back(make_i8(n));
    // The int32_t cast keeps only the low 32 bits, which typed then sign-extends into llVal. An
    // int16_t cast does the same for VT_I2.
    integers.values.push_back(typed(VT_I4, static_cast<int32_t>(n)));
    integers.values.push_back(typed(VT_I2, static_cast<int16_t>(n)));
  }
  // A VT_I4 is its low 32 bits here, whatever the rest holds.
  integers.values.push_back(typed(VT_I4, 0x500000007LL));
  families.push_back(integers);
  // Amounts in ten-thousandths: halves at each place, both ends of the range.
  ShortNumberFamily currency{"currency amounts", {}};
  for (long long units : {0LL,
                          1LL,
                          4LL,
                          5LL,
                          49LL,
                          50LL,
                          499LL,
                          500LL,
                          4999LL,
                          5000LL,
                          5001LL,
                          9999LL,
                          10000LL,
                          12345678LL,
                          99995000LL,
                          99994999LL,
                          922337203685477LL,
                          9223372036854775807LL,
                          -9223372036854775807LL - 1,
                          9223372036854770000LL}) {
    currency.values.push_back(typed(VT_CY, units));
    // Negated in unsigned arithmetic: the lowest amount stays itself.
    currency.values.push_back(typed(VT_CY, static_cast<long long>(0ULL - static_cast<unsigned long long>(units))));
  }
  // A separate fixed seed, with the same shift as in NumbersMatchTheirOwnText, adds 2000 currency
  // amounts of every width and sign.
  std::mt19937_64 cents_rng(20261215);
  for (int i = 0; i < 2000; ++i) {
    const long long units = static_cast<long long>(cents_rng()) >> (cents_rng() % 64);
    currency.values.push_back(typed(VT_CY, units));
  }
  families.push_back(currency);
  ShortNumberFamily random{"random doubles below 10^21", {}};
  std::mt19937_64 rng(20261214);
  for (int i = 0; i < 20000; ++i) {
    // 53 random bits are scaled by 2^-110..2^17, and the sign is chosen by one more draw.
    double d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 128) - 110);
    random.values.push_back(make_r8(rng() % 2 ? d : -d));
  }
  families.push_back(random);
  return families;
}

// The label is set through name, and the text is returned. A VT_I4 is read from the low 32 bits of
// llVal, which is how 0x500000007 becomes "7".
std::wstring text_of_number(const VARIANT& v, std::string& name) {
  wchar_t text[64];
  char label[96];
  if (v.vt == VT_R8) {
    std::swprintf(text, 64, L"%.15G", v.dblVal);
    std::snprintf(label, sizeof label, "double %.17g", v.dblVal);
  } else if (v.vt == VT_CY) {
    // The amount's text: its ten-thousandths as four decimals.
    const long long units = v.cyVal.int64;
    // The magnitude is taken in unsigned arithmetic so the lowest amount works too. For example,
    // -12345678 becomes "-1234.5678", and INT64_MIN becomes -922337203685477.5808.
    const unsigned long long magnitude = units < 0 ? 0ULL - static_cast<unsigned long long>(units)
                                                   : static_cast<unsigned long long>(units);
    std::swprintf(text, 64, L"%ls%llu.%04llu", units < 0 ? L"-" : L"", magnitude / 10000, magnitude % 10000);
    std::snprintf(label, sizeof label, "currency %lld ten-thousandths", units);
  } else {
    const long long n = v.vt == VT_I2 ? v.iVal : v.vt == VT_I4 ? static_cast<int32_t>(v.llVal) : v.llVal;
    std::swprintf(text, 64, L"%lld", n);
    std::snprintf(label, sizeof label, "integer %lld of type %d", n, v.vt);
  }
  name = label;
  return text;
}

TEST(FormatNumber, ShortNumbersMatchTheirOwnText) {
  // Each pair is (leading, parens): both left to the default, the leading digit kept without
  // parentheses, and the default leading digit without parentheses.
  const int options[][2] = {{-2, -2}, {-1, 0}, {-2, 0}};
  for (ShortNumberFamily& family : short_number_families()) {
    for (VARIANT& number : family.values) {
      std::string name;
      VARIANT as_text = make_bstr(text_of_number(number, name).c_str());
      for (int f = -1; f <= 9; ++f) {
        for (const auto& option : options) {
          BSTR direct = nullptr, via_text = nullptr;
          ASSERT_EQ(VarFormatNumber(&number, f, option[0], option[1], -2, 0, &direct), S_OK)
              << family.name << ": " << name;
          ASSERT_EQ(VarFormatNumber(&as_text, f, option[0], option[1], -2, 0, &via_text), S_OK)
              << family.name << ": " << name;
          ASSERT_EQ(std::wstring(direct, SysStringLen(direct)), std::wstring(via_text, SysStringLen(via_text)))
              << family.name << ": " << name << " decimals " << f << " leading " << option[0] << " parentheses "
              << option[1];
          SysFreeString(direct);
          SysFreeString(via_text);
        }
      }
      // Only the text VARIANT is cleared. The family's VARIANTs hold numbers, doubles and
      // currency.
      VariantClear(&as_text);
    }
  }
}

// Every option except the decimals is left at -2. A failure comes back as the text "(failed)", so
// a comparison prints it instead of crashing on a null BSTR.
std::wstring formatted(VARIANT value, int decimals) {
  BSTR out = nullptr;
  if (FAILED(VarFormatNumber(&value, decimals, -2, -2, -2, 0, &out))) return L"(failed)";
  std::wstring text(out, SysStringLen(out));
  SysFreeString(out);
  return text;
}

// Numbers under the server's own locale take a road that never looks at a
// table row; a change of the thread's locale must still show in the very
// next number, and the C library's locale never does.
TEST(FormatNumber, FollowsEachChangeOfThreadLocale) {
  struct Written {
    VARIANT value;
    int decimals;
    const wchar_t* own;
    const wchar_t* german;
  };
  // Each row holds the text under the server locale and under 1031, which uses '.' for grouping
  // and ',' as the decimal point.
  const Written numbers[] = {
      {make_r8(1234.5), 2, L"1234.50", L"1.234,50"},
      {make_r8(-0.5), -1, L"-0.50", L"-0,50"},
      {make_i8(1234567), 0, L"1234567", L"1.234.567"},
      {make_i8(12, VT_I2), 1, L"12.0", L"12,0"},
  };
  auto expect_all = [&](bool german, const char* when) {
    for (const Written& n : numbers)
      EXPECT_EQ(formatted(n.value, n.decimals), german ? n.german : n.own) << when << ": " << n.own;
  };
  expect_all(false, "server locale");
  {
    // The expectations show 1031 in force inside the braces and the server locale back after them.
    // SetThreadLocale inside the scope must take effect on the very next call.
    kel::ThreadLocaleScope de(1031);
    expect_all(true, "thread locale 1031");
    ASSERT_NE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT), 0);
    expect_all(false, "back to the server locale inside the scope");
    ASSERT_NE(SetThreadLocale(1031), 0);
    expect_all(true, "1031 again");
  }
  expect_all(false, "after the scope");
  // SetThreadLocale returns 0 for the unknown LCID 9999, and the texts stay in the server's form.
  EXPECT_EQ(SetThreadLocale(9999), 0);
  expect_all(false, "an unknown LCID leaves the locale");
}

// The short text written into a caller's buffer is VarFormatNumber's text
// for the same call, or nothing (0) where VarFormatNumber takes its long
// road or the buffer is too small; a locale with its own symbols takes the
// long road.
TEST(FormatNumber, CharsGiveTheShortTextOrNothing) {
  struct Row {
    const char* name;
    VARIANT value;
    int decimals;
    bool short_road;
  };
  // short_road false marks the rows where VarFormatNumberChars must return 0: more than 9
  // decimals, a value as large as 1e20, INT64_MIN, a boolean and text.
  const Row rows[] = {
      {"double_default_digits", make_r8(1234.5), -1, true},
      {"double_rounded_half_up", make_r8(2.675), 2, true},
      {"negative_rounded_to_zero", make_r8(-0.004), 2, true},
      {"amount_below_a_tenth", make_r8(0.05), 2, true},
      {"amount_one_whole_digit", make_r8(9.99), 2, true},
      {"amount_two_whole_digits", make_r8(10.0), 2, true},
      {"amount_three_whole_digits", make_r8(100.5), 2, true},
      {"amount_just_below_a_million", make_r8(999999.99), 2, true},
      {"amount_a_million", make_r8(1000000.0), 2, true},
      {"amount_negative", make_r8(-12345.75), 2, true},
      {"amount_negative_below_one", make_r8(-0.5), 2, true},
      {"amount_largest", make_r8(9999999999999.99), 2, true},
      {"amount_past_hundredths", make_r8(10000000000000.5), 2, true},
      {"negative_zero", make_r8(-0.0), 2, true},
      {"double_nine_digits", make_r8(0.125), 9, true},
      {"double_no_digits", make_r8(123456789.987), 0, true},
      {"whole_i8", make_i8(-92233720368547758LL), 2, true},
      {"whole_past_the_short_road", make_i8(-9223372036854775807LL - 1), 2, false},
      {"whole_i2", make_i8(-300, VT_I2), 3, true},
      {"currency", typed(VT_CY, 123456), 2, true},
      {"past_the_short_road", make_r8(1e20), 2, false},
      {"digits_past_nine", make_r8(1.5), 10, false},
      {"boolean", make_bool(true), 2, false},
      {"text", make_bstr(L"12.5"), 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    wchar_t out[32];
    // Filling the buffer with '#' shows whether a refused call wrote anything, checked on out[0].
    std::wmemset(out, L'#', 32);
    VARIANT value = row.value;
    const unsigned int length = VarFormatNumberChars(&value, row.decimals, out, 32);
    if (!row.short_road) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(out[0], L'#');
      continue;
    }
    const std::wstring expected = formatted(value, row.decimals);
    EXPECT_EQ(std::wstring(out, length), expected);
    EXPECT_EQ(out[length], L'\0');
    // Room for the characters but not the terminator is refused.
    EXPECT_EQ(VarFormatNumberChars(&value, row.decimals, out, length), 0u);
    EXPECT_EQ(VarFormatNumberChars(&value, row.decimals, out, length + 1), length);
  }
  // The rows are copies of VARIANTs that may own a BSTR, such as the text row, so each one is
  // cleared once here.
  for (const Row& row : rows) {
    VARIANT owned = row.value;
    VariantClear(&owned);
  }
  kel::ThreadLocaleScope de(1031);
  VARIANT value = make_r8(1234.5);
  wchar_t out[32];
  // Under 1031 the buffer call gives nothing, while VarFormatNumber still writes the German form.
  EXPECT_EQ(VarFormatNumberChars(&value, 2, out, 32), 0u);
  EXPECT_EQ(formatted(value, 2), L"1.234,50");
}

// 512 characters is the longest text accepted. The 513th makes the call return DISP_E_TYPEMISMATCH
// and leave the output null.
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
  // The object's count is 1 once the call returns, so any reference taken for the read has been
  // released.
  EXPECT_EQ(obj.refs, 1u);

  // A failure from the object's Invoke is returned unchanged, not mapped to a type mismatch.
  obj.invoke_result = DISP_E_MEMBERNOTFOUND;  // passed through
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, &out), DISP_E_MEMBERNOTFOUND);
  v.pdispVal = nullptr;
  // A null dispatch pointer, a by-reference VARIANT with a null pointer, a null input and a null
  // output are each refused with E_INVALIDARG.
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, &out), E_INVALIDARG);

  VARIANT null_ref;
  VariantInit(&null_ref);
  null_ref.vt = VT_BYREF | VT_VARIANT;
  EXPECT_EQ(VarFormatNumber(&null_ref, 2, -1, 0, -1, 0, &out), E_INVALIDARG);
  EXPECT_EQ(VarFormatNumber(nullptr, 2, -1, 0, -1, 0, &out), E_INVALIDARG);
  EXPECT_EQ(VarFormatNumber(&v, 2, -1, 0, -1, 0, nullptr), E_INVALIDARG);
}

}  // namespace
