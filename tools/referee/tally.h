// Running totals of a match from its records: the score, by seat and by fault, the games
// without result and the duplicates, the SPRT's decision, and the summary printed from them.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/referee/ratings.h"
#include "tools/referee/records.h"
#include "tools/referee/stats.h"

// The SPRT's decision as the match takes it: at the first game after which the LLR lies on
// or beyond a bound, in the order the games are counted. It stands whatever games are counted
// after it (those under way when it was taken, played out).
struct SprtVerdict {
  SprtDecision decision = SprtDecision::kContinue;
  double llr = 0.0;     // the LLR that reached the bound
  int game = 0;         // the game whose record took it there: under the pair model, the one
                        // that completed the pair
  int counted = 0;      // games counted then, that one included
  long long pairs = 0;  // complete pairs then
};

// A set of 64-bit hashes in one table at most half full (open addressing): 16 to 32 bytes a
// hash, however many.
class HashSet64 {
 public:
  // False when h is in the set already. 0 and 1 count as one hash, 0 marking a free slot.
  bool insert(uint64_t h);
  size_t size() const { return size_; }

 private:
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
};

// What one engine scored against another.
struct PairingCount {
  int wins = 0, losses = 0, noResult = 0;
  int games() const { return wins + losses + noResult; }
};

// Running totals of a match, seen from the first engine (index 0); of a tournament (more than
// two engines), each pairing's besides.
class MatchTally {
 public:
  // The tally of a match whose SPRT, when enabled, is sprt.
  MatchTally(const std::string& first, const std::string& second,
             const SprtSettings& sprt = SprtSettings())
      : MatchTally(std::vector<std::string>{first, second}, sprt) {}
  // Of two or more engines; an SPRT only with two.
  explicit MatchTally(const std::vector<std::string>& names,
                      const SprtSettings& sprt = SprtSettings());

  // False when the record's players are not two of the match's engines. The SPRT decides on
  // the records in the order they come: the order the match counted them (counting_order).
  bool add(const GameRecord& record);

  size_t engines() const { return names_.size(); }
  int wins() const { return wins_[0]; }  // of the first engine, against the others
  int losses() const { return losses_[0]; }
  int decided() const { return wins_[0] + losses_[0]; }
  // What engine a scored against engine b.
  const PairingCount& pairing(size_t a, size_t b) const { return pairings_[a * engines() + b]; }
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
  // The log-likelihood ratio of the test under its model over every game counted.
  double sprtLlr(const SprtSettings& test) const;
  const SprtSettings& sprt() const { return sprt_; }
  // The match's SPRT decision; kContinue while it has none (and without an SPRT).
  const SprtVerdict& sprtVerdict() const { return verdict_; }
  bool sprtDecided() const { return verdict_.decision != SprtDecision::kContinue; }
  // Whether a game counted was played by a shard: the SPRT's decision stopped no game then.
  bool sharded() const { return sharded_; }
  // Games counted after the decision: in the totals, not in the test.
  int afterDecision() const { return sprtDecided() ? finished_ - verdict_.counted : 0; }

  // "Score of A vs B: 40 - 22  [0.645] 62": the first engine's, or what a scored against b.
  std::string scoreLine(size_t a = 0, size_t b = 1) const;
  // The ratings of the engines and the crosstable, as the summary of a tournament prints them;
  // anchor names the engine rated 0 ("": their average is 0).
  std::vector<std::string> ratingLines() const;
  // Each pairing's counts, and the engines' ratings from them.
  Crosstable crosstable() const;
  Ratings ratings() const;
  void setAnchor(const std::string& anchor) { anchor_ = anchor; }
  // The lines of the end-of-match summary.
  std::vector<std::string> summary() const;

 private:
  PairingCount& pairing_(size_t a, size_t b) { return pairings_[a * engines() + b]; }
  // The lines of each engine: wins, losses, by seat and by fault.
  std::vector<std::string> engineLines() const;
  // The lines of the score, the Elo, the pairs and the SPRT of a match of two engines.
  std::vector<std::string> matchLines() const;

  std::vector<std::string> names_;
  std::string anchor_;
  SprtSettings sprt_;
  SprtVerdict verdict_;
  // By engine.
  std::vector<int> wins_, losses_;
  std::vector<std::array<int, 2>> seatWins_, seatLosses_;  // [engine][seat]
  std::vector<std::map<Termination, int>> forfeits_;       // losses by fault, by reason
  std::vector<PairingCount> pairings_;                     // [a * engines + b]
  int finished_ = 0;
  bool sharded_ = false;  // a game counted was played by a shard, which no decision stops
  int aborted_ = 0;
  int duplicates_ = 0;
  Pentanomial pentanomial_ = {0, 0, 0, 0, 0};
  // The first engine's half points in the one game counted of each pair still incomplete,
  // by pair (from 0), with that game's number.
  std::unordered_map<int, std::pair<int, int>> halves_;
  // A 64-bit hash of each game's colours and moves: a fixed few bytes a game however long the
  // match, with a chance of about n^2 / 2^65 that two of n different games collide (3e-8 for
  // a million games).
  HashSet64 seen_;
};

// "Summary:" and the summary lines, as the referee prints them at the end of a match.
// False when a line could not be written.
bool print_summary(FILE* out, const MatchTally& tally);

// "H1 accepted at game 16 (LLR 3.347, bounds [-2.944, 2.944])": the decision, where the
// match took it, and the test's figures then. Precondition: tally.sprtDecided().
std::string sprt_verdict_text(const MatchTally& tally);

// The records in the order the referee counted them, the order its SPRT decided in: by
// `counted`; records without it (written before the referee kept it) first, and ties (the
// shards of a match, each counted on its own), in game-number order.
std::vector<const GameRecord*> counting_order(const std::vector<GameRecord>& records);
