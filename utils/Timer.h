// Wall-clock stopwatch on the monotonic uptime clock.
#pragma once
#include <cstdint>

class Timer {
 public:
  // Starts the clock too, so EndTimer without StartTimer measures from construction.
  Timer();
  void StartTimer();
  // Seconds since the last StartTimer; also kept in elapsedTime.
  double EndTimer();

  uint64_t startTicks;
  double elapsedTime = 0.0;
};
