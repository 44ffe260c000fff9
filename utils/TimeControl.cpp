// Wall-clock deadlines for searches.
#include "utils/TimeControl.h"

// Fixes the end once, in microseconds: a 100 ms limit with a 30000 us reserve ends 70 ms after
// asked.
MoveDeadline::MoveDeadline(SearchClock::time_point asked, std::chrono::milliseconds limit,
                           std::chrono::microseconds reserve)
    : limited_(true) {
  const auto budget = std::chrono::duration_cast<std::chrono::microseconds>(limit) - reserve;
  end_ = asked + (budget.count() > 0 ? budget : std::chrono::microseconds(0));
}
