/*
 * Checks the numeric builtins by calling each through a Library and comparing the returned code
 * and variant with fixed expectations. The random tests drive one generator through a series of
 * Rnd and Randomize calls, so each expected number depends on every step before it. Separate
 * Library objects are used wherever two generators must start from the same seed. Rounding, sign,
 * square root and the elementary functions are table cases handed to run_case, and one direct test
 * covers a result that overflows.
 */
#include <cmath>
#include <limits>

#include "tests/engine_builtins/builtin_harness.h"

using namespace builtin_test;

namespace {

// Rnd(0) repeats the last number and Rnd with no argument draws the next. A negative argument
// gives the same number on every call, and Randomize 5 makes the following draw fixed.
TEST(BuiltinRandom, ReproducesTheGeneratorsNumbers) {
  Library lib;
  struct Step {
    PlainBuiltin fn;
    DISPID id;
    std::vector<_variant_t> args;
    double expected;  // NaN for Randomize, which gives no result
  };
  // NaN marks the Randomize step because no double compares equal to NaN, so the loop tests it
  // with isnan and expects VT_EMPTY instead of comparing values.
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Step steps[] = {
      {builtin_rnd, 74, {i8(0)}, 0.7868209548678019},  // the number drawn at construction
      {builtin_rnd, 74, {}, 0.2504803406880286},       // the next one
      {builtin_rnd, 74, {i8(-1)}, 0.025913863009903726},
      {builtin_rnd, 74, {i8(-1)}, 0.025913863009903726},  // reseeded: the same each time
      {builtin_rnd, 74, {i8(0)}, 0.025913863009903726},
      {builtin_randomize, 73, {i8(5)}, none},
      {builtin_rnd, 74, {}, 0.03849461080767902},
  };
  // All steps share lib, so their order is part of the test: moving any step changes what each
  // later Rnd returns.
  for (const Step& s : steps) {
    Outcome out = lib.call(s.fn, s.id, s.args);
    ASSERT_EQ(out.hr, S_OK);
    if (std::isnan(s.expected)) {
      EXPECT_EQ(out.result.vt, VT_EMPTY);
    } else {
      ASSERT_EQ(out.result.vt, VT_R8);
      // Exact equality: the generator must reproduce these draws bit for bit, not approximately.
      EXPECT_EQ(out.result.dblVal, s.expected);
    }
  }
}

// Several checks below call the same lib twice within one expression, and C++ leaves the order of
// those calls open. Each pair is chosen so the order does not matter: Rnd(0) repeats the last
// draw, and a negative argument gives the same number whenever it is called.
TEST(BuiltinRandom, SeedsAndArgumentsOfOtherTypes) {
  Library lib;
  // Other values convert: 0.5 rounds half to even to 0, which draws nothing.
  EXPECT_EQ(lib.call(builtin_rnd, 74, {r8(0.5)}).result.dblVal, lib.call(builtin_rnd, 74, {i8(0)}).result.dblVal);
  // Rnd refuses the placeholder, while Randomize below accepts it as an unseeded call.
  EXPECT_EQ(lib.call(builtin_rnd, 74, {placeholder()}).hr, E_INVALIDARG);
  EXPECT_EQ(lib.call(builtin_rnd, 74, {null_value()}).hr, kInvalidUseOfNull);
  // A text seed converts as a number: "x" cannot, and "5" seeds exactly as 5 does. Two fresh
  // Library objects are compared so that neither carries earlier draws.
  EXPECT_EQ(lib.call(builtin_randomize, 73, {text(L"x")}).hr, DISP_E_TYPEMISMATCH);
  {
    Library by_text, by_number;
    ASSERT_EQ(by_text.call(builtin_randomize, 73, {text(L"5")}).hr, S_OK);
    ASSERT_EQ(by_number.call(builtin_randomize, 73, {i8(5)}).hr, S_OK);
    EXPECT_EQ(by_text.call(builtin_rnd, 74, {}).result.dblVal, by_number.call(builtin_rnd, 74, {}).result.dblVal);
  }
  // Integers of every width are taken as the VT_I8 of their value.
  EXPECT_EQ(lib.call(builtin_rnd, 74, {i4(-3)}).result.dblVal, lib.call(builtin_rnd, 74, {i8(-3)}).result.dblVal);
  // A double seeds too (Randomize Timer), each value its own sequence.
  Library seeded_again;
  // lib has drawn before, but reseeding with 5.25 resets it, so its next draw matches that of the
  // fresh seeded_again.
  ASSERT_EQ(lib.call(builtin_randomize, 73, {r8(5.25)}).hr, S_OK);
  ASSERT_EQ(seeded_again.call(builtin_randomize, 73, {r8(5.25)}).hr, S_OK);
  EXPECT_EQ(lib.call(builtin_rnd, 74, {}).result.dblVal, seeded_again.call(builtin_rnd, 74, {}).result.dblVal);
  // After 5.5 reseeds seeded_again, its draw must differ from lib's next draw in the 5.25
  // sequence, so the fraction of a seed is not dropped.
  ASSERT_EQ(seeded_again.call(builtin_randomize, 73, {r8(5.5)}).hr, S_OK);
  EXPECT_NE(lib.call(builtin_rnd, 74, {}).result.dblVal, seeded_again.call(builtin_rnd, 74, {}).result.dblVal);
  // Without a seed the system's random source seeds the generator: two
  // libraries seeded so almost surely differ.
  Library other;
  ASSERT_EQ(lib.call(builtin_randomize, 73, {}).hr, S_OK);
  ASSERT_EQ(other.call(builtin_randomize, 73, {placeholder()}).hr, S_OK);
  double a = lib.call(builtin_rnd, 74, {}).result.dblVal;
  double b = other.call(builtin_rnd, 74, {}).result.dblVal;
  EXPECT_NE(a, b);
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
}

class MathTable : public testing::TestWithParam<Case> {};

TEST_P(MathTable, Runs) { run_case(GetParam()); }

// Int rounds toward minus infinity and keeps a double (-2.5 gives -3), while Fix truncates toward
// zero and gives an integer (-2.7 gives -2). Int, Fix and Abs pass Null through, but Round refuses
// it. Round goes half to even at the given digit: 0.125 at 2 digits is 12.5 hundredths, which
// becomes the even 12, so 0.12. Negative digits are refused. 2^32 digits leaves 1.5 unchanged;
// read as its low 32 bits, 0, it would give 2.
INSTANTIATE_TEST_SUITE_P(
    Rounding, MathTable,
    testing::Values(Case{"int_negative", builtin_int, 75, {r8(-2.5)}, S_OK, r8(-3)},
                    Case{"fix_negative", builtin_fix, 76, {r8(-2.7)}, S_OK, i8(-2)},
                    Case{"abs", builtin_abs, 79, {i8(-3)}, S_OK, i8(3)},
                    Case{"int_missing", builtin_int, 75, {}, E_INVALIDARG, {}},
                    Case{"abs_placeholder", builtin_abs, 79, {placeholder()}, E_INVALIDARG, {}},
                    Case{"int_text", builtin_int, 75, {text(L"3.7")}, S_OK, r8(3)},
                    Case{"int_word_text", builtin_int, 75, {text(L"x")}, DISP_E_TYPEMISMATCH, {}},
                    Case{"int_null", builtin_int, 75, {null_value()}, S_OK, null_value()},
                    Case{"fix_null", builtin_fix, 76, {null_value()}, S_OK, null_value()},
                    Case{"abs_null", builtin_abs, 79, {null_value()}, S_OK, null_value()},
                    Case{"round_null", builtin_round, 77, {null_value()}, kInvalidUseOfNull, {}},
                    Case{"round_half_to_even", builtin_round, 77, {r8(2.5)}, S_OK, r8(2)},
                    Case{"round_half_to_even_up", builtin_round, 77, {r8(3.5)}, S_OK, r8(4)},
                    Case{"round_negative_half_to_even", builtin_round, 77, {r8(-1.5)}, S_OK, r8(-2)},
                    Case{"round_half_at_two_digits", builtin_round, 77, {r8(0.125), i8(2)}, S_OK, r8(0.12)},
                    Case{"round_negative_half", builtin_round, 77, {r8(-2.5)}, S_OK, r8(-2)},
                    Case{"round_digits", builtin_round, 77, {r8(1.236), i8(2)}, S_OK, r8(1.24)},
                    Case{"round_i4_digits", builtin_round, 77, {r8(2.25), i4(1)}, S_OK, r8(2.2)},
                    Case{"round_negative_digits", builtin_round, 77, {r8(1234.5678), i8(-1)}, E_INVALIDARG, {}},
                    Case{"round_zero_digits", builtin_round, 77, {r8(1234.5678), i8(0)}, S_OK, r8(1235)},
                    Case{"round_digits_past_32_bits", builtin_round, 77, {r8(1.5), i8(1LL << 32)}, S_OK, r8(1.5)},
                    Case{"round_missing", builtin_round, 77, {}, E_INVALIDARG, {}}),
    case_name);

// Sgn gives an integer: 0 for Null, and for a number in text such as "2.5" the sign of its value.
// Sqr and Log refuse arguments outside their domain (Sqr of -1, Log of 0 or -1) rather than
// returning NaN or infinity. A single builtin_elementary serves ids 81 to 86; these cases differ
// only in the id passed.
INSTANTIATE_TEST_SUITE_P(
    SignAndElementary, MathTable,
    testing::Values(Case{"sgn_negative", builtin_sgn, 78, {i8(-3)}, S_OK, i8(-1)},
                    Case{"sgn_zero", builtin_sgn, 78, {i8(0)}, S_OK, i8(0)},
                    Case{"sgn_null", builtin_sgn, 78, {null_value()}, S_OK, i8(0)},
                    Case{"sgn_text", builtin_sgn, 78, {text(L"2.5")}, S_OK, i8(1)},
                    Case{"sgn_double", builtin_sgn, 78, {r8(-0.1)}, S_OK, i8(-1)},
                    Case{"sgn_bad_text", builtin_sgn, 78, {text(L"x")}, DISP_E_TYPEMISMATCH, {}},
                    Case{"sgn_missing", builtin_sgn, 78, {}, E_INVALIDARG, {}},
                    Case{"sqr_negative", builtin_sqr, 80, {i8(-1)}, E_INVALIDARG, {}},
                    Case{"sqr_text", builtin_sqr, 80, {text(L"4")}, S_OK, r8(2)},
                    Case{"sqr_missing", builtin_sqr, 80, {}, E_INVALIDARG, {}},
                    Case{"sin", builtin_elementary, 81, {i8(0)}, S_OK, r8(0)},
                    Case{"cos", builtin_elementary, 82, {i8(0)}, S_OK, r8(1)},
                    Case{"tan", builtin_elementary, 83, {r8(0.5)}, S_OK, r8(std::tan(0.5))},
                    Case{"atn", builtin_elementary, 84, {i8(1)}, S_OK, r8(std::atan(1.0))},
                    Case{"log_one", builtin_elementary, 85, {i8(1)}, S_OK, r8(0)},
                    Case{"log_zero", builtin_elementary, 85, {i8(0)}, E_INVALIDARG, {}},
                    Case{"log_negative", builtin_elementary, 85, {i8(-1)}, E_INVALIDARG, {}},
                    Case{"log_small", builtin_elementary, 85, {r8(0.5)}, S_OK, r8(std::log(0.5))},
                    Case{"exp", builtin_elementary, 86, {i8(1)}, S_OK, r8(std::exp(1.0))},
                    Case{"exp_bad_text", builtin_elementary, 86, {text(L"e")}, DISP_E_TYPEMISMATCH, {}}),
    case_name);

// Exp(1000) exceeds the double range. The call fails with the expected code yet still leaves a
// VT_R8 holding infinity, so a caller cannot assume that a failed call left the result empty.
TEST(BuiltinMath, ExpOverflowStoresTheResultAndFails) {
  Library lib;
  Outcome out = lib.call(builtin_elementary, 86, {i8(1000)});
  EXPECT_EQ(out.hr, static_cast<HRESULT>(0x800A0006u));
  ASSERT_EQ(out.result.vt, VT_R8);
  EXPECT_TRUE(std::isinf(out.result.dblVal));
}

}  // namespace
