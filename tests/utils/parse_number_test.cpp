// Whole and real numbers from command-line words, whole words only and within range.
#include "utils/parse_number.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseNumber, WholeWordsWithinRange) {
  struct Case {
    const char* text;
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
    EXPECT_EQ(parse_number(c.text, c.low, c.high, v), c.ok) << "'" << c.text << "'";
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
    double v = -7.0;
    EXPECT_EQ(parse_real(c.text, 0.0, 1.0, v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
