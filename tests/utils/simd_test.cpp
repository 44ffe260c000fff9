// The run-time SIMD level: what is on offer and switching between levels.
#include "utils/simd.h"

#include <gtest/gtest.h>

TEST(Simd, TheWidestOnOfferIsChosenAndLevelsSwitch) {
  const Simd first = simd();
  EXPECT_TRUE(useSimd(Simd::kScalar));
  EXPECT_EQ(simd(), Simd::kScalar);
#if defined(__SSE2__)
  EXPECT_TRUE(useSimd(Simd::kSse2));
  EXPECT_EQ(simd(), Simd::kSse2);
  EXPECT_NE(first, Simd::kScalar);
#endif
  // A level that is refused leaves the one in use.
  if (!useSimd(Simd::kAvx2)) {
    EXPECT_EQ(simd(), Simd::kSse2);
    EXPECT_NE(first, Simd::kAvx2);
  } else {
    EXPECT_EQ(first, Simd::kAvx2);
  }
  useSimd(first);
}
