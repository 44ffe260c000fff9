// Result kinds (one value, one value per seat, an outcome distribution) and the search
// records that key a transposition table.
#pragma once
#include <vector>

#include "common/Algorithm.h"
#include "common/States.h"

// One value for the whole line, whatever the seat.
class minimaxval : public returnValue {
 public:
  minimaxval() = default;
  // Owns line from now on.
  minimaxval(double v, _Move* line) : returnValue(line, nullptr), value(v) {}
  // The first move only; the successor is not cloned.
  returnValue* clone(GameState* state) const override;
  void Print(int level) const override;
  double getValue(int) const override { return value; }

  double value = 0.0;
};

// One value per seat.
class maxnval : public returnValue {
 public:
  maxnval() = default;
  returnValue* clone(GameState* state) const override;
  void Print(int level) const override;
  // seat must be below 6.
  double getValue(int seat) const override { return values[seat]; }

  double values[GameState::kMaxPlayers] = {};
};

// A table of outcome probabilities, one row per outcome, and the line's real utility.
class outcomePDF : public returnValue {
 public:
  outcomePDF(std::vector<std::vector<double>> rows, double utility, _Move* line = nullptr)
      : returnValue(line, nullptr), outcomes(std::move(rows)), realUtility(utility) {}
  returnValue* clone(GameState* state) const override;
  void Print(int level) const override;

  std::vector<std::vector<double>> outcomes;
  double realUtility;
};

// An alpha-beta node: window, seat to move and depths; answer is NaN until set.
class minimaxState : public algorithmState {
 public:
  minimaxState(double a, double b, short next, short d, short limit);
  uint64_t hash_key() override;
  // The record with an answer decides; with no answer on either side, false.
  bool equals(State* other) override;
  void Print(int) const override;

  double alpha;
  double beta;
  double answer;
  short nextPlayer;
  short depth;
  short depthLimit;
};

// A max-n node: bound, seat and depth.
class maxnState : public algorithmState {
 public:
  maxnState(double b, short p, short d) : bound(b), player(p), depth(d) {}
  uint64_t hash_key() override;
  bool equals(State* other) override;
  void Print(int) const override;

  double bound;
  short player;
  short depth;
};
