// Options for the client's searches and the solver search on Breakthrough.
#include "breakthrough/BreakthroughSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "algorithms/UCT.h"
#include "algorithms/algorithmStates.h"
#include "breakthrough/Breakthrough.h"
#include "utils/parse_number.h"

const SearchOptionHelp kSearchOptionHelp[] = {
    {"--move-time", "MS", "search until MS milliseconds have passed since the move was asked for"},
    {"--nodes", "N", "moves applied per search (default 1000000)"},
    {"--threads", "N", "search with N threads (1 to 64)"},
    {"--root-parallel", "", "with threads: one tree per thread instead of one shared tree"},
    {"--strong", "", "the solver search with evaluation and the other strengths"},
    {"--without", "PART", "--strong without solver, eval, minimax, reuse or guard"},
    {"--playout-plies", "N", "--strong: playout moves before the evaluation (default 16)"},
    {"--minimax-weight", "W", "--strong: weight of the minimax value, 0 to 1 (default 0.4)"},
    {"--exploration", "C", "UCB exploration on outcomes in [0, 1] (default 0.3 with --strong, else 0.5)"},
};
const int kSearchOptionCount =
    static_cast<int>(sizeof kSearchOptionHelp / sizeof kSearchOptionHelp[0]);

std::string search_options_usage() {
  std::string text = "options after the name:\n";
  for (const SearchOptionHelp& o : kSearchOptionHelp) {
    std::string left = std::string("  ") + o.name + (o.value[0] != '\0' ? " " : "") + o.value;
    left.resize(std::max<size_t>(left.size() + 1, 21), ' ');
    text += left + o.help + "\n";
  }
  return text;
}

bool is_search_option(const char* word) {
  for (const SearchOptionHelp& o : kSearchOptionHelp) {
    if (strcmp(word, o.name) == 0) return true;
  }
  return false;
}

bool parse_search_option(int argc, char** argv, int& i, SearchOptions& options, std::string& why) {
  const std::string arg = argv[i];
  if (arg == "--strong") {
    options.strong = true;
    return true;
  }
  if (arg == "--root-parallel") {
    options.rootParallel = true;
    return true;
  }
  if (!is_search_option(argv[i])) {
    why = "unknown option '" + arg + "'";
    return false;
  }
  if (i + 1 >= argc) {
    why = arg + " needs a value";
    return false;
  }
  const char* text = argv[++i];
  unsigned long long v = 0;
  if (arg == "--without") {
    static const struct {
      const char* word;
      unsigned bit;
    } kParts[] = {{"solver", kWithoutSolver},
                  {"eval", kWithoutEval},
                  {"minimax", kWithoutMinimax},
                  {"reuse", kWithoutReuse},
                  {"guard", kWithoutGuard}};
    for (const auto& part : kParts) {
      if (strcmp(text, part.word) == 0) {
        options.without |= part.bit;
        return true;
      }
    }
    why = "--without takes solver, eval, minimax, reuse or guard";
    return false;
  }
  if (arg == "--playout-plies") {
    if (!parse_number(text, 0, 1000, v)) {
      why = "--playout-plies takes a whole number from 0 to 1000";
      return false;
    }
    options.playoutPlies = static_cast<int>(v);
  } else if (arg == "--minimax-weight") {
    if (!parse_real(text, 0.0, 1.0, options.minimaxWeight)) {
      why = "--minimax-weight takes a number from 0 to 1";
      return false;
    }
  } else if (arg == "--exploration") {
    if (!parse_real(text, 0.0, 100.0, options.exploration)) {
      why = "--exploration takes a number from 0 to 100";
      return false;
    }
  } else if (arg == "--move-time") {
    if (!parse_number(text, 1, 86400000, v)) {
      why = "--move-time takes a whole number of milliseconds from 1 to 86400000";
      return false;
    }
    options.moveTimeMs = static_cast<int>(v);
  } else if (arg == "--nodes") {
    if (!parse_number(text, 1, 1000000000000ULL, v)) {
      why = "--nodes takes a whole number from 1 to 1000000000000";
      return false;
    }
    options.nodesSet = true;
    options.nodes = v;
  } else {
    if (!parse_number(text, 1, 64, v)) {
      why = "--threads takes a whole number from 1 to 64";
      return false;
    }
    options.threads = static_cast<int>(v);
  }
  return true;
}

bool check_search_options(const SearchOptions& options, std::string& why) {
  if ((options.without != 0 || options.playoutPlies >= 0 || options.minimaxWeight >= 0.0) &&
      !options.strong) {
    why = "--without, --playout-plies and --minimax-weight need --strong";
    return false;
  }
  return true;
}

bool parse_search_options(int argc, char** argv, int first, SearchOptions& options,
                          std::string& why) {
  for (int i = first; i < argc; i++) {
    if (!parse_search_option(argc, argv, i, options, why)) return false;
  }
  return check_search_options(options, why);
}

mcts::Settings solver_settings(const SearchOptions& options) {
  mcts::Settings s;
  // The client's UCT explores with C = 100 on outcomes of +-100: 0.5 on outcomes in [0, 1].
  // --strong's evaluation and proofs make a narrower search pay (0.3 beat 0.5 at equal time).
  const double ownExploration = options.strong ? 0.3 : 0.5;
  s.exploration = options.exploration >= 0.0 ? options.exploration : ownExploration;
  if (options.strong) {
    s.solver = (options.without & kWithoutSolver) == 0;
    const int plies = options.playoutPlies >= 0 ? options.playoutPlies : 16;
    s.playoutPlies = (options.without & kWithoutEval) == 0 ? plies : -1;
    const double weight = options.minimaxWeight >= 0.0 ? options.minimaxWeight : 0.4;
    s.minimaxWeight = (options.without & kWithoutMinimax) == 0 ? weight : 0.0;
    s.reuse = (options.without & kWithoutReuse) == 0;
  }
  s.threads = options.threads;
  s.rootParallel = options.rootParallel;
  // A time limit replaces the move budget unless a budget was asked for too.
  s.moveBudget = options.moveTimeMs > 0 && !options.nodesSet ? 0 : options.nodes;
  return s;
}

bool guards_threats(const SearchOptions& options) {
  return options.strong && (options.without & kWithoutGuard) == 0;
}

BreakthroughSolverSearch::BreakthroughSolverSearch(const mcts::Settings& settings, int moveTimeMs,
                                                   const SearchClock::time_point* asked,
                                                   bool guardThreats, uint32_t seed)
    : search_(settings, seed), moveTimeMs_(moveTimeMs), asked_(asked), guardThreats_(guardThreats) {
  std::ostringstream out;
  out << "MCTS" << (settings.solver ? "-solver" : "") << "_T-" << settings.threads
      << (settings.rootParallel ? "-root" : "") << "_P-" << settings.playoutPlies << "_A-"
      << settings.minimaxWeight << "_C-" << settings.exploration;
  if (moveTimeMs > 0) out << "_ms-" << moveTimeMs;
  if (settings.moveBudget > 0) out << "_N-" << settings.moveBudget;
  name_ = out.str();
}

returnValue* BreakthroughSolverSearch::Play(GameState* state, Player* player) {
  const SearchClock::time_point start = SearchClock::now();
  searchPlayer = player;
  BreakthroughGameState& game = *static_cast<BreakthroughGameState*>(state);
  const MoveDeadline deadline =
      moveTimeMs_ > 0 ? MoveDeadline(asked_ != nullptr ? *asked_ : start,
                                     std::chrono::milliseconds(moveTimeMs_), kReplyReserve)
                      : MoveDeadline();
  BreakthroughSearchGame position(game);
  position.guardThreats = guardThreats_;
  const auto result = search_.run(position, deadline);
  nodesExpanded = search_.stats().applied;
  iterationSearchLimit = static_cast<int32_t>(search_.stats().iterations);

  _Move* chosen = nullptr;
  if (result.found) {
    _Move* list = game.getMoves();
    for (_Move* m = list; m != nullptr; m = m->nextMove) {
      const BreakthroughMove* b = static_cast<const BreakthroughMove*>(m);
      if (b->from == breakthrough_code::from(result.move) &&
          b->to == breakthrough_code::to(result.move)) {
        chosen = b->clone(state);
        break;
      }
    }
    game.freeMove(list);
  }
  logNodes();
  if (chosen == nullptr) return nullptr;
  return new minimaxval(result.value, chosen);
}

std::unique_ptr<Algorithm> make_search(const SearchOptions& options, UCT& uct,
                                       const SearchClock::time_point* asked) {
  if (!options.needsSolverSearch()) {
    if (options.nodesSet) uct.setSearchNodeLimit(options.nodes);
    return nullptr;
  }
  const bool guard = options.strong && (options.without & kWithoutGuard) == 0;
  return std::make_unique<BreakthroughSolverSearch>(
      solver_settings(options), options.moveTimeMs, asked, guard,
      static_cast<uint32_t>(SearchClock::now().time_since_epoch().count()));
}
