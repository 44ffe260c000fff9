// Timer on the uptime clock: fresh values, measuring from the last start, and the clock pair.
#include "utils/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "utils/UpTime.h"

namespace {
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

TEST(Timer, FreshTimerHasNoElapsedTime) {
  Timer t;
  EXPECT_EQ(t.elapsedTime, 0.0);
}

TEST(Timer, EndRightAfterStartIsSmallAndStored) {
  Timer t;
  t.StartTimer();
  double e = t.EndTimer();
  EXPECT_GE(e, 0.0);
  EXPECT_LT(e, 1.0);
  EXPECT_EQ(t.elapsedTime, e);
}

TEST(Timer, EndWithoutStartMeasuresFromConstruction) {
  Timer outer;
  Timer t;
  sleepMs(30);
  double e = t.EndTimer();
  EXPECT_GE(e, 0.030);
  // Nothing before the construction is counted.
  EXPECT_LE(e, outer.EndTimer());
}

TEST(Timer, RepeatedEndsMeasureFromTheSameStart) {
  Timer t;
  t.StartTimer();
  sleepMs(20);
  double first = t.EndTimer();
  sleepMs(20);
  double second = t.EndTimer();
  EXPECT_GE(first, 0.020);
  EXPECT_GE(second, first + 0.019);  // a margin for the rounding of the sum
  EXPECT_EQ(t.elapsedTime, second);
}

TEST(Timer, StartForgetsTheTimeBefore) {
  Timer outer;
  Timer t;
  sleepMs(50);
  t.StartTimer();
  double e = t.EndTimer();
  double total = outer.EndTimer();
  EXPECT_GE(e, 0.0);
  EXPECT_LE(e, total - 0.049);
}

TEST(UpTime, DeltaInNanoseconds) {
  const uint64_t cases[][3] = {
      // later, earlier, expected
      {1000, 1000, 0},
      {1500, 1000, 500},
      {UINT64_MAX, 0, UINT64_MAX},
      // Readings out of order give no negative wrap-around.
      {1000, 1500, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsoluteDeltaToNanoseconds(c[0], c[1]), c[2]);
}

TEST(UpTime, ClockDoesNotGoBackAndCountsNanoseconds) {
  uint64_t a = UpTime();
  sleepMs(10);
  uint64_t b = UpTime();
  EXPECT_GE(b, a);
  EXPECT_GE(AbsoluteDeltaToNanoseconds(b, a), 10000000U);
}
