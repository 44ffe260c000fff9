// The client's engines: the options after the player's name, the engine they ask for, and the
// strong engine, the templated solver search on Breakthrough as an Algorithm that players can
// ask for moves.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/SolverMCTS.h"
#include "breakthrough/BreakthroughKnowledge.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "breakthrough/ClientClock.h"
#include "breakthrough/ClientSearch.h"
#include "breakthrough/SearchRecord.h"
#include "common/Algorithm.h"
#include "utils/TimeControl.h"

// What the options after the name ask for. Each default is the one the client plays with, and
// is written only here.
struct SearchOptions {
  // The strong engine in place of the client's UCT.
  bool strong = false;
  int moveTimeMs = 0;  // wall time per move; 0: none
  bool nodesSet = false;
  uint64_t nodes = kClientNodeLimit;  // moves applied per search
  // The strong engine's own settings.
  int threads = 1;
  bool rootParallel = false;
  // Parts turned off, for measuring each on its own: kWithout* bits.
  unsigned without = 0;
  int playoutPlies = 16;
  double minimaxWeight = 0.4;
  // Narrower than UCT's 0.5 on outcomes in [0, 1]: the evaluation and the proofs make it pay
  // (0.3 beat 0.5 at equal time).
  double exploration = 0.3;
  // Weight of the move model's priors in selection.
  double priorWeight = 1.0;
  // The trained models' weights (--weights) and the file they came from; null: the ones
  // compiled in.
  std::shared_ptr<const model::Weights> weights;
  std::string weightsPath;
  // The first option read that only the strong engine uses; null while none was.
  const char* strongOnlyGiven = nullptr;
  // The match client's own: the moves from the start it plays for its side while the game
  // follows them (as move_text writes them; empty: none), and the seed of its position's
  // generator and of the strong engine (unset: the generator's fixed stream, the clock).
  std::vector<std::string> opening;
  // Where the client appends the records of its searches once a game is over (empty: none).
  std::string recordPath;
  bool seedSet = false;
  uint64_t seed = 0;
  // The match client's game clock, each move's time a share of it (none: not set); the first
  // option read that needs --game-time, null while none was.
  ClockSettings clock;
  const char* clockOnlyGiven = nullptr;

  // The node budget of each search: --nodes, else the client's unless a move time or a clock
  // replaces it; 0 for none.
  uint64_t nodeLimit() const { return (moveTimeMs > 0 || clock.set()) && !nodesSet ? 0 : nodes; }
};

enum : unsigned {
  kWithoutSolver = 1,
  kWithoutEval = 2,
  kWithoutMinimax = 4,
  kWithoutReuse = 8,
  kWithoutGuard = 16,
  // The trained models, each on its own: the move priors in selection, the move model in the
  // playouts, the value model in place of the hand evaluation.
  kWithoutPriors = 32,
  kWithoutPolicy = 64,
  kWithoutValue = 128,
};

// One option after the name, for the client's parser and for programs that register the options
// with a parser of their own: its word, its value's placeholder ("" for a flag), what it does
// (with its default), whether only --strong uses it, whether only the match client has it (the
// other programs leave it out), and how its value is stored.
struct SearchOption {
  const char* name;
  const char* value;
  std::string help;
  bool strongOnly;
  bool clientOnly;
  // Stores the value (null for a flag) in options; false with the reason in why.
  bool (*store)(const char* value, SearchOptions& options, std::string& why);

  bool isFlag() const { return value[0] == '\0'; }
  // Reads the option with its value (null for a flag) into options, noting an option that only
  // --strong uses for check_search_options; false with the reason in why.
  bool read(const char* value, SearchOptions& options, std::string& why) const;
};
// Every option, in the order of the usage text.
const std::vector<SearchOption>& search_option_table();
// "options after the name:" and one line per option.
std::string search_options_usage();

// Reads the options in argv[first..argc-1] with the table, then checks them; false with the
// reason in why.
bool parse_search_options(int argc, char** argv, int first, SearchOptions& options,
                          std::string& why);
// The check once every option is read: the strong engine's options need --strong, the clock's
// --game-time, and --game-time goes without --move-time.
bool check_search_options(const SearchOptions& options, std::string& why);
// The files of one run: the weights it read are no file it writes (the records, or a log it
// appends to in the working directory, such as "nodes.out"), nor are the records one of the
// logs. Compared by device and inode (the weights through links; the records and the logs,
// never followed, as themselves), a file still to be made by its directory and name. False with
// "--record: 'PATH' is also ...: give it another name" in why, before anything is written.
bool check_run_files(const SearchOptions& options, const std::vector<std::string>& logs,
                     std::string& why);

// The strong engine's search settings from the options, the node budget with them.
mcts::Settings solver_settings(const SearchOptions& options);
// What the strong engine's search knows from the options: the playout guards and the trained
// models (--weights, else the ones compiled in), each part switched off by its --without. The
// priors are there whenever the weights are; the settings' prior weight says whether the search
// asks for them.
BreakthroughKnowledge search_knowledge(const SearchOptions& options);

// The strong engine's search.
using StrongSearch = mcts::Search<BreakthroughSearchGame, BreakthroughKnowledge>;

class BreakthroughSolverSearch : public Algorithm {
 public:
  // Time is measured from *asked when it is given (the moment the move was asked for), else
  // from the call of Play; moveTimeMs 0 leaves only the move budget. asked must outlive this.
  BreakthroughSolverSearch(const mcts::Settings& settings, int moveTimeMs,
                           const SearchClock::time_point* asked = nullptr,
                           const BreakthroughKnowledge& knowledge = {}, uint32_t seed = 1);

  // The chosen move as a minimaxval holding a copy of the legal move (its value the move's
  // mean outcome, in [0, 1]); null when the position has no move. Appends to nodes.out.
  returnValue* Play(GameState* state, Player* player) override;
  // The search of Play on the Breakthrough position in state, counters and all, without the
  // move record or the log; search() holds its tree afterwards.
  StrongSearch::Result runSearch(GameState* state);
  const char* getName() override { return name_.c_str(); }

  StrongSearch& search() { return search_; }
  // On a game clock: from the next search on, each aims at share and may run on to cap (at least
  // share), both counted like the move time; the pacer stops it at share, before it once its
  // move is settled, or up to cap when the move changed late or its value fell.
  void pace(std::chrono::milliseconds share, std::chrono::milliseconds cap,
            const SearchClock::time_point* asked);
  const mcts::Pacer& pacer() const { return pacer_; }
  // With keep, each Play adds the record of its search (without the winner) to records().
  void keepRecords(bool keep) { keepRecords_ = keep; }
  std::vector<SearchRecord>& records() { return records_; }

 private:
  StrongSearch search_;
  bool paced_ = false;
  std::chrono::milliseconds paceShare_{0};
  mcts::Pacer pacer_;
  std::string name_;
  bool keepRecords_ = false;
  std::vector<SearchRecord> records_;
};

// The seed of the strong engine's search: --seed folded to 32 bits, else from the clock.
uint32_t strong_seed(const SearchOptions& options);

// The engine the options ask for, the caller's: without --strong the client's UCT
// (make_client_search, with the options' node budget and move time), else a new
// BreakthroughSolverSearch. A move time counts from *asked when it is given (the moment each
// move was asked for; it must outlive the engine), else from the start of each search.
std::unique_ptr<Algorithm> make_engine(const SearchOptions& options,
                                       const SearchClock::time_point* asked);
