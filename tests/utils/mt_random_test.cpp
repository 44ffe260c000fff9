// Mersenne Twister: reference streams, seeding, copies, the derived draws and the draws taken
// in bulk.
#include "utils/mt_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/planted_draws.h"
#include "support/simd_levels.h"
#include "utils/simd.h"

namespace {

// A generator whose next draw is exactly value.
mt_random plantedDraw(uint32_t value) {
  mt_random r;
  r.srand(1);
  r.rand_long();  // regenerate, so that stateIndex is inside the vector
  r.stateIndex = 4;
  plantNextDraw(r, value);
  return r;
}

}  // namespace

TEST(MtRandom, PublishedStreamOfSeed5489) {
  const uint32_t expected[] = {3499211612U, 581869302U,  3890346734U, 3586334585U, 545404204U,
                               4161255391U, 3922919429U, 949333985U,  2715962298U, 1323567403U};
  mt_random unseeded;
  mt_random seeded;
  seeded.srand(5489);
  for (uint32_t e : expected) {
    EXPECT_EQ(unseeded.rand_long(), e);
    EXPECT_EQ(seeded.rand_long(), e);
  }
  // The 10000th draw of the default-seeded generator, the figure the C++ standard quotes.
  for (int i = 11; i < 10000; i++) unseeded.rand_long();
  EXPECT_EQ(unseeded.rand_long(), 4123659995U);
}

TEST(MtRandom, UnseededStateIsMarked) {
  mt_random r;
  EXPECT_EQ(r.stateIndex, 625);
  r.rand_long();
  EXPECT_EQ(r.stateIndex, 1);
}

TEST(MtRandom, SrandMatchesStandardLibraryOverManyRegenerations) {
  for (Simd level : levelsHere()) {
    SCOPED_TRACE(levelName(level));
    useSimd(level);
    for (uint32_t seed : {0U, 1U, 5489U, 19650218U, 0x7fffffffU, 0xffffffffU}) {
      mt_random r;
      r.srand(seed);
      EXPECT_EQ(r.stateIndex, 624);
      std::mt19937 reference(seed);
      for (int i = 0; i < 5000; i++) {
        ASSERT_EQ(r.rand_long(), reference()) << "seed " << seed << " draw " << i;
      }
    }
  }
  levelsHere();
}

TEST(MtRandom, ReseedingRestartsTheStream) {
  mt_random r;
  for (int i = 0; i < 1000; i++) r.rand_long();
  r.srand(5489);
  EXPECT_EQ(r.rand_long(), 3499211612U);
  EXPECT_EQ(r.rand_long(), 581869302U);
}

struct ArraySeedCase {
  std::vector<uint32_t> key;
  uint32_t first[3];
  uint32_t thousandth;
};

TEST(MtRandom, LsrandReferenceStreams) {
  std::vector<uint32_t> longKey;
  for (uint32_t i = 0; i < 700; i++) longKey.push_back(i * 2654435761U + 1U);
  const ArraySeedCase cases[] = {
      // The published reference output of the 2002 generator.
      {{0x123, 0x234, 0x345, 0x456}, {1067595299U, 955945823U, 477289528U}, 3460025646U},
      // A one-word key, and a key longer than the state (the loop runs 700 times).
      {{5489}, {3382763572U, 956215839U, 417760592U}, 2180146995U},
      {longKey, {285450211U, 2611730637U, 1291409470U}, 2774117369U},
  };
  for (const ArraySeedCase& c : cases) {
    mt_random r;
    r.lsrand(c.key.data(), static_cast<int>(c.key.size()));
    EXPECT_EQ(r.stateIndex, 624);
    EXPECT_EQ(r.stateVector[0], 0x80000000U);
    for (uint32_t e : c.first) EXPECT_EQ(r.rand_long(), e) << "key of " << c.key.size();
    for (int i = 4; i < 1000; i++) r.rand_long();
    EXPECT_EQ(r.rand_long(), c.thousandth) << "key of " << c.key.size();
  }
}

TEST(MtRandom, PublishedArraySeedFirstTwenty) {
  const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
  const uint32_t expected[] = {1067595299U, 955945823U,  477289528U,  4107218783U, 4228976476U,
                               3344332714U, 3355579695U, 227628506U,  810200273U,  2591290167U,
                               2560260675U, 3242736208U, 646746669U,  1479517882U, 4245472273U,
                               1143372638U, 3863670494U, 3221021970U, 1773610557U, 1138697238U};
  mt_random r;
  r.lsrand(key, 4);
  for (uint32_t e : expected) EXPECT_EQ(r.rand_long(), e);
}

TEST(MtRandom, EqualSeedsAndCopiesGiveEqualStreams) {
  const uint32_t key[] = {7, 8, 9};
  mt_random a, b;
  a.lsrand(key, 3);
  b.lsrand(key, 3);
  mt_random c, d;
  c.srand(42);
  d.srand(42);
  for (int i = 0; i < 700; i++) {
    ASSERT_EQ(a.rand_long(), b.rand_long());
    ASSERT_EQ(c.rand_long(), d.rand_long());
  }
  // Copies taken mid-block, just before a regeneration, and of an unseeded generator.
  for (int skip : {0, 100, 623}) {
    mt_random original;
    original.srand(99);
    for (int i = 0; i < skip; i++) original.rand_long();
    mt_random copy = original;
    for (int i = 0; i < 1300; i++) ASSERT_EQ(copy.rand_long(), original.rand_long()) << skip;
  }
  mt_random fresh;
  mt_random freshCopy(fresh);
  EXPECT_EQ(freshCopy.rand_long(), 3499211612U);
  EXPECT_EQ(fresh.rand_long(), 3499211612U);
}

TEST(MtRandom, RandDoubleIsTheDrawScaled) {
  mt_random r;
  r.srand(2024);
  mt_random copy = r;
  for (int i = 0; i < 2000; i++) {
    double d = r.rand_double();
    uint32_t x = copy.rand_long();
    ASSERT_EQ(d, static_cast<double>(x) / 4294967296.0);
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
}

TEST(MtRandom, RandDoubleExtremes) {
  mt_random top = plantedDraw(0xffffffffU);
  double high = top.rand_double();
  EXPECT_LT(high, 1.0);
  EXPECT_EQ(high, 1.0 - 1.0 / 4294967296.0);

  mt_random bottom = plantedDraw(0U);
  EXPECT_EQ(bottom.rand_double(), 0.0);

  mt_random one = plantedDraw(1U);
  EXPECT_EQ(one.rand_double(), 1.0 / 4294967296.0);
}

TEST(MtRandom, RangedLongWithoutARangeDrawsNothing) {
  const uint32_t cases[][2] = {
      {5, 5}, {7, 3}, {0, 0}, {4294967295U, 4294967295U}, {4294967295U, 0}};
  for (const auto& c : cases) {
    mt_random r;
    r.srand(3);
    mt_random untouched = r;
    EXPECT_EQ(r.ranged_long(c[0], c[1]), c[0]);
    EXPECT_EQ(r.stateIndex, untouched.stateIndex);
    EXPECT_EQ(r.rand_long(), untouched.rand_long());
  }
}

TEST(MtRandom, RangedLongFullRangeIsTheRawDraw) {
  mt_random r;
  r.srand(11);
  mt_random copy = r;
  for (int i = 0; i < 2000; i++) ASSERT_EQ(r.ranged_long(0, 4294967295U), copy.rand_long());
}

TEST(MtRandom, RangedLongScalesTheDraw) {
  // Counts up to 2^21 keep the double product exact enough for an integer reference.
  const uint32_t cases[][2] = {
      {0, 1}, {10, 20}, {4294967290U, 4294967295U}, {0, 2097151}, {1000, 1000 + 99999}};
  for (const auto& c : cases) {
    mt_random r;
    r.srand(77);
    mt_random copy = r;
    const uint64_t count = static_cast<uint64_t>(c[1]) - c[0] + 1;
    bool sawLow = false, sawHigh = false;
    for (int i = 0; i < 4000; i++) {
      uint32_t v = r.ranged_long(c[0], c[1]);
      uint32_t expected = c[0] + static_cast<uint32_t>((copy.rand_long() * count) >> 32);
      ASSERT_EQ(v, expected) << c[0] << ".." << c[1];
      sawLow = sawLow || v == c[0];
      sawHigh = sawHigh || v == c[1];
    }
    if (count <= 6) {
      EXPECT_TRUE(sawLow && sawHigh) << c[0] << ".." << c[1];
    }
  }
}

TEST(MtRandom, RangedLongWideRangesStayInside) {
  const uint32_t cases[][2] = {{1, 4294967295U}, {0, 4294967294U}, {2147483648U, 4294967295U}};
  for (const auto& c : cases) {
    mt_random r;
    r.srand(5);
    for (int i = 0; i < 3000; i++) {
      uint32_t v = r.ranged_long(c[0], c[1]);
      ASSERT_GE(v, c[0]);
      ASSERT_LE(v, c[1]);
    }
  }
  // The largest draw maps onto the top of the range, not past it.
  mt_random top = plantedDraw(0xffffffffU);
  EXPECT_EQ(top.ranged_long(1, 4294967295U), 4294967295U);
  mt_random top2 = plantedDraw(0xffffffffU);
  EXPECT_EQ(top2.ranged_long(0, 9), 9U);
  mt_random bottom = plantedDraw(0U);
  EXPECT_EQ(bottom.ranged_long(3, 9), 3U);
}

struct TakeDrawsCase {
  int skip;  // draws before the draws are taken
  int n;
  int inBlock;  // how many of the n the current block holds
};

// Taken draws are the next draws and consume exactly them: takeDraws all n where the block
// holds them, else none (null) and the stream goes on as before; takeDrawsUpTo as many as
// the block holds.
TEST(MtRandom, TakenDrawsAreTheNextDraws) {
  const TakeDrawsCase cases[] = {
      {0, 0, 0},       {0, 5, 5},    {10, 0, 0},      {100, 524, 524}, {100, 525, 524},
      {623, 1, 1},     {623, 2, 1},  {624, 624, 624}, {624, 625, 624}, {700, 548, 548},
      {700, 549, 548}, {1247, 1, 1}, {1247, 30, 1},   {1248, 30, 30},
  };
  for (bool upTo : {false, true}) {
    for (const TakeDrawsCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "skip " << c.skip << " n " << c.n << " upTo " << upTo);
      mt_random r;
      r.srand(2718);
      for (int i = 0; i < c.skip; i++) r.rand_long();
      std::mt19937 reference(2718);
      reference.discard(static_cast<unsigned long long>(c.skip));
      int taken = -1;
      const uint32_t* draws = upTo ? r.takeDrawsUpTo(c.n, taken) : r.takeDraws(c.n);
      if (!upTo) {
        ASSERT_EQ(draws != nullptr, c.inBlock == c.n);
        taken = draws != nullptr ? c.n : 0;
      }
      ASSERT_EQ(taken, upTo || c.inBlock == c.n ? c.inBlock : 0);
      for (int i = 0; i < taken; i++) ASSERT_EQ(draws[i], reference()) << i;
      for (int i = 0; i < 700; i++) ASSERT_EQ(r.rand_long(), reference()) << "draw " << i;
    }
  }
}

TEST(MtRandom, TakenDrawsOfAnUnseededGenerator) {
  // It seeds itself first, exactly as a draw would.
  mt_random fresh;
  const uint32_t* draws = fresh.takeDraws(2);
  ASSERT_NE(draws, nullptr);
  EXPECT_EQ(draws[0], 3499211612U);
  EXPECT_EQ(draws[1], 581869302U);
  EXPECT_EQ(fresh.rand_long(), 3890346734U);

  mt_random tooMany;
  EXPECT_EQ(tooMany.takeDraws(625), nullptr);
  EXPECT_EQ(tooMany.rand_long(), 3499211612U);
}

// Every level regenerates and tempers to the same state words and draws, block after block,
// for seeds of both kinds.
TEST(MtRandom, EveryLevelMakesTheSameBlocks) {
  const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
  std::vector<mt_random> seeded(3);
  seeded[0].srand(0);
  seeded[1].srand(0xdeadbeefU);
  seeded[2].lsrand(key, 4);
  for (size_t g = 0; g < seeded.size(); g++) {
    SCOPED_TRACE(g);
    std::vector<mt_random> byLevel;
    for (Simd level : levelsHere()) {
      useSimd(level);
      mt_random r = seeded[g];
      // Four blocks, each first word drawn so that the block is made at this level.
      for (int block = 0; block < 4; block++) {
        r.rand_long();
        for (int i = 0; i < mt_random::NN; i++) {
          ASSERT_EQ(r.draws[i], mt_random::temper(r.stateVector[i])) << levelName(level) << i;
        }
        if (block < 3) r.stateIndex = mt_random::NN;
      }
      byLevel.push_back(r);
    }
    for (const mt_random& r : byLevel) {
      EXPECT_EQ(memcmp(r.stateVector, byLevel[0].stateVector, sizeof r.stateVector), 0);
      EXPECT_EQ(memcmp(r.draws, byLevel[0].draws, sizeof r.draws), 0);
    }
  }
  levelsHere();
}
