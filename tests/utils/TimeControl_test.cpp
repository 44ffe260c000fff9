// Deadlines measured from the moment a move was asked for.
#include "utils/TimeControl.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(MoveDeadline, WithoutALimitNeverExpires) {
  const MoveDeadline none;
  EXPECT_FALSE(none.limited());
  EXPECT_FALSE(none.expired());
}

TEST(MoveDeadline, EndsTheReserveBeforeTheLimit) {
  const SearchClock::time_point asked = SearchClock::now();
  struct Case {
    int limitMs;
    int reserveUs;
    int64_t expectedUs;  // end - asked
  } cases[] = {
      {100, 2000, 98000},
      {1, 0, 1000},
      {1, 2000, 0},  // the reserve eats the whole limit: the deadline is the moment asked
      {86400000, 2000, 86400000LL * 1000 - 2000},
  };
  for (const Case& c : cases) {
    const MoveDeadline d(asked, milliseconds(c.limitMs), microseconds(c.reserveUs));
    EXPECT_TRUE(d.limited());
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(d.end() - asked).count(), c.expectedUs)
        << c.limitMs << " ms, reserve " << c.reserveUs << " us";
  }
}

TEST(MoveDeadline, ExpiresOnceItsTimeHasPassed) {
  const MoveDeadline past(SearchClock::now() - milliseconds(50), milliseconds(10), microseconds(0));
  EXPECT_TRUE(past.expired());
  const MoveDeadline future(SearchClock::now(), milliseconds(60000), microseconds(0));
  EXPECT_FALSE(future.expired());
}

}  // namespace
