// The reservoir choice: its thresholds, and the search for the last draw below its limit at
// every SIMD level, against draws one at a time.
#include "breakthrough/rules/Reservoir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/simd_levels.h"
#include "utils/simd.h"

namespace {

// Element c is kept exactly when rand_double() < 1.0 / c: the threshold is the first raw draw
// that is not.
TEST(Reservoir, ThresholdsSplitTheDrawsAtOneOverC) {
  EXPECT_EQ(reservoir::kThresholds.below[2], 2147483648U);
  EXPECT_EQ(reservoir::kThresholds.below[4], 1073741824U);
  for (int c = 2; c <= reservoir::kMaxMoves; c++) {
    const uint32_t t = reservoir::kThresholds.below[c];
    const double keep = 1.0 / static_cast<double>(c);
    EXPECT_LT((t - 1U) * (1.0 / 4294967296.0), keep) << c;
    EXPECT_GE(t * (1.0 / 4294967296.0), keep) << c;
  }
}

struct Comparison {
  uint32_t draw, limit;
  bool below;
};

// One planted comparison at each place of lists of several lengths, the other words never
// below their limits but the first, which always is: each level compares unsigned and
// strictly, and reports the last hit.
TEST(Reservoir, LastBelowComparesUnsignedAndStrictly) {
  const Comparison cases[] = {
      {5, 5, false},
      {4, 5, true},
      {0, 0, false},
      {0, 1, true},
      {0x7fffffffU, 0x80000000U, true},
      {0x80000000U, 0x7fffffffU, false},
      {0x80000000U, 0x80000000U, false},
      {0x80000000U, 0x80000001U, true},
      {0xfffffffeU, 0xffffffffU, true},
      {0xffffffffU, 0xffffffffU, false},
      {0xffffffffU, 0, false},
      {0, 0xffffffffU, true},
  };
  const int lengths[] = {1, 3, 4, 5, 8, 9, 11, 16, 23};
  for (Simd level : levelsHere()) {
    SCOPED_TRACE(levelName(level));
    useSimd(level);
    for (const Comparison& c : cases) {
      for (int n : lengths) {
        for (int at = 0; at < n; at++) {
          std::vector<uint32_t> draws(static_cast<size_t>(n), 0xffffffffU);
          std::vector<uint32_t> limit(static_cast<size_t>(n), 0xffffffffU);
          draws[0] = 0;
          draws[static_cast<size_t>(at)] = c.draw;
          limit[static_cast<size_t>(at)] = c.limit;
          const int expected = c.below ? at : at > 0 ? 0 : -1;
          SCOPED_TRACE(testing::Message()
                       << c.draw << " < " << c.limit << " n " << n << " at " << at);
          EXPECT_EQ(reservoir::lastBelow(draws.data(), limit.data(), n), expected);
          if (level == Simd::kAvx2) {
            EXPECT_EQ(reservoir::lastBelowAvx2(draws.data(), limit.data(), n), expected);
          }
        }
      }
    }
  }
  levelsHere();
}

// lastDrawBelow against a slow reference: n ordinary draws, remembering the last one under
// its limit, over lengths, positions in the block and densities of hits. direct: the AVX2
// search called without asking for the level.
void checkLastDrawBelow(bool direct = false) {
  std::mt19937 config(12345);
  const int lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 33, 100, 623, 624};
  const int skips[] = {0, 1, 3, 100, 519, 600, 620, 621, 622, 623, 624};
  // Limits as fractions of 2^32: never, rare, sparse, half, dense, always.
  const double densities[] = {0.0, 0.001, 0.05, 0.5, 0.95, 1.0};
  int hits = 0, misses = 0;
  for (int n : lengths) {
    for (int skip : skips) {
      for (double density : densities) {
        mt_random r;
        r.srand(static_cast<uint32_t>(config()));
        for (int i = 0; i < skip; i++) r.rand_long();
        std::vector<uint32_t> limit(static_cast<size_t>(n) + 4);
        for (uint32_t& l : limit) {
          double scaled = density * 4294967296.0 * (0.5 + (config() % 1000) / 1000.0);
          l = scaled >= 4294967295.0 ? 4294967295U : static_cast<uint32_t>(scaled);
        }
        mt_random reference = r;
        int expected = -1;
        for (int i = 0; i < n; i++) {
          if (reference.rand_long() < limit[i]) expected = i;
        }
        const int found = direct ? reservoir::lastDrawBelow<true>(r, n, limit.data())
                                 : reservoir::lastDrawBelow(r, n, limit.data());
        ASSERT_EQ(found, expected) << "n " << n << " skip " << skip << " density " << density;
        for (int i = 0; i < 3; i++) ASSERT_EQ(r.rand_long(), reference.rand_long()) << n;
        (expected >= 0 ? hits : misses)++;
      }
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 100);
}

TEST(Reservoir, LastDrawBelowIsNDrawsAndTheLastHit) {
  for (Simd level : levelsHere()) {
    SCOPED_TRACE(levelName(level));
    useSimd(level);
    checkLastDrawBelow();
    if (level == Simd::kAvx2) checkLastDrawBelow(/*direct=*/true);
  }
  levelsHere();
}

#if defined(SIMD_AVX2_TARGET)
// The inline search needs a caller compiled for AVX2.
__attribute__((target("avx2"), noinline)) int playoutSearch(mt_random& r, int n) {
  return reservoir::lastPlayoutDrawBelowAvx2(r, n);
}

// The playout's inline search against lastDrawBelow with the same limits, at every length of
// a move list and at block positions where its first group of eight would reach before the
// block's start, where the draws end the block, and where they cross it.
TEST(Reservoir, PlayoutSearchIsLastDrawBelowWithItsLimits) {
  if (!useSimd(Simd::kAvx2)) GTEST_SKIP() << "no AVX2 here";
  const int skips[] = {0, 1, 3, 6, 7, 8, 15, 100, 577, 590, 600, 610, 616, 617, 620, 623, 624};
  int hits = 0, misses = 0;
  for (int n = 0; n < reservoir::kMaxMoves; n++) {
    for (int skip : skips) {
      for (uint32_t seed : {1U, 2U, 3U}) {
        mt_random r;
        r.srand(seed * 1000U + static_cast<uint32_t>(n));
        for (int i = 0; i < skip; i++) r.rand_long();
        mt_random reference = r;
        const int expected =
            reservoir::lastDrawBelow(reference, n, &reservoir::kThresholds.below[2]);
        ASSERT_EQ(playoutSearch(r, n), expected)
            << "n " << n << " skip " << skip << " seed " << seed;
        ASSERT_EQ(r.stateIndex, reference.stateIndex) << n;
        ASSERT_EQ(r.rand_long(), reference.rand_long()) << n;
        (expected >= 0 ? hits : misses)++;
      }
    }
  }
  EXPECT_GT(hits, 100);
  EXPECT_GT(misses, 50);
  levelsHere();
}
#endif

TEST(Reservoir, LastDrawBelowOfAnUnseededGenerator) {
  // It seeds itself first, exactly as a draw would.
  mt_random fresh;
  const uint32_t all[3] = {4294967295U, 4294967295U, 0};
  EXPECT_EQ(reservoir::lastDrawBelow(fresh, 3, all), 1);
  mt_random reference;
  for (int i = 0; i < 3; i++) reference.rand_long();
  EXPECT_EQ(fresh.rand_long(), reference.rand_long());
}

}  // namespace
