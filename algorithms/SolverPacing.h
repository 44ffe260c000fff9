// When a solver search on a game clock stops: at the time it aims at, unless its best move changed
// late or its value fell since the previous search, when it may run on to a cap; and before
// either once the most visited root move can no longer be overtaken in the time left (with a
// fallen value, the time to the cap). One thread
// of the search shows the pacer the root every few iterations; the pacer itself never reads the
// clock, so that a test can hand it any course of a search.
#pragma once
#include <chrono>
#include <cstdint>

#include "utils/TimeControl.h"

namespace mcts {

// One look at the root of a search under way.
struct RootProgress {
  SearchClock::time_point now;
  uint64_t iterations = 0;  // of this search so far, over all its threads
  int moves = 0;            // root moves not proven lost
  int best = -1;            // the most visited of them, by its index among the root's children
  int64_t bestVisits = 0, secondVisits = 0;
  double bestValue = 0.0;  // the best move's mean outcome for the side to move at the root
};

class Pacer {
 public:
  enum Verdict {
    kGoOn,
    kSettled,   // the best move's lead is more than the iterations the time left can give
    kOnlyMove,  // at most one move is not proven lost
    kTarget,    // the time aimed at has come, and nothing asks for more
    kCap,       // the latest it may run has come
  };
  // A best move that took the lead within this share of the time searched so far changed late.
  static constexpr double kLateShare = 0.25;
  // A fall of the best move's value below the previous search's that asks for more time.
  static constexpr double kValueFall = 0.1;
  // Iterations before the speed of the search counts: the first ones say little about it.
  static constexpr uint64_t kTrustedIterations = 256;

  // The next search aims to end at target and may run on to cap (no earlier than target).
  void aim(SearchClock::time_point target, SearchClock::time_point cap) {
    target_ = target;
    cap_ = cap < target ? target : cap;
  }
  // The search's iterations start at now.
  void begin(SearchClock::time_point now) {
    start_ = bestSince_ = now;
    best_ = -1;
    extended_ = false;
    verdict_ = kGoOn;
  }
  // Whether the search stops now, as p shows it; kGoOn while it goes on.
  Verdict check(const RootProgress& p) {
    verdict_ = decide(p);
    return verdict_;
  }
  // The value the search chose its move with: the next search's fall is measured from it.
  void finished(double value) {
    previous_ = value;
    hasPrevious_ = true;
  }

  // Whether the search ran past its target.
  bool extended() const { return extended_; }
  Verdict verdict() const { return verdict_; }
  // Where the search now means to end: the target, or the cap once extended.
  SearchClock::time_point end() const { return extended_ ? cap_ : target_; }

 private:
  Verdict decide(const RootProgress& p) {
    if (p.moves <= 1) return kOnlyMove;
    // The first best seen has led since the start.
    if (p.best != best_) {
      if (best_ >= 0) bestSince_ = p.now;
      best_ = p.best;
    }
    if (p.now >= cap_) return kCap;
    // A move without visits has no value yet. A fall seen once the speed counts gives the
    // search its cap at once, so that its lead is judged against the cap.
    const bool fell = hasPrevious_ && p.bestVisits > 0 && previous_ - p.bestValue > kValueFall;
    const bool trusted = p.iterations >= kTrustedIterations && p.now > start_;
    if (fell && trusted) extended_ = true;
    if (p.now >= target_ && !extended_) {
      const bool late = p.now - bestSince_ < (p.now - start_) * kLateShare;
      if (!late && !fell) return kTarget;
      extended_ = true;
    }
    if (trusted) {
      using Seconds = std::chrono::duration<double>;
      const double spent = Seconds(p.now - start_).count();
      const double left = Seconds(end() - p.now).count();
      const double toCome = static_cast<double>(p.iterations) * left / spent;
      if (static_cast<double>(p.bestVisits - p.secondVisits) > toCome) return kSettled;
    }
    return kGoOn;
  }

  SearchClock::time_point target_{}, cap_{}, start_{}, bestSince_{};
  int best_ = -1;
  bool extended_ = false;
  Verdict verdict_ = kGoOn;
  double previous_ = 0.0;
  bool hasPrevious_ = false;
};

}  // namespace mcts
