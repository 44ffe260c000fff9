// Self-play and analysis on Breakthrough: option parsing and the runs behind bt-selfplay and
// bt-analyze.
#pragma once
#include <string>
#include <vector>

#include "breakthrough/BreakthroughSearch.h"

struct SelfplayOptions {
  int games = 1;
  unsigned long nodes = 1000000;  // node limit of every search
  bool seedSet = false;
  unsigned int seed = 0;  // for srandom; without --seed the time plus 10, as the client does
  bool help = false;
  // The client's options after its name; --nodes sets both.
  SearchOptions search;
};

// Reads "--games N --nodes N --seed N --help"; false with the reason in why.
bool parse_selfplay_args(int argc, char** argv, SelfplayOptions& options, std::string& why);
extern const char kSelfplayUsage[];

// Plays the games between two UCT players with the client's settings, drawing the board after
// every play when terminal, else printing the driver's move lines; ends with the score table.
// Appends to moves.out and nodes.out in the working directory. Returns the exit status.
int run_selfplay(const SelfplayOptions& options, bool terminal);

struct AnalyzeOptions {
  int iterations = 20000;
  std::vector<std::string> moves;  // from the opening, seat 0 first, e.g. "f2e3"
  bool help = false;
  // The client's options after its name: with any but --nodes, the solver search analyses.
  SearchOptions search;
};

bool parse_analyze_args(int argc, char** argv, AnalyzeOptions& options, std::string& why);
extern const char kAnalyzeUsage[];

// Analyses every legal move of the position with UCT and prints the tree statistics, then the
// moves with their values, best first; or, with the solver search, the moves with their visits,
// values and proofs, most visited first. Returns the exit status: 2 for a bad move or a position
// that is already decided.
int run_analyze(const AnalyzeOptions& options);

// "b2" for square 9.
std::string square_text(int square);
