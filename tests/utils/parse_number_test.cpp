// Whole and real numbers from command-line words, whole words only and within range.
#include "utils/parse_number.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of command-line words through parse_number, parse_real and parse_duration, checking
// both the verdict and, for accepted words, the stored value. Each row starts from a fresh output
// variable holding a number its table never expects, so a parser that reports success without
// storing anything fails. The tests share no state and can run in any order.
TEST(ParseNumber, WholeWordsWithinRange) {
  struct Case {
    const char* text;
    // Both bounds are inclusive: 10 passes for 0 to 10, while 0 fails for 1 to 10.
    unsigned long long low, high;
    bool ok;
    unsigned long long value;
  } cases[] = {
      {"0", 0, 10, true, 0},
      {"10", 0, 10, true, 10},
      {"11", 0, 10, false, 0},
      {"0", 1, 10, false, 0},
      {"007", 0, 10, true, 7},
      {"18446744073709551615", 0, ~0ULL, true, ~0ULL},
      {"18446744073709551616", 0, ~0ULL, false, 0},  // past 64 bits
      {"-1", 0, ~0ULL, false, 0},
      {"+1", 0, 10, false, 0},
      {" 1", 0, 10, false, 0},
      {"1 ", 0, 10, false, 0},
      {"12ms", 0, 100, false, 0},
      {"", 0, 10, false, 0},
  };
  for (const Case& c : cases) {
    unsigned long long v = 12345;
    // The quotes in the failure message make the empty word and stray spaces, as in " 1", visible.
    EXPECT_EQ(parse_number(c.text, c.low, c.high, v), c.ok) << "'" << c.text << "'";
    // The value in a refused row is only filler and is not compared.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  unsigned long long v = 0;
  EXPECT_FALSE(parse_number(nullptr, 0, 10, v));
}

TEST(ParseNumber, RealWordsWithinRange) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"0.4", true, 0.4},
      {"1", true, 1.0},
      {"0", true, 0.0},
      {"1.5", false, 0.0},
      {"-0.1", false, 0.0},
      {"0.4x", false, 0.0},
      {" 0.4", false, 0.0},
      {"", false, 0.0},
      {"nan", false, 0.0},
      // Hexadecimal is 0.5 to strtod.
      {"0x0.8", false, 0.0},
      {"1e-1", true, 0.1},
      {"+0.5", true, 0.5},
  };
  for (const Case& c : cases) {
    // Outside the 0 to 1 range asked for, so it cannot pass for a parsed result.
    double v = -7.0;
    EXPECT_EQ(parse_real(c.text, 0.0, 1.0, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

// Times in the bare unit the option counts: the unit's factor and the refusals come from the
// words themselves (75 ms is 0.075 s by hand), not from the parser.
TEST(ParseNumber, DurationsWithAndWithoutUnit) {
  struct Case {
    const char* text;
    // The unit assumed for a word without a suffix, and the unit of the result: "1.5s" gives 1500
    // under kMilliseconds but 1.5 under kSeconds.
    TimeUnit bare;
    bool ok;
    double value;
  } cases[] = {
      {"30", TimeUnit::kSeconds, true, 30.0},
      {"0.5", TimeUnit::kSeconds, true, 0.5},
      {"75ms", TimeUnit::kSeconds, true, 0.075},
      {"2s", TimeUnit::kSeconds, true, 2.0},
      {"1.5s", TimeUnit::kSeconds, true, 1.5},
      {"75", TimeUnit::kMilliseconds, true, 75.0},
      {"75ms", TimeUnit::kMilliseconds, true, 75.0},
      {"1.5s", TimeUnit::kMilliseconds, true, 1500.0},
      {"2s", TimeUnit::kMilliseconds, true, 2000.0},
      {"0s", TimeUnit::kSeconds, true, 0.0},
      {"-1", TimeUnit::kSeconds, false, 0.0},
      {"-1s", TimeUnit::kSeconds, false, 0.0},
      {"-0", TimeUnit::kSeconds, false, 0.0},
      {"2min", TimeUnit::kSeconds, false, 0.0},
      {"2S", TimeUnit::kSeconds, false, 0.0},
      {"2 s", TimeUnit::kSeconds, false, 0.0},
      {"2sms", TimeUnit::kSeconds, false, 0.0},
      {"ms", TimeUnit::kSeconds, false, 0.0},
      {"s", TimeUnit::kSeconds, false, 0.0},
      {"", TimeUnit::kSeconds, false, 0.0},
      {"nan", TimeUnit::kSeconds, false, 0.0},
      {"nans", TimeUnit::kSeconds, false, 0.0},
      {"inf", TimeUnit::kMilliseconds, false, 0.0},
      {"infs", TimeUnit::kMilliseconds, false, 0.0},
      {"0x10s", TimeUnit::kSeconds, false, 0.0},
      {"1e400s", TimeUnit::kSeconds, false, 0.0},
      {"5e", TimeUnit::kSeconds, false, 0.0},
      {"1..5s", TimeUnit::kSeconds, false, 0.0},
      // Past the range once converted: 2000 s is 2e6 ms.
      {"2000s", TimeUnit::kMilliseconds, false, 0.0},
      {"1000001ms", TimeUnit::kSeconds, false, 0.0},
  };
  for (const Case& c : cases) {
    double v = -7.0;
    // The same span in either unit, 1000 s being 1e6 ms. The limit applies after conversion, so
    // 1000001ms is refused as 1000.001 s.
    const double high = c.bare == TimeUnit::kSeconds ? 1000.0 : 1e6;
    EXPECT_EQ(parse_duration(c.text, c.bare, 0.0, high, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    } else {
      // Exact comparison is right here, since the starting value must survive untouched.
      EXPECT_EQ(v, -7.0) << c.text << ": a refused word leaves the value";
    }
  }
  double v = 0.0;
  EXPECT_FALSE(parse_duration(nullptr, TimeUnit::kSeconds, 0.0, 1.0, v));
  // 75 ms is the double nearest 0.075 s, as the bare word 0.075 gives.
  ASSERT_TRUE(parse_duration("75ms", TimeUnit::kSeconds, 0.0, 1.0, v));
  // EXPECT_DOUBLE_EQ in the table forgives a few units in the last place; this comparison allows
  // no rounding difference.
  EXPECT_EQ(v, 0.075);
}

}  // namespace
