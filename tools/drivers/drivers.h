// Self-play and analysis on Breakthrough: option parsing and the runs behind bt-selfplay and
// bt-analyze.
#pragma once
#include <string>
#include <vector>

// Exit status of a search that could not get the memory it needed.
constexpr int kExitOutOfMemory = 3;

struct SelfplayOptions {
  int games = 1;
  unsigned long nodes = 1000000;  // node limit of every search
  bool seedSet = false;
  unsigned int seed = 0;  // for srandom; without --seed the time plus 10, as the client does
  bool help = false;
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
};

// Reads "--iterations N --help" and the moves; false with the reason in why, also for
// iterations whose tree cannot fit the machine's memory.
bool parse_analyze_args(int argc, char** argv, AnalyzeOptions& options, std::string& why);
extern const char kAnalyzeUsage[];

// Analyses every legal move of the position with UCT and prints the tree statistics, then the
// moves with their values, best first. Returns the exit status: 2 for a bad move or a position
// that is already decided; a search that runs out of memory ends the program with
// kExitOutOfMemory.
int run_analyze(const AnalyzeOptions& options);
