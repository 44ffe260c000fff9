// Self-play and analysis on Breakthrough.
#include "tools/drivers/drivers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "algorithms/UCT.h"
#include "breakthrough/Breakthrough.h"
#include "tools/perft.h"
#include "utils/parse_number.h"

namespace {

// The Breakthrough driver with the board drawn only on a terminal; elsewhere the driver's own
// move lines are the whole record.
class SelfplayGame : public BreakthroughGame {
 public:
  SelfplayGame(GameState* s, bool terminal) : BreakthroughGame(s), terminal_(terminal) {}
  void Print() override {
    if (!terminal_) return;
    gameState->Print(0);
    if (!moveHistory.empty()) {
      printf("play %zu: ", moveHistory.size());
      moveHistory.back()->Print(0, stdout);
      printf("\n");
    }
    fflush(stdout);
  }

 private:
  bool terminal_;
};

}  // namespace

const char kSelfplayUsage[] =
    "usage: bt-selfplay [--games N] [--nodes N] [--seed N] [--help]\n"
    "  --games N  games to play (default 1)\n"
    "  --nodes N  node limit of every search (default 1000000)\n"
    "  --seed N   seed of the evaluation's generator (default: the time)\n"
    "and the client's options after its name (--strong, --move-time, --threads, ...)\n";

const char kAnalyzeUsage[] =
    "usage: bt-analyze [--iterations N] [MOVE ...]\n"
    "  --iterations N  UCT iterations (default 20000)\n"
    "  MOVE            from the opening, seat 0 first: source and destination, e.g. f2e3\n"
    "and the client's options after its name (--strong, --move-time, --nodes, ...): with any\n"
    "but --nodes the solver search analyses\n";

bool parse_selfplay_args(int argc, char** argv, SelfplayOptions& options, std::string& why) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg != "--nodes" && is_search_option(argv[i])) {
      if (!parse_search_option(argc, argv, i, options.search, why)) return false;
      continue;
    }
    if (arg != "--games" && arg != "--nodes" && arg != "--seed") {
      why = "unknown option '" + arg + "'";
      return false;
    }
    if (i + 1 >= argc) {
      why = arg + " needs a number";
      return false;
    }
    unsigned long long v = 0;
    const char* text = argv[++i];
    if (arg == "--games") {
      if (!parse_number(text, 1, 1000000, v)) {
        why = "--games takes a whole number from 1 to 1000000";
        return false;
      }
      options.games = static_cast<int>(v);
    } else if (arg == "--nodes") {
      if (!parse_number(text, 1, std::numeric_limits<unsigned long>::max(), v)) {
        why = "--nodes takes a whole number of at least 1";
        return false;
      }
      options.nodes = static_cast<unsigned long>(v);
      options.search.nodesSet = true;
      options.search.nodes = v;
    } else {
      if (!parse_number(text, 0, std::numeric_limits<unsigned int>::max(), v)) {
        why = "--seed takes a whole number from 0 to 4294967295";
        return false;
      }
      options.seed = static_cast<unsigned int>(v);
      options.seedSet = true;
    }
  }
  return check_search_options(options.search, why);
}

int run_selfplay(const SelfplayOptions& options, bool terminal) {
  const unsigned int seed =
      options.seedSet ? options.seed : static_cast<unsigned int>(time(nullptr) + 10);
  srandom(seed);
  // The client's search: every other source of chance stays unused or fixed.
  UCT search(/*N=*/-1, /*C=*/100.0);
  search.setEpsilonPlayout(0.0);
  search.randomMoveOrder = true;
  search.setSearchNodeLimit(options.nodes);
  const std::unique_ptr<Algorithm> chosen = make_search(options.search, search, nullptr);
  Algorithm* algorithm = chosen != nullptr ? chosen.get() : &search;

  BreakthroughGameState state;
  SelfplayGame driver(&state, terminal);
  driver.addPlayer(new BreakthroughPlayer(algorithm));
  driver.addPlayer(new BreakthroughPlayer(algorithm));
  printf("bt-selfplay: %d game%s, seed %u, node limit %lu per search\n", options.games,
         options.games == 1 ? "" : "s", seed, options.nodes);
  fflush(stdout);

  int wins[2] = {0, 0};
  for (int g = 1; g <= options.games; g++) {
    if (g > 1) {
      driver.Reset();
      state.Reset(0);
    }
    driver.Play();
    const int winner = state.Winner();
    if (state.Done() && (winner == 0 || winner == 1)) wins[winner]++;
    printf("game %d: seat %d wins after %zu plays\n", g, winner, driver.moveHistory.size());
    fflush(stdout);
  }
  printf("score table after %d game%s\n", options.games, options.games == 1 ? "" : "s");
  for (int seat = 0; seat < 2; seat++) {
    printf("seat %d  %s  %d win%s\n", seat, state.getPlayer(seat)->getName(), wins[seat],
           wins[seat] == 1 ? "" : "s");
  }
  fflush(stdout);
  return 0;
}

bool parse_analyze_args(int argc, char** argv, AnalyzeOptions& options, std::string& why) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      options.help = true;
    } else if (arg == "--iterations") {
      unsigned long long v = 0;
      if (i + 1 >= argc || !parse_number(argv[i + 1], 1, 100000000, v)) {
        why = "--iterations takes a whole number from 1 to 100000000";
        return false;
      }
      options.iterations = static_cast<int>(v);
      i++;
    } else if (is_search_option(argv[i])) {
      if (!parse_search_option(argc, argv, i, options.search, why)) return false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      why = "unknown option '" + arg + "'";
      return false;
    } else {
      options.moves.push_back(arg);
    }
  }
  return check_search_options(options.search, why);
}

std::string square_text(int square) {
  std::string s;
  s += static_cast<char>('a' + square % 8);
  s += static_cast<char>('1' + square / 8);
  return s;
}

namespace {

int analyze_with_solver(const AnalyzeOptions& options, BreakthroughGameState& state) {
  const int seat = state.getNextPlayerNum();
  const mcts::Settings settings = solver_settings(options.search);
  printf("position after %zu move%s, seat %d to move; solver search, %d thread%s\n",
         options.moves.size(), options.moves.size() == 1 ? "" : "s", seat, settings.threads,
         settings.threads == 1 ? "" : "s");
  fflush(stdout);
  mcts::Search<BreakthroughPosition> search(settings, static_cast<uint32_t>(time(nullptr)));
  BreakthroughPosition position(state);
  position.guardThreats = guards_threats(options.search);
  const MoveDeadline deadline =
      options.search.moveTimeMs > 0
          ? MoveDeadline(SearchClock::now(), std::chrono::milliseconds(options.search.moveTimeMs),
                         std::chrono::microseconds(0))
          : MoveDeadline();
  const auto result = search.run(position, deadline);
  auto children = search.rootChildren();
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a.visits > b.visits; });
  static const char* const kProof[] = {"  proven lost", "", "  proven won"};
  printf("%zu moves for seat %d, most visited first (visits, mean outcome, 0 to 1)\n",
         children.size(), seat);
  for (const auto& c : children) {
    printf("  %s%s %9d %6.3f%s%s\n", square_text(c.move.from).c_str(),
           square_text(c.move.to).c_str(), c.visits, c.value, c.move.capture ? "  capture" : "",
           kProof[c.proof + 1]);
  }
  if (result.found) {
    printf("best %s%s\n", square_text(result.move.from).c_str(),
           square_text(result.move.to).c_str());
  }
  printf("%llu moves applied, %llu iterations\n",
         static_cast<unsigned long long>(search.stats().applied),
         static_cast<unsigned long long>(search.stats().iterations));
  fflush(stdout);
  return 0;
}

}  // namespace

int run_analyze(const AnalyzeOptions& options) {
  UCT search(/*N=*/options.iterations, /*C=*/100.0);
  search.setEpsilonPlayout(0.0);
  search.randomMoveOrder = true;
  // Only the iteration count bounds the analysis.
  search.setSearchNodeLimit(std::numeric_limits<unsigned long>::max());
  search.reportTreeStats = true;

  BreakthroughGameState state;
  state.addPlayer(new BreakthroughPlayer(&search));
  state.addPlayer(new BreakthroughPlayer(&search));
  state.Reset(0);
  std::string bad;
  if (!apply_move_texts(state, options.moves, bad)) {
    fprintf(stderr, "bt-analyze: illegal or malformed move '%s'\n", bad.c_str());
    return 2;
  }
  if (state.Done()) {
    fprintf(stderr, "bt-analyze: the game is already over: seat %d has won\n", state.Winner());
    return 2;
  }
  const int seat = state.getNextPlayerNum();
  if (options.search.needsSolverSearch()) return analyze_with_solver(options, state);
  printf("position after %zu move%s, seat %d to move; %d iterations\n", options.moves.size(),
         options.moves.size() == 1 ? "" : "s", seat, options.iterations);
  fflush(stdout);

  // Analyze keeps the counters of the last search; this is the first.
  search.resetCounters(&state);
  returnValue* chain = search.Analyze(&state, state.getNextPlayer());

  struct Entry {
    std::string text;
    double value;
    bool capture;
  };
  std::vector<Entry> entries;
  for (returnValue* r = chain; r != nullptr; r = r->nextValue) {
    const BreakthroughMove* m = static_cast<const BreakthroughMove*>(r->moves);
    if (m == nullptr) continue;
    entries.push_back({square_text(m->from) + square_text(m->to), r->getValue(seat), m->capture});
  }
  delete chain;
  // The chain lists the last generated move first; ties keep generation order.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.value > b.value; });
  printf("%zu moves for seat %d, best first (mean outcome, -100 to 100)\n", entries.size(), seat);
  for (const Entry& e : entries) {
    printf("  %s %8.2f%s\n", e.text.c_str(), e.value, e.capture ? "  capture" : "");
  }
  printf("%llu moves applied\n", static_cast<unsigned long long>(search.nodesExpanded));
  fflush(stdout);
  return 0;
}
