// Tolerant comparisons: the boundaries of the 0.000001 tolerance.
#include "utils/fpUtil.h"

#include <gtest/gtest.h>

#include <cmath>

// One comparison of a with b and the answer expected from each of the three functions.
struct FpCase {
  double a, b;
  bool greater, less, equal;
};

TEST(FpUtil, ToleranceBoundaries) {
  // At most one answer is true in each row. At exactly the tolerance all three are false, so equal
  // is not the same as neither greater nor less.
  const FpCase cases[] = {
      {0.0, 0.0, false, false, true},
      {0.0000005, 0.0, false, false, true},
      {-0.0000005, 0.0, false, false, true},
      // Exactly the tolerance away is neither equal nor greater (all tests are strict).
      {0.000001, 0.0, false, false, false},
      {-0.000001, 0.0, false, false, false},
      {0.0000011, 0.0, true, false, false},
      {-0.0000011, 0.0, false, true, false},
      {1.0000005, 1.0, false, false, true},
      {0.9999995, 1.0, false, false, true},
      {1.00001, 1.0, true, false, false},
      {0.99999, 1.0, false, true, false},
      {100.0, -100.0, true, false, false},
      {-100.0, 100.0, false, true, false},
  };
  for (const FpCase& c : cases) {
    EXPECT_EQ(approxGreater(c.a, c.b), c.greater) << c.a << " vs " << c.b;
    EXPECT_EQ(approxLess(c.a, c.b), c.less) << c.a << " vs " << c.b;
    EXPECT_EQ(approxEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
  }
}

TEST(FpUtil, ToleranceValue) { EXPECT_EQ(fpTolerance, 0.000001); }

// Comparisons with NaN are false, so all three functions must answer false. An equality written as
// "not greater and not less" would wrongly answer true here.
TEST(FpUtil, NotANumberComparesToNothing) {
  const double nan = std::nan("");
  EXPECT_FALSE(approxGreater(nan, 0.0));
  EXPECT_FALSE(approxLess(nan, 0.0));
  EXPECT_FALSE(approxEqual(nan, 0.0));
  EXPECT_FALSE(approxEqual(0.0, nan));
}
