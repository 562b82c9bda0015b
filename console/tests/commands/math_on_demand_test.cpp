// The program takes its maths functions from the maths library only when one
// is first called (src/math_on_demand.cpp); this program links the same
// stand-ins, so these calls go through them. Each case has an exact answer a
// wrong signature, a swapped result or a float taken for a double would miss.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Kept out of the compiler's sight so that no call is folded at build time.
template <typename T>
T opaque(T value) {
  volatile T kept = value;
  return kept;
}

TEST(MathOnDemand, DoubleFunctionsGiveTheLibraryAnswers) {
  struct Case {
    double x, y, pow;
  };
  for (const Case& c : std::vector<Case>{{2, 10, 1024}, {0.5, 3, 0.125}, {-2, 3, -8}, {2, -1, 0.5}, {9, 0.5, 3}}) {
    EXPECT_EQ(std::pow(opaque(c.x), opaque(c.y)), c.pow) << c.x << "^" << c.y;
  }
  EXPECT_EQ(std::log10(opaque(1000.0)), 3.0);
  EXPECT_EQ(std::log10(opaque(1e22)), 22.0);
  EXPECT_EQ(std::log10(opaque(1.0)), 0.0);

  // Halves round away from zero; the largest double below a half does not.
  EXPECT_EQ(std::round(opaque(2.5)), 3.0);
  EXPECT_EQ(std::round(opaque(-2.5)), -3.0);
  EXPECT_EQ(std::round(opaque(0.49999999999999994)), 0.0);
  EXPECT_EQ(std::round(opaque(1e300)), 1e300);
  EXPECT_EQ(std::lround(opaque(-3.5)), -4L);
  EXPECT_EQ(std::lround(opaque(2.4)), 2L);
  // 2^52 - 0.5: beyond any int, exact in a double.
  EXPECT_EQ(std::llround(opaque(4503599627370495.5)), 4503599627370496LL);
  EXPECT_EQ(std::llround(opaque(-1e15)), -1000000000000000LL);
  EXPECT_EQ(std::trunc(opaque(-2.7)), -2.0);
  EXPECT_EQ(std::trunc(opaque(1e300)), 1e300);
  EXPECT_EQ(std::ldexp(opaque(0.75), opaque(4)), 12.0);
  EXPECT_EQ(std::ldexp(opaque(1.0), opaque(-1074)), 4.9406564584124654e-324);
}

TEST(MathOnDemand, FloatFunctionsGiveTheLibraryAnswers) {
  EXPECT_EQ(std::round(opaque(0.5f)), 1.0f);
  EXPECT_EQ(std::round(opaque(-1.5f)), -2.0f);
  EXPECT_EQ(std::sqrt(opaque(16.0f)), 4.0f);
  EXPECT_EQ(std::sqrt(opaque(2.0f)), 1.41421354f);

  float sine = -9, cosine = -9;
  ::sincosf(opaque(0.0f), &sine, &cosine);
  EXPECT_EQ(sine, 0.0f);
  EXPECT_EQ(cosine, 1.0f);
  // The float nearest a quarter turn: its sine rounds to one, its cosine is
  // the small negative remainder.
  ::sincosf(opaque(1.57079637f), &sine, &cosine);
  EXPECT_EQ(sine, 1.0f);
  EXPECT_EQ(cosine, -4.37113883e-08f);
  EXPECT_EQ(std::sin(opaque(1.57079637f)), 1.0f);
  EXPECT_EQ(std::cos(opaque(1.57079637f)), -4.37113883e-08f);
  EXPECT_EQ(std::sin(opaque(0.0f)), 0.0f);
}

}  // namespace
