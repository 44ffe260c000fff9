// The client's optional searches: the options after the player's name, and the templated
// solver search on Breakthrough as an Algorithm that players can ask for moves.
#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "algorithms/SolverMCTS.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "common/Algorithm.h"
#include "utils/TimeControl.h"

class UCT;

struct SearchOptions {
  bool strong = false;
  int moveTimeMs = 0;  // 0: no time limit
  bool nodesSet = false;
  uint64_t nodes = 1000000;
  int threads = 1;
  bool rootParallel = false;
  // Parts of --strong turned off, for measuring each on its own: kWithout* bits.
  unsigned without = 0;
  // Tuning of --strong; negative: its own choice.
  int playoutPlies = -1;
  double minimaxWeight = -1.0;
  double exploration = -1.0;

  // Anything beyond --nodes needs the solver search; the node budget alone keeps UCT.
  bool needsSolverSearch() const { return strong || moveTimeMs > 0 || threads > 1 || rootParallel; }
};

enum : unsigned {
  kWithoutSolver = 1,
  kWithoutEval = 2,
  kWithoutMinimax = 4,
  kWithoutReuse = 8,
  kWithoutGuard = 16,
};

// The options, for usage texts and for programs that read them with a parser of their own:
// the name, the value's placeholder ("" for a flag) and what it does.
struct SearchOptionHelp {
  const char* name;
  const char* value;
  const char* help;
};
extern const SearchOptionHelp kSearchOptionHelp[];
extern const int kSearchOptionCount;
// "options after the name:" and one line per option.
std::string search_options_usage();

// Reads the options in argv[first..argc-1]; false with the reason in why.
bool parse_search_options(int argc, char** argv, int first, SearchOptions& options,
                          std::string& why);
// For programs with options of their own: whether word names one of these options; reading
// the one at argv[i] (and its value, i then moves onto it); the checks once all are read.
bool is_search_option(const char* word);
bool parse_search_option(int argc, char** argv, int& i, SearchOptions& options, std::string& why);
bool check_search_options(const SearchOptions& options, std::string& why);

// The search settings the options ask for: --strong's, or plain UCT (greedy playouts to the
// end, the client's exploration) for the time and thread options alone.
mcts::Settings solver_settings(const SearchOptions& options);
// Whether the options' playouts guard against threats (part of --strong).
bool guards_threats(const SearchOptions& options);

class BreakthroughSolverSearch : public Algorithm {
 public:
  // Time is measured from *asked when it is given (the moment the move was asked for), else
  // from the call of Play; moveTimeMs 0 leaves only the move budget. asked must outlive this.
  BreakthroughSolverSearch(const mcts::Settings& settings, int moveTimeMs,
                           const SearchClock::time_point* asked = nullptr,
                           bool guardThreats = false, uint32_t seed = 1);

  // The chosen move as a minimaxval holding a copy of the legal move (its value the move's
  // mean outcome, in [0, 1]); null when the position has no move. Appends to nodes.out.
  returnValue* Play(GameState* state, Player* player) override;
  const char* getName() override { return name_.c_str(); }

  mcts::Search<BreakthroughSearchGame>& search() { return search_; }
  // Time reserved for the reply within the move time.
  static constexpr std::chrono::microseconds kReplyReserve{2000};

 private:
  mcts::Search<BreakthroughSearchGame> search_;
  int moveTimeMs_;
  const SearchClock::time_point* asked_;
  bool guardThreats_;
  std::string name_;
};

// The search the options ask for: null for the client's own UCT (whose node limit --nodes
// sets), else a new solver search.
std::unique_ptr<Algorithm> make_search(const SearchOptions& options, UCT& uct,
                                       const SearchClock::time_point* asked);
