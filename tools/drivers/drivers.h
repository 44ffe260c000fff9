// Self-play and analysis on Breakthrough: option parsing and the runs behind bt-selfplay and
// bt-analyze.
#pragma once
#include <string>
#include <vector>

#include "breakthrough/BreakthroughSearch.h"
#include "tools/support/cli.h"

// Exit status of a search that could not get the memory it needed.
constexpr int kExitOutOfMemory = 3;

struct SelfplayOptions {
  int games = 1;
  bool seedSet = false;
  unsigned int seed = 0;  // for srandom; without --seed the time plus 10, as the client does
  // The client's options after its name, --nodes among them: the players' engine.
  SearchOptions search;
};

// bt-selfplay's app: "--games N --seed N" and the client's options, read into options.
void add_selfplay_options(CLI::App& app, SelfplayOptions& options);

// Plays the games between two players sharing the engine of the options (the client's UCT unless
// they say --strong, a move time counted from the start of each search), drawing the board after
// every play when terminal, else printing the driver's move lines; ends with the score table.
// Appends to moves.out and nodes.out in the working directory. Returns the exit status.
int run_selfplay(const SelfplayOptions& options, bool terminal);

struct AnalyzeOptions {
  int iterations = 20000;
  std::vector<std::string> moves;  // from the opening, seat 0 first, e.g. "f2e3"
  // The client's options after its name: with --strong the solver search analyses.
  SearchOptions search;
};

// bt-analyze's app: "[--iterations N] [MOVE ...]" and the client's options, read into options;
// iterations whose tree cannot fit the machine's memory are refused, and so are --nodes and
// --move-time without --strong: UCT's analysis runs its iterations.
void add_analyze_options(CLI::App& app, AnalyzeOptions& options);

// Analyses every legal move of the position with UCT and prints the tree statistics, then the
// moves with their values, best first; with the solver search, the moves with their visits,
// values and proofs, most visited first. Returns the exit status: 2 for a bad move or a position
// that is already decided; a search that runs out of memory ends the program with
// kExitOutOfMemory.
int run_analyze(const AnalyzeOptions& options);
