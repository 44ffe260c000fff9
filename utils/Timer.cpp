// Timer on the uptime clock.
#include "utils/Timer.h"

#include "utils/UpTime.h"

// Keeps one start reading; EndTimer leaves it in place, so repeated calls measure from the same
// start.
Timer::Timer() : startTicks(UpTime()) {}

void Timer::StartTimer() { startTicks = UpTime(); }

double Timer::EndTimer() {
  elapsedTime = static_cast<double>(AbsoluteDeltaToNanoseconds(UpTime(), startTicks)) / 1e9;
  return elapsedTime;
}
