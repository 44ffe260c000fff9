// Wall-clock time control for searches: a deadline measured from the moment a move was asked
// for, so that whatever happened before the search (reading the request, earlier work) counts.
#pragma once
#include <chrono>
#include <cstdint>

using SearchClock = std::chrono::steady_clock;

class MoveDeadline {
 public:
  // No limit: never expires.
  MoveDeadline() = default;
  // Expires `reserve` before asked + limit, leaving that much for the reply. A reserve larger
  // than the limit leaves nothing: the deadline is the moment asked.
  MoveDeadline(SearchClock::time_point asked, std::chrono::milliseconds limit,
               std::chrono::microseconds reserve);

  bool limited() const { return limited_; }
  // Reads the clock only when a limit is set.
  bool expired() const { return limited_ && SearchClock::now() >= end_; }
  SearchClock::time_point end() const { return end_; }

 private:
  bool limited_ = false;
  SearchClock::time_point end_{};
};
