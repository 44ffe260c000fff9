// Self-play and analysis on Breakthrough.
#include "tools/drivers/drivers.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/ClientSearch.h"
#include "breakthrough/rules/Notation.h"
#include "utils/memory.h"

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

// The moves of an analysed position print in the tools' notation (c7b6), the principal
// variation of UCT's tree statistics among them; the client's moves keep their own print.
class NotatedMove : public BreakthroughMove {
 public:
  void Print(int, FILE* f) override { fputs(move_text(from, to).c_str(), f); }
};

class AnalysisState : public BreakthroughGameState {
 public:
  _Move* allocateMoreMoves(int n) override {
    _Move* head = nullptr;
    for (int i = 0; i < n; i++) {
      NotatedMove* m = new NotatedMove;
      m->nextMove = head;
      head = m;
    }
    return head;
  }
};

// What one analysis iteration keeps in memory at most: measured from the opening, where
// the tree is widest (10^6 iterations reach about 62 MB).
constexpr unsigned long long kBytesPerIteration = 64;

// A search that could not get memory: the tree cannot be unwound safely, so the program ends
// here, with what it printed so far flushed.
[[noreturn]] void out_of_memory(const char* program, const char* what) {
  fflush(stdout);
  fprintf(stderr, "%s: the search ran out of memory; try %s\n", program, what);
  fflush(stderr);
  _exit(kExitOutOfMemory);
}

// The client's options after its name, but for the match client's own, as options of app, each
// read by its entry of the client's table; once the command line is read they are checked as
// the client checks them, the weights against the logs the program appends to, then by also
// (when given) for what the program cannot use.
void add_search_options(CLI::App& app, SearchOptions& options, std::vector<std::string> logs,
                        bool (*also)(const SearchOptions&, std::string&) = nullptr) {
  for (const SearchOption& o : search_option_table()) {
    if (o.clientOnly) continue;
    const auto read = [&options, &o](const char* value) {
      std::string why;
      if (!o.read(value, options, why)) throw CLI::ValidationError(why);
    };
    if (o.isFlag()) {
      app.add_flag_callback(
          o.name, [read] { read(nullptr); }, o.help);
      continue;
    }
    app.add_option_function<std::vector<std::string>>(
           o.name,
           [read](const std::vector<std::string>& values) {
             for (const std::string& v : values) read(v.c_str());
           },
           o.help)
        ->type_name(o.value)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        // One value an occurrence: the words after it are the program's own (bt-analyze's moves).
        ->allow_extra_args(false);
  }
  app.callback([&options, logs, also] {
    std::string why;
    if (!check_search_options(options, why) || !check_run_files(options, logs, why) ||
        (also != nullptr && !also(options, why))) {
      throw CLI::ValidationError(why);
    }
  });
}

// UCT's analysis runs its iterations: the budget and the move time are the strong engine's.
bool analysis_limits(const SearchOptions& options, std::string& why) {
  if (options.strong || (!options.nodesSet && options.moveTimeMs == 0)) return true;
  why = std::string(options.nodesSet ? "--nodes" : "--move-time") +
        " needs --strong: UCT's analysis runs --iterations";
  return false;
}

}  // namespace

void add_selfplay_options(CLI::App& app, SelfplayOptions& options) {
  setup_app(app, "bt-selfplay");
  app.description(
      "Plays whole Breakthrough games between two players with the match client's engine: "
      "its UCT, or the options' engine.");
  app.add_option("--games", options.games, "games to play (default 1)")
      ->type_name("N")
      ->check(whole_range(1, 1000000));
  app.add_option("--seed", options.seed, "seed of the evaluation's generator (default: the time)")
      ->type_name("N")
      ->check(whole_range(0, UINT_MAX))
      ->each([&options](const std::string&) { options.seedSet = true; });
  // The game driver's logs.
  add_search_options(app, options.search, {"moves.out", "nodes.out"});
}

int run_selfplay(const SelfplayOptions& options, bool terminal) {
  const unsigned int seed =
      options.seedSet ? options.seed : static_cast<unsigned int>(time(nullptr) + 10);
  srandom(seed);
  // The client's engine: every other source of chance stays unused or fixed.
  const std::unique_ptr<Algorithm> engine = make_engine(options.search, nullptr);

  BreakthroughGameState state;
  SelfplayGame driver(&state, terminal);
  seat_client_players(driver, engine.get());
  std::string limits;
  if (options.search.nodeLimit() > 0) {
    limits = "node limit " + std::to_string(options.search.nodeLimit());
  }
  if (options.search.moveTimeMs > 0) {
    limits += (limits.empty() ? "" : ", ") + std::string("move time ") +
              std::to_string(options.search.moveTimeMs) + " ms";
  }
  printf("bt-selfplay: %d game%s, seed %u, %s per search\n", options.games,
         options.games == 1 ? "" : "s", seed, limits.c_str());
  fflush(stdout);

  int wins[2] = {0, 0};
  for (int g = 1; g <= options.games; g++) {
    if (g > 1) {
      driver.Reset();
      state.Reset(0);
    }
    try {
      driver.Play();
    } catch (const std::bad_alloc&) {
      out_of_memory("bt-selfplay", "a smaller --nodes");
    }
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

void add_analyze_options(CLI::App& app, AnalyzeOptions& options) {
  setup_app(app, "bt-analyze");
  app.description("UCT values of every legal move of a position reached from the opening.");
  app.add_option("--iterations", options.iterations, "UCT iterations (default 20000)")
      ->type_name("N")
      ->check(whole_range(1, 2000000000))
      ->check(CLI::Validator(
          [](std::string& text) {
            const unsigned long long need =
                strtoull(text.c_str(), nullptr, 10) * kBytesPerIteration;
            const unsigned long long have = physical_memory();
            if (need <= have) return std::string();
            return "the tree of " + text + " iterations needs about " + std::to_string(need >> 20) +
                   " MiB, more than the " + std::to_string(have >> 20) + " MiB of this machine";
          },
          "FITS"));
  app.add_option("MOVE", options.moves,
                 "from the opening, seat 0 first: source and destination, e.g. f2e3");
  // The analysis writes no log.
  add_search_options(app, options.search, {}, analysis_limits);
  for (const char* budget : {"--nodes", "--move-time"}) {
    CLI::Option* o = app.get_option(budget);
    o->description(o->get_description() + "; needs --strong");
  }
}

namespace {

int analyze_with_solver(const AnalyzeOptions& options, BreakthroughGameState& state) {
  const int seat = state.getNextPlayerNum();
  // --strong's engine, the move time counted from now.
  const std::unique_ptr<Algorithm> engine = make_engine(options.search, nullptr);
  BreakthroughSolverSearch& solver = static_cast<BreakthroughSolverSearch&>(*engine);
  const int threads = solver.search().settings().threads;
  printf("position after %zu move%s, seat %d to move; solver search, %d thread%s\n",
         options.moves.size(), options.moves.size() == 1 ? "" : "s", seat, threads,
         threads == 1 ? "" : "s");
  fflush(stdout);
  StrongSearch::Result result;
  try {
    result = solver.runSearch(&state);
  } catch (const std::bad_alloc&) {
    out_of_memory("bt-analyze", "a smaller --nodes or --move-time");
  }
  const StrongSearch& search = solver.search();
  auto children = search.rootChildren();
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a.visits > b.visits; });
  static const char* const kProof[] = {"  proven lost", "", "  proven won"};
  printf("%zu moves for seat %d, most visited first (visits, mean outcome, 0 to 1)\n",
         children.size(), seat);
  for (const auto& c : children) {
    printf("  %s %9d %6.3f%s%s\n",
           move_text(breakthrough_code::from(c.move), breakthrough_code::to(c.move)).c_str(),
           c.visits, c.value, breakthrough_code::capture(c.move) ? "  capture" : "",
           kProof[c.proof + 1]);
  }
  if (result.found) {
    printf("best %s\n",
           move_text(breakthrough_code::from(result.move), breakthrough_code::to(result.move))
               .c_str());
  }
  printf("%llu moves applied, %llu iterations\n",
         static_cast<unsigned long long>(search.stats().applied),
         static_cast<unsigned long long>(search.stats().iterations));
  fflush(stdout);
  return 0;
}

}  // namespace

int run_analyze(const AnalyzeOptions& options) {
  // Only the iteration count bounds the analysis.
  SearchSettings settings;
  settings.iterations = options.iterations;
  settings.nodeLimit = 0;
  const std::unique_ptr<UCT> search = make_client_search(settings);
  search->reportTreeStats = true;

  AnalysisState state;
  seat_client_players(state, search.get());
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
  if (options.search.strong) return analyze_with_solver(options, state);
  printf("position after %zu move%s, seat %d to move; %d iterations\n", options.moves.size(),
         options.moves.size() == 1 ? "" : "s", seat, options.iterations);
  fflush(stdout);

  // Analyze keeps the counters of the last search; this is the first.
  search->resetCounters(&state);
  returnValue* chain = nullptr;
  try {
    chain = search->Analyze(&state, state.getNextPlayer());
  } catch (const std::bad_alloc&) {
    out_of_memory("bt-analyze", "fewer --iterations");
  }

  struct Entry {
    std::string text;
    double value;
    bool capture;
  };
  std::vector<Entry> entries;
  for (returnValue* r = chain; r != nullptr; r = r->nextValue) {
    const BreakthroughMove* m = static_cast<const BreakthroughMove*>(r->moves);
    if (m == nullptr) continue;
    entries.push_back({move_text(m->from, m->to), r->getValue(seat), m->capture});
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
  printf("%llu moves applied\n", static_cast<unsigned long long>(search->nodesExpanded));
  fflush(stdout);
  return 0;
}
