// Ratings of K engines from the games among them: maximum-likelihood Elo under the logistic
// (Bradley-Terry) model with 95% intervals, the crosstable, and the lines that print both.
#pragma once
#include <string>
#include <vector>

// One game that counts: engines a and b (indices, a != b) and a's score, 1, 0.5 or 0. A game
// without result (ply cap, stopped) counts 0.5 for each side, as a draw would: it says the
// two could not separate, which is evidence, and keeps each engine's points a share of its
// games. A game never played is no game: leave it out.
struct RatedGame {
  int a = 0, b = 0;
  double score_a = 0.5;
};

// What one engine scored against one other.
struct PairResult {
  int wins = 0, losses = 0, no_result = 0;
  int games() const { return wins + losses + no_result; }
  double points() const { return wins + 0.5 * no_result; }
};

// Every ordered pair's results; the cell (i, j) and the cell (j, i) are mirror images.
class Crosstable {
 public:
  // Throws std::invalid_argument with fewer than two names.
  explicit Crosstable(std::vector<std::string> names);

  // Counts a game in (a, b) and its mirror in (b, a). Throws std::invalid_argument, naming
  // the fault, on an index out of range, a == b, or a score other than 1, 0.5 and 0.
  void add(const RatedGame& game);
  // Counts wins, losses and games without result of a against b (and their mirror) at once,
  // for a caller that keeps its own totals. Throws as add does, and on a negative count.
  void add(int a, int b, const PairResult& of_a);

  int engines() const { return static_cast<int>(names_.size()); }
  const std::vector<std::string>& names() const { return names_; }
  const PairResult& at(int i, int j) const { return cells_[i * engines() + j]; }
  int games(int engine) const;      // every game the engine played
  double points(int engine) const;  // its points over them

 private:
  void check_pair(int a, int b) const;

  std::vector<std::string> names_;
  std::vector<PairResult> cells_;  // [i * engines + j], seen from i
};

Crosstable make_crosstable(const std::vector<std::string>& names,
                           const std::vector<RatedGame>& games);

// The rating of one engine.
//
// An engine without games: Elo 0, error +inf, a group of its own.
// Where no finite maximum exists (a set of engines scored every point, or none, against the
// others it met), the engines split into sets that are each rated on their own; the set
// holding the anchor (with the average as anchor, the largest set) keeps finite ratings, the
// sets above it +inf and those below it -inf, error +inf. With the average as anchor and no
// single largest set, the top and bottom sets take +inf and -inf in turn until one set is
// left or a largest one appears. Never NaN.
struct EngineRating {
  std::string name;
  double elo = 0.0;    // +inf / -inf as above
  double error = 0.0;  // half the 95% interval: 1.959964 standard errors; 0 for an engine its
                       // group's anchor fixes (the anchor, or the only finite one)
  int games = 0;
  double points = 0.0;
  int group = 0;  // engines of one group are rated on one scale (an infinite one against the
                  // finite ones of its group); different groups are not comparable
};

struct Ratings {
  std::vector<EngineRating> engines;  // in the order of the names
  std::vector<int> order;             // indices into engines, best first
  int anchor = -1;                    // the engine fixed at 0; -1: the average of each group
  int groups = 0;
  bool connected = true;  // one group: every rating comparable with every other
  bool converged = true;  // every group's fit met its tolerance within its iteration cap
};

// Maximum-likelihood Elo over every game of the crosstable, P(a beats b) = 1 / (1 +
// 10^((R_b - R_a) / 400)), by Newton's method with a backtracking line search. anchor is the
// engine fixed at Elo 0, or -1 to fix each group's average of finite ratings at 0; in a group
// without the anchor that average is fixed at 0 too. Intervals come from the observed
// information at the maximum, with the constraint applied: the anchor's row and column left
// out, or the pseudo-inverse for the average. Throws std::invalid_argument on an anchor out
// of range.
Ratings compute_ratings(const Crosstable& table, int anchor = -1);
Ratings compute_ratings(const std::vector<std::string>& names, const std::vector<RatedGame>& games,
                        int anchor = -1);

// The index of the engine with that name, or -1.
int engine_index(const std::vector<std::string>& names, const std::string& name);

// The ratings table, best first, then what the Elo is relative to and notes on infinite
// ratings and separate groups:
//   Rank  Name   Elo    +/-  Games  Points  Score
//      1  Alpha  +45.3  20.1   200   125.0  62.5%
// Elo "+inf" / "-inf"; "+/-" is "-" when infinite.
std::vector<std::string> ratings_lines(const Ratings& ratings);
// The crosstable in the order given (ratings.order, or every engine in turn when empty): a
// row per engine, its points and games against each column ("6.5/10"), then one line per
// pair that played with its wins, losses and games without result.
std::vector<std::string> crosstable_lines(const Crosstable& table,
                                          const std::vector<int>& order = {});
