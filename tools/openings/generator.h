// Balanced openings for matches between deterministic engines: random lines from the opening,
// their end positions and duplicates, the strong search's score of each, the openings file
// (read_openings' form) and its balance check.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "utils/mt_random.h"

struct OpeningsOptions {
  int count = 400;  // openings to keep
  int minPlies = 4, maxPlies = 8;
  // Moves applied by the scoring search, and by the second, longer one that a kept line must
  // pass as well (0: none). The first is the strong client's budget.
  uint64_t nodes = SearchOptions().nodes;
  uint64_t checkNodes = 4 * SearchOptions().nodes;
  // The first mover's score a kept line lies within, both ends included.
  double minScore = 0.4, maxScore = 0.6;
  uint32_t seed = 1;  // of the lines' moves and of every scoring search
  int threads = 1;    // lines scored at once, each by a one-thread search
  // Lines made at most, duplicates included; 0: 100 for each opening asked.
  uint64_t candidates = 0;

  uint64_t candidateLimit() const {
    return candidates > 0 ? candidates : 100 * static_cast<uint64_t>(count);
  }
};

// The board of a position with the side to move: two lines reach the same position when
// their keys are equal, whichever pieces stand where.
struct PositionKey {
  uint64_t seat0 = 0, seat1 = 0;
  int toMove = 0;
  bool operator<(const PositionKey& o) const {
    return seat0 != o.seat0   ? seat0 < o.seat0
           : seat1 != o.seat1 ? seat1 < o.seat1
                              : toMove < o.toMove;
  }
  bool operator==(const PositionKey& o) const {
    return seat0 == o.seat0 && seat1 == o.seat1 && toMove == o.toMove;
  }
};
PositionKey position_key(const BreakthroughPosition& p);

// Whether a piece of either seat stands one step from its far row.
bool has_runner(const BreakthroughPosition& p);

// "f2e3 c7d6": the moves (breakthrough_code) in the tools' notation, one space between.
std::string line_text(const std::vector<uint16_t>& moves);

// A line of moves from the opening and where it ends.
struct OpeningLine {
  std::vector<uint16_t> moves;
  BreakthroughSearchGame end;
};

// plies moves from the opening, each drawn uniformly from the legal moves with rng; shorter
// when the game ends on the way.
OpeningLine random_line(mt_random& rng, int plies);

// The line of moves (move_text's words) played from the opening. Precondition: parse_opening
// accepts moves.
OpeningLine replay_line(const std::vector<std::string>& moves);

// The expected score of seat 0, the first mover, in [0, 1], by the strong client's search
// (one thread, no move time, nodes moves applied, seed) from the end of line: the mean outcome
// of its chosen move for the side to move, 1 or 0 where that is proven. Deterministic for a
// given line, budget and seed. The game must not be over.
double first_mover_score(const OpeningLine& line, uint64_t nodes, uint32_t seed);

// What became of a line.
enum class LineFate {
  kKept,
  kDuplicate,         // a position an earlier line reached
  kDecided,           // the game is over
  kRunner,            // a piece one step from its far row
  kUnbalanced,        // the score lies outside the bounds
  kUnbalancedOnCheck  // the second search's score lies outside the bounds
};
const char* fate_name(LineFate fate);

struct Candidate {
  OpeningLine line;
  LineFate fate = LineFate::kKept;
  double score = -1.0, checkScore = -1.0;  // -1: not searched
};

// The lines made, in order, up to the last one kept (all of them when the limit ended the run).
struct OpeningsRun {
  std::vector<Candidate> candidates;
  int kept = 0;
};

// Makes lines with the seed's generator (each of a length drawn from the plies range) and
// scores those that reach a new, undecided position without runners, with options.threads
// searches at once, until options.count lines are kept or options.candidateLimit() lines are
// made. The openings are those of a run with one thread, whatever options.threads. Reports
// progress on progress (null: none).
OpeningsRun generate_openings(const OpeningsOptions& options, FILE* progress);

// The scores' distribution: per bucket of width over [low, high), and their mean. Any bounds
// give at least one bucket and at most 10000, and every score lands in one count (NaN below).
struct ScoreSummary {
  std::vector<int> buckets;
  int below = 0, above = 0;  // outside [low, high]
  double mean = 0.0;
  int count = 0;
};
ScoreSummary summarize_scores(const std::vector<double>& scores, double low, double high,
                              double width);
// "0.40-0.42 12, 0.42-0.44 30, ...; mean 0.503", with the counts outside the range first.
std::string summary_text(const ScoreSummary& s, double low, double width);

// The openings file: '#' lines saying how it was made (command, date, commit, time taken
// unless seconds < 0, settings, what became of the lines made, the kept lines' plies and
// scores), then the kept lines.
void write_openings(FILE* out, const OpeningsOptions& options, const OpeningsRun& run,
                    const std::string& command, const std::string& date, double seconds);
// One row per line made, tab-separated: index, plies, moves, fate, score, second score ("-"
// where not searched).
void write_table(FILE* out, const OpeningsRun& run);

// The balance check of an openings file (read_openings): each opening's scores (options'
// budgets and seed, options.threads at once) and whether it keeps the rules of a generated line
// (plies within the range, a position no earlier opening reached, no runner), then the number
// of distinct positions, the plies, the scores' distribution and mean. The file is read under
// kOpeningsLimit (utils/files.h); its name and text are quoted escaped. Returns the exit status:
// 0 when every opening keeps the rules, 1 when one does not or a line is no opening, 2 when the
// file cannot be read (missing, a directory, past a limit).
int check_openings(const std::string& path, const OpeningsOptions& options, FILE* out, FILE* err);
