// Running totals of a match from its records: the score, by seat and by fault, the games
// without result and the duplicates, and the summary printed from them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/referee/records.h"
#include "tools/referee/stats.h"

// Running totals of a match, seen from the first engine (index 0).
class MatchTally {
 public:
  MatchTally(const std::string& first, const std::string& second) : names_{first, second} {}

  // False when the record's players are not the match's two engines.
  bool add(const GameRecord& record);

  int wins() const { return wins_[0]; }  // of the first engine
  int losses() const { return wins_[1]; }
  int decided() const { return wins_[0] + wins_[1]; }
  int finished() const { return finished_; }
  int aborted() const { return aborted_; }
  int duplicates() const { return duplicates_; }
  const std::string& name(int engine) const { return names_[engine]; }
  // Wins and losses of an engine in a seat (0: moving first).
  int seatWins(int engine, int seat) const { return seatWins_[engine][seat]; }
  int seatLosses(int engine, int seat) const { return seatLosses_[engine][seat]; }
  // Losses of an engine by fault, by reason.
  const std::map<Termination, int>& forfeits(int engine) const { return forfeits_[engine]; }
  // The first engine's scores over the complete pairs (both games counted), a game without
  // result as half a point.
  const Pentanomial& pentanomial() const { return pentanomial_; }
  long long pairs() const;
  // Games counted that are not part of a complete pair.
  long long unpaired() const { return finished_ - 2 * pairs(); }
  // The SPRT's log-likelihood ratio under its model, and its decision.
  double sprtLlr(const SprtSettings& sprt) const;
  SprtDecision sprtDecision(const SprtSettings& sprt) const;

  // "Score of A vs B: 40 - 22  [0.645] 62"
  std::string scoreLine() const;
  // The lines of the end-of-match summary.
  std::vector<std::string> summary(const SprtSettings& sprt) const;

 private:
  std::string names_[2];
  int wins_[2] = {0, 0};
  int seatWins_[2][2] = {{0, 0}, {0, 0}};  // [engine][seat]
  int seatLosses_[2][2] = {{0, 0}, {0, 0}};
  std::map<Termination, int> forfeits_[2];  // losses by fault, by reason
  int finished_ = 0;
  int aborted_ = 0;
  int duplicates_ = 0;
  Pentanomial pentanomial_ = {0, 0, 0, 0, 0};
  // The first engine's half points in the one game counted of each pair still incomplete,
  // by pair (from 0), with that game's number.
  std::unordered_map<int, std::pair<int, int>> halves_;
  // A 64-bit hash of each game's colours and moves: a fixed few bytes a game however long the
  // match, with a chance of about n^2 / 2^65 that two of n different games collide (3e-8 for
  // a million games).
  std::unordered_set<uint64_t> seen_;
};

// "Summary:" and the summary lines, as the referee prints them at the end of a match.
// False when a line could not be written.
bool print_summary(FILE* out, const MatchTally& tally, const SprtSettings& sprt);
