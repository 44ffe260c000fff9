// The client's engines: their options, the engine and limits they ask for, forced wins found
// and proven (checked by a slow exhaustive search of the test's own), and the move time kept.
#include "breakthrough/BreakthroughSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/UCT.h"
#include "support/positions.h"
#include "support/process.h"
#include "utils/memory.h"

namespace {

// ---- options ----

// argv of "vodovorev Name" and args.
std::vector<char*> commandLine(const std::vector<const char*>& args, std::string& text) {
  std::vector<char*> argv{const_cast<char*>("vodovorev"), const_cast<char*>("Name")};
  for (const char* a : args) {
    argv.push_back(const_cast<char*>(a));
    text += std::string(" ") + a;
  }
  return argv;
}

SearchOptions parsed(const std::vector<const char*>& args) {
  std::string text, why;
  std::vector<char*> argv = commandLine(args, text);
  SearchOptions o;
  EXPECT_TRUE(parse_search_options(static_cast<int>(argv.size()), argv.data(), 2, o, why))
      << text << ": " << why;
  return o;
}

struct OptionCase {
  std::vector<const char*> args;  // after the name
  bool strong;
  int moveTimeMs;
  uint64_t nodeLimit;  // of every search, and the solver settings' budget
  int threads;
  bool rootParallel;
  unsigned without;
  double exploration;  // of the solver settings
};

TEST(SearchOptions, ParsesTheOptionsAfterTheName) {
  const OptionCase cases[] = {
      {{}, false, 0, 1000000, 1, false, 0, 0.3},
      {{"--nodes", "5000"}, false, 0, 5000, 1, false, 0, 0.3},
      // A move time alone replaces the budget; with --nodes both apply.
      {{"--move-time", "250"}, false, 250, 0, 1, false, 0, 0.3},
      {{"--move-time", "250", "--nodes", "9"}, false, 250, 9, 1, false, 0, 0.3},
      {{"--strong"}, true, 0, 1000000, 1, false, 0, 0.3},
      {{"--strong", "--move-time", "250"}, true, 250, 0, 1, false, 0, 0.3},
      // A unit after the number: milliseconds are what a bare number counts.
      {{"--move-time", "250ms"}, false, 250, 0, 1, false, 0, 0.3},
      {{"--move-time", "1.5s"}, false, 1500, 0, 1, false, 0, 0.3},
      {{"--move-time", "0.075s"}, false, 75, 0, 1, false, 0, 0.3},
      {{"--move-time", "86400s"}, false, 86400000, 0, 1, false, 0, 0.3},
      {{"--strong", "--exploration", "0.7"}, true, 0, 1000000, 1, false, 0, 0.7},
      // --strong may come after its own options.
      {{"--threads", "4", "--root-parallel", "--strong"}, true, 0, 1000000, 4, true, 0, 0.3},
      {{"--strong", "--without", "solver", "--without", "reuse"},
       true,
       0,
       1000000,
       1,
       false,
       kWithoutSolver | kWithoutReuse,
       0.3},
  };
  for (const OptionCase& c : cases) {
    std::string text;
    commandLine(c.args, text);
    const SearchOptions o = parsed(c.args);
    EXPECT_EQ(o.strong, c.strong) << text;
    EXPECT_EQ(o.moveTimeMs, c.moveTimeMs) << text;
    EXPECT_EQ(o.nodeLimit(), c.nodeLimit) << text;
    EXPECT_EQ(o.threads, c.threads) << text;
    EXPECT_EQ(o.rootParallel, c.rootParallel) << text;
    EXPECT_EQ(o.without, c.without) << text;
    const mcts::Settings s = solver_settings(o);
    EXPECT_EQ(s.moveBudget, c.nodeLimit) << text;
    EXPECT_DOUBLE_EQ(s.exploration, c.exploration) << text;
    EXPECT_EQ(s.threads, c.threads) << text;
    EXPECT_EQ(s.rootParallel, c.rootParallel) << text;
  }
}

TEST(SearchOptions, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<const char*> args;
    const char* reason;  // part of the reason given
  };
  const Case cases[] = {
      // The strong engine's options without it.
      {{"--without", "solver"}, "--without needs --strong"},
      {{"--threads", "4"}, "--threads needs --strong"},
      {{"--root-parallel"}, "--root-parallel needs --strong"},
      {{"--exploration", "0.1"}, "--exploration needs --strong"},
      {{"--playout-plies", "8"}, "--playout-plies needs --strong"},
      {{"--minimax-weight", "0.5"}, "--minimax-weight needs --strong"},
      {{"--move-time", "50", "--threads", "2"}, "--threads needs --strong"},
      // Values out of range or malformed.
      {{"--strong", "--without", "everything"}, "--without takes"},
      {{"--move-time"}, "--move-time needs a value"},
      {{"--move-time", "0"}, "--move-time takes"},
      {{"--move-time", "-5"}, "--move-time takes"},
      {{"--move-time", "12min"}, "--move-time takes"},
      {{"--move-time", "0.5ms"}, "--move-time takes"},
      {{"--move-time", "0.0001s"}, "--move-time takes"},
      {{"--move-time", "86401s"}, "--move-time takes"},
      {{"--move-time", "nanms"}, "--move-time takes"},
      {{"--move-time", "+1s"}, "--move-time takes"},
      {{"--move-time", "1e3ms"}, "--move-time takes"},
      {{"--move-time", "2.0ms"}, "--move-time takes"},
      {{"--strong", "--threads", "65"}, "--threads takes"},
      {{"--strong", "--threads", "0"}, "--threads takes"},
      {{"--strong", "--exploration", "101"}, "--exploration takes"},
      {{"--nodes", "0"}, "--nodes takes"},
      {{"--fast"}, "unknown option '--fast'"},
      {{"--opening", "f2e3,f2e3"}, "--opening 'f2e3,f2e3': move 2 'f2e3' is not legal there"},
      {{"--opening", "f2e3,c7"}, "--opening 'f2e3,c7': move 2 'c7' is not a move like f2e3"},
      {{"--opening", "f2e3,"}, "move 2 '' is not a move like f2e3"},
      {{"--opening"}, "--opening needs a value"},
      {{"--seed", "18446744073709551616"},
       "--seed takes a whole number from 0 to "
       "18446744073709551615"},
      {{"--seed", "+1"}, "--seed takes"},
      // The clock: its own options need it, and it bounds a move's time in place of a move time.
      {{"--increment", "20"}, "--increment needs --game-time"},
      {{"--moves-to-go", "40"}, "--moves-to-go needs --game-time"},
      {{"--moves-to-go", "4", "--increment", "0"}, "--moves-to-go needs --game-time"},
      {{"--game-time"}, "--game-time needs a value"},
      {{"--game-time", "0"}, "--game-time takes a whole number of milliseconds from 1 to 86400000"},
      {{"--game-time", "0s"}, "--game-time takes"},
      {{"--game-time", "-5"}, "--game-time takes"},
      {{"--game-time", "fast"}, "--game-time takes"},
      {{"--game-time", "2min"}, "--game-time takes"},
      {{"--game-time", "86401s"}, "--game-time takes"},
      {{"--game-time", "1000", "--increment", "-1"},
       "--increment takes a whole number of milliseconds from 0 to 86400000"},
      {{"--game-time", "1000", "--increment", "0.5ms"}, "--increment takes"},
      {{"--game-time", "1000", "--moves-to-go", "0"},
       "--moves-to-go takes a whole number from 1 to 1000"},
      {{"--game-time", "1000", "--moves-to-go", "1001"}, "--moves-to-go takes"},
      {{"--game-time", "1000", "--move-time", "50"},
       "--game-time and --move-time both bound the time of a move"},
      {{"--move-time", "50", "--strong", "--game-time", "1s"},
       "--game-time and --move-time both bound the time of a move"},
  };
  for (const Case& c : cases) {
    std::string text, why;
    std::vector<char*> argv = commandLine(c.args, text);
    SearchOptions o;
    EXPECT_FALSE(parse_search_options(static_cast<int>(argv.size()), argv.data(), 2, o, why))
        << text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << text << ": " << why;
  }
}

// The match client's own options: the opening and the seed, which reach the strong engine
// folded to its 32 bits; the programs that share the table leave them out.
TEST(SearchOptions, OpeningAndSeed) {
  const SearchOptions none = parsed({});
  EXPECT_TRUE(none.opening.empty());
  EXPECT_FALSE(none.seedSet);
  const SearchOptions o = parsed({"--opening", "F2E3,c7d6", "--seed", "18446744073709551615"});
  EXPECT_EQ(o.opening, (std::vector<std::string>{"f2e3", "c7d6"}));
  EXPECT_TRUE(o.seedSet);
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  EXPECT_EQ(strong_seed(o), 0u);  // the two halves of all ones cancel
  EXPECT_EQ(strong_seed(parsed({"--seed", "0"})), 0u);
  EXPECT_EQ(strong_seed(parsed({"--seed", "4294967296"})), 1u);  // 2^32
  EXPECT_EQ(strong_seed(parsed({"--seed", "4294967301"})), 4u);  // 2^32 + 5
  EXPECT_EQ(strong_seed(parsed({"--seed", "305419896"})), 0x12345678u);
  EXPECT_TRUE(parsed({"--strong", "--opening", "a2a3", "--seed", "9"}).strong);
  for (const SearchOption& option : search_option_table()) {
    const std::string n = option.name;
    EXPECT_EQ(option.clientOnly, n == "--opening" || n == "--seed" || n == "--record" ||
                                     n == "--game-time" || n == "--increment" ||
                                     n == "--moves-to-go")
        << n;
  }
}

// The game clock of the match client, in any order; with it a search is bounded by its share of
// the clock, and by --nodes only when that is given.
TEST(SearchOptions, TheClock) {
  const struct {
    std::vector<const char*> args;
    int64_t gameTimeMs, incrementMs;
    int movesToGo;
    uint64_t nodeLimit;
  } cases[] = {
      {{}, 0, 0, 0, 1000000},
      {{"--game-time", "2000"}, 2000, 0, 0, 0},
      {{"--game-time", "2s", "--increment", "20ms"}, 2000, 20, 0, 0},
      {{"--increment", "0.1s", "--game-time", "10s"}, 10000, 100, 0, 0},
      {{"--game-time", "300000", "--moves-to-go", "40", "--increment", "0"}, 300000, 0, 40, 0},
      {{"--game-time", "1.5s", "--nodes", "5000"}, 1500, 0, 0, 5000},
      {{"--strong", "--game-time", "86400s", "--moves-to-go", "1000"}, 86400000, 0, 1000, 0},
  };
  for (const auto& c : cases) {
    std::string text;
    commandLine(c.args, text);
    const SearchOptions o = parsed(c.args);
    EXPECT_EQ(o.clock.set(), c.gameTimeMs > 0) << text;
    EXPECT_EQ(o.clock.gameTimeMs, c.gameTimeMs) << text;
    EXPECT_EQ(o.clock.incrementMs, c.incrementMs) << text;
    EXPECT_EQ(o.clock.movesToGo, c.movesToGo) << text;
    EXPECT_EQ(o.nodeLimit(), c.nodeLimit) << text;
    EXPECT_EQ(solver_settings(o).moveBudget, c.nodeLimit) << text;
    EXPECT_EQ(o.moveTimeMs, 0) << text;
  }
}

// The defaults the usage text names are the ones the engines get.
TEST(SearchOptions, TheUsageShowsTheDefaultsTheEnginesUse) {
  const std::string usage = search_options_usage();
  for (const SearchOption& o : search_option_table()) {
    EXPECT_NE(usage.find(std::string("  ") + o.name), std::string::npos) << o.name;
  }
  EXPECT_NE(usage.find("per search (default 1000000)"), std::string::npos) << usage;
  EXPECT_NE(usage.find("evaluation (default 16)"), std::string::npos) << usage;
  EXPECT_NE(usage.find("0 to 1 (default 0.4)"), std::string::npos) << usage;
  EXPECT_NE(usage.find("[0, 1] (default 0.3)"), std::string::npos) << usage;
  const mcts::Settings s = solver_settings(parsed({"--strong"}));
  EXPECT_EQ(s.moveBudget, 1000000u);
  EXPECT_EQ(s.playoutPlies, 16);
  EXPECT_DOUBLE_EQ(s.minimaxWeight, 0.4);
  EXPECT_DOUBLE_EQ(s.exploration, 0.3);
  const std::unique_ptr<Algorithm> uct = make_engine(SearchOptions(), nullptr);
  EXPECT_EQ(uct->nodeLimit, 1000000u);
}

// Every tree of the strong search, with the copy a kept or pruned subtree is moved into, fits
// in a quarter of the machine's memory together with the others, and the usage says what a
// tree may cost: 2^28 nodes of 24 bytes, 6144 MiB.
TEST(SearchOptions, StrongTreesFitTheMachine) {
  const uint64_t share = physical_memory() / 4;
  const uint64_t most = uint64_t{1} << 28;
  const struct {
    std::vector<const char*> args;
    int trees;
  } cases[] = {
      {{"--strong"}, 1},
      {{"--strong", "--threads", "64"}, 1},
      {{"--strong", "--threads", "8", "--root-parallel"}, 8},
      {{"--strong", "--threads", "64", "--root-parallel"}, 64},
  };
  for (const auto& c : cases) {
    std::string text;
    commandLine(c.args, text);
    const mcts::Settings s = solver_settings(parsed(c.args));
    EXPECT_LE(s.maxNodes, most) << text;
    EXPECT_LE(uint64_t{2} * 24 * static_cast<uint64_t>(c.trees) * s.maxNodes, share) << text;
    // Short of the cap, a tree takes its whole share.
    if (s.maxNodes < most) {
      EXPECT_GT(uint64_t{2} * 24 * static_cast<uint64_t>(c.trees) * (s.maxNodes + 1), share)
          << text;
    }
  }
  const std::string usage = search_options_usage();
  EXPECT_NE(usage.find("268435456 nodes (6144 MiB)"), std::string::npos) << usage;
  EXPECT_NE(usage.find("1/4 of physical memory"), std::string::npos) << usage;
}

TEST(SearchOptions, StrongTurnsOnEachPartUnlessLeftOut) {
  SearchOptions o;
  o.strong = true;
  const mcts::Settings all = solver_settings(o);
  EXPECT_TRUE(all.solver);
  EXPECT_GE(all.playoutPlies, 0);
  EXPECT_GT(all.minimaxWeight, 0.0);
  EXPECT_TRUE(all.reuse);
  o.without = kWithoutSolver | kWithoutEval | kWithoutMinimax | kWithoutReuse;
  const mcts::Settings none = solver_settings(o);
  EXPECT_FALSE(none.solver);
  EXPECT_LT(none.playoutPlies, 0);
  EXPECT_EQ(none.minimaxWeight, 0.0);
  EXPECT_FALSE(none.reuse);
}

// The knowledge of --strong: the playout guards, the value model and the move model in the
// playouts, each left out by its own word, and the priors from the weights whatever is left out
// (their weight in the settings turns them off).
TEST(SearchOptions, EachPartOfTheKnowledgeIsLeftOutByItsWord) {
  const struct {
    std::vector<const char*> args;
    bool value, policy, guard;
  } cases[] = {
      {{"--strong"}, true, true, true},
      {{"--strong", "--without", "value"}, false, true, true},
      {{"--strong", "--without", "policy"}, true, false, true},
      {{"--strong", "--without", "guard"}, true, true, false},
      {{"--strong", "--without", "priors", "--without", "eval"}, true, true, true},
      {{"--strong", "--without", "value", "--without", "policy", "--without", "guard"},
       false,
       false,
       false},
  };
  const model::Weights* shipped = &model::Weights::shipped();
  for (const auto& c : cases) {
    std::string text;
    commandLine(c.args, text);
    const BreakthroughKnowledge k = search_knowledge(parsed(c.args));
    EXPECT_EQ(k.valueModel(), c.value ? shipped : nullptr) << text;
    EXPECT_EQ(k.policyModel(), c.policy ? shipped : nullptr) << text;
    EXPECT_EQ(k.guardThreats(), c.guard) << text;
    EXPECT_EQ(k.priorModel(), shipped) << text;
  }
  // Weights read from a file (--weights) replace the compiled-in ones in every part.
  SearchOptions o = parsed({"--strong"});
  o.weights = std::make_shared<const model::Weights>(model::Weights::shipped());
  const BreakthroughKnowledge k = search_knowledge(o);
  EXPECT_EQ(k.valueModel(), o.weights.get());
  EXPECT_EQ(k.policyModel(), o.weights.get());
  EXPECT_EQ(k.priorModel(), o.weights.get());
}

// ---- the engine the options ask for ----

TEST(Engine, TheOptionsChooseTheEngineAndItsLimits) {
  struct Case {
    std::vector<const char*> args;
    bool uct;
    const char* name;
    bool nodeLimitSet;
    int moveTimeMs;  // of the algorithm base; 0: none set
  };
  const Case cases[] = {
      {{}, true, "UCT_N-e1000000_C-100_e-0", true, 0},
      {{"--nodes", "1234"}, true, "UCT_N-e1234_C-100_e-0", true, 0},
      // Without --nodes a move time alone bounds UCT (and the base's default node limit).
      {{"--move-time", "50"}, true, "UCT_N-e4294967295_C-100_e-0", false, 50},
      {{"--move-time", "50", "--nodes", "9"}, true, "UCT_N-e9_C-100_e-0", true, 50},
      {{"--strong"}, false, "MCTS-solver_T-1_P-16_A-0.4_C-0.3_N-1000000", false, 0},
      {{"--strong", "--move-time", "50", "--threads", "2"},
       false,
       "MCTS-solver_T-2_P-16_A-0.4_C-0.3_ms-50",
       false,
       50},
      // On a clock each move's time is set as the move is asked for: none yet.
      {{"--game-time", "2000"}, true, "UCT_N-e4294967295_C-100_e-0", false, 0},
      {{"--game-time", "2000", "--nodes", "9"}, true, "UCT_N-e9_C-100_e-0", true, 0},
      {{"--strong", "--game-time", "2000"}, false, "MCTS-solver_T-1_P-16_A-0.4_C-0.3", false, 0},
  };
  for (const Case& c : cases) {
    std::string text;
    commandLine(c.args, text);
    const SearchClock::time_point asked = SearchClock::now();
    const std::unique_ptr<Algorithm> engine = make_engine(parsed(c.args), &asked);
    ASSERT_NE(engine, nullptr) << text;
    EXPECT_EQ(dynamic_cast<UCT*>(engine.get()) != nullptr, c.uct) << text;
    EXPECT_EQ(dynamic_cast<BreakthroughSolverSearch*>(engine.get()) != nullptr, !c.uct) << text;
    EXPECT_STREQ(engine->getName(), c.name) << text;
    EXPECT_EQ(engine->nodeLimitSet, c.nodeLimitSet) << text;
    EXPECT_EQ(engine->moveTimeSet, c.moveTimeMs > 0) << text;
    if (c.moveTimeMs > 0) {
      EXPECT_EQ(engine->moveTime, std::chrono::milliseconds(c.moveTimeMs)) << text;
      EXPECT_EQ(engine->moveAskedAt, &asked) << text;
    }
  }
}

class EngineSearch : public InTempDir {};

// One search of the opening by engine, the C library's generator seeded as the signature seeds
// it: the move, its value, and the counters.
struct Searched {
  int from = -1, to = -1;
  double value = 0.0;
  uint64_t nodes = 0;
  int iterations = 0;
};

Searched searchOpening(Algorithm& engine) {
  BreakthroughGameState state;
  seat_client_players(state, &engine);
  state.Reset(0);
  srandom(11);
  returnValue* r = engine.Play(&state, state.getNextPlayer());
  Searched s;
  EXPECT_NE(r, nullptr);
  if (r == nullptr) return s;
  EXPECT_NE(r->moves, nullptr);
  if (r->moves != nullptr) {
    const BreakthroughMove* m = static_cast<const BreakthroughMove*>(r->moves);
    s.from = m->from;
    s.to = m->to;
  }
  s.value = r->getValue(0);
  s.nodes = engine.nodesExpanded;
  s.iterations = engine.iterationSearchLimit;
  delete r;
  return s;
}

// With a deadline that never comes the move time leaves the client's search as it is; one that
// has passed stops it before its first iteration, with a legal move all the same.
TEST_F(EngineSearch, AMoveTimeStopsTheClientsSearchAndNothingElse) {
  const std::unique_ptr<UCT> client = make_client_search();
  const Searched expected = searchOpening(*client);
  EXPECT_GE(expected.nodes, 1000000u);  // the node budget binds

  const SearchClock::time_point asked = SearchClock::now();
  const std::unique_ptr<Algorithm> plain = make_engine(parsed({}), &asked);
  const std::unique_ptr<Algorithm> generous =
      make_engine(parsed({"--move-time", "86400000", "--nodes", "1000000"}), &asked);
  for (Algorithm* engine : {plain.get(), generous.get()}) {
    const Searched got = searchOpening(*engine);
    EXPECT_EQ(got.from, expected.from) << engine->getName();
    EXPECT_EQ(got.to, expected.to) << engine->getName();
    EXPECT_DOUBLE_EQ(got.value, expected.value) << engine->getName();
    EXPECT_EQ(got.nodes, expected.nodes) << engine->getName();
    EXPECT_EQ(got.iterations, expected.iterations) << engine->getName();
  }

  const SearchClock::time_point longAgo = SearchClock::now() - std::chrono::hours(1);
  const std::unique_ptr<Algorithm> late = make_engine(parsed({"--move-time", "1000"}), &longAgo);
  const Searched got = searchOpening(*late);
  EXPECT_EQ(got.nodes, 0u);
  EXPECT_EQ(got.iterations, 0);
  BreakthroughGameState opening;
  setup_opening(opening);
  BreakthroughMove* legal = opening.findLegalMove(got.from, got.to);
  EXPECT_NE(legal, nullptr) << got.from << " " << got.to;
  delete legal;
  // Every search logs its line, the stopped one too.
  const std::string log = fileText("nodes.out");
  EXPECT_NE(log.find("\nUCT_N-e4294967295_C-100_e-0\t0\t0\n"), std::string::npos) << log;
}

// On a clock the strong search is paced from the moment the move was asked for: a share that
// has passed ends it at the pacer's first look, the cap still to come; one still to come leaves
// the budget to end it. The cap is the move time of the algorithm base, the deadline.
TEST_F(EngineSearch, TheStrongSearchOnAClockIsPaced) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    int askedAgoMs, shareMs, capMs;
    uint64_t nodes;  // 0: no --nodes
    bool spendsTheBudget;
    mcts::Pacer::Verdict verdict;
  } cases[] = {
      // A search wrongly run on would take the 20 s to its cap.
      {"a share that has passed", 1000, 100, 20000, 0, false, mcts::Pacer::kTarget},
      {"with --nodes too", 1000, 100, 20000, 20000, false, mcts::Pacer::kTarget},
      {"a share to come", 0, 3600000, 3600000, 20000, true, mcts::Pacer::kGoOn},
  };
  for (const auto& c : cases) {
    SearchOptions o = parsed({"--strong", "--game-time", "10000"});
    if (c.nodes > 0) o = parsed({"--strong", "--game-time", "10000", "--nodes", "20000"});
    BreakthroughSolverSearch search(solver_settings(o), 0, nullptr, search_knowledge(o),
                                    /*seed=*/7);
    const SearchClock::time_point asked = SearchClock::now() - milliseconds(c.askedAgoMs);
    search.pace(milliseconds(c.shareMs), milliseconds(c.capMs), &asked);
    EXPECT_TRUE(search.moveTimeSet) << c.what;
    EXPECT_EQ(search.moveTime, milliseconds(c.capMs)) << c.what;
    EXPECT_EQ(search.moveAskedAt, &asked) << c.what;
    const Searched got = searchOpening(search);
    EXPECT_EQ(got.nodes >= 20000, c.spendsTheBudget) << c.what << ": " << got.nodes;
    EXPECT_EQ(search.pacer().verdict(), c.verdict) << c.what;
    BreakthroughGameState opening;
    setup_opening(opening);
    BreakthroughMove* legal = opening.findLegalMove(got.from, got.to);
    EXPECT_NE(legal, nullptr) << c.what;
    delete legal;
  }
}

// ---- a slow exhaustive search of the test's own ----

// cells[8 * row + col]: 0 empty, 1 seat 0 (moves to higher rows), 2 seat 1.
struct Board {
  int cells[64] = {};
  int toMove = 0;

  std::vector<std::pair<int, int>> moves() const {
    std::vector<std::pair<int, int>> out;
    const int me = toMove + 1, dir = toMove == 0 ? 1 : -1;
    for (int sq = 0; sq < 64; sq++) {
      if (cells[sq] != me) continue;
      const int r = sq / 8 + dir, col = sq % 8;
      if (r < 0 || r > 7) continue;
      for (int dc = -1; dc <= 1; dc++) {
        const int c = col + dc;
        if (c < 0 || c > 7) continue;
        const int target = cells[8 * r + c];
        if (dc == 0 ? target == 0 : target != me) out.push_back({sq, 8 * r + c});
      }
    }
    return out;
  }
  // Plays from -> to; whether it wins (far row, or the last opposing piece taken).
  bool play(int from, int to) {
    const int me = toMove + 1;
    cells[from] = 0;
    cells[to] = me;
    toMove = 1 - toMove;
    if (to / 8 == (me == 1 ? 7 : 0)) return true;
    for (int v : cells) {
      if (v == 3 - me) return false;
    }
    return true;
  }
};

// Whether the side to move can force a win within plies plies (odd).
bool winsWithin(const Board& b, int plies) {
  if (plies <= 0) return false;
  for (const auto& m : b.moves()) {
    Board next = b;
    if (next.play(m.first, m.second)) return true;
    if (plies < 3) continue;
    bool all = true;
    const auto replies = next.moves();
    if (replies.empty()) continue;  // a stuck opponent is no win here; no fixture has one
    for (const auto& r : replies) {
      Board after = next;
      if (after.play(r.first, r.second) || !winsWithin(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

// The first moves that force a win within plies plies.
std::set<std::pair<int, int>> winningMoves(const Board& b, int plies) {
  std::set<std::pair<int, int>> out;
  for (const auto& m : b.moves()) {
    Board next = b;
    if (next.play(m.first, m.second)) {
      out.insert(m);
      continue;
    }
    if (plies < 3) continue;
    bool all = !next.moves().empty();
    for (const auto& r : next.moves()) {
      Board after = next;
      if (after.play(r.first, r.second) || !winsWithin(after, plies - 2)) {
        all = false;
        break;
      }
    }
    if (all) out.insert(m);
  }
  return out;
}

struct ForcedWin {
  const char* what;
  std::vector<const char*> seat0, seat1;
  int turn;
  int plies;                                                  // the shortest forced win
  std::vector<std::pair<const char*, const char*>> expected;  // its first moves, by hand
};

const ForcedWin kForcedWins[] = {
    {"win in 1: e7 steps onto rank 8",
     {"e7", "b2"},
     {"h7", "g8"},
     0,
     1,
     {{"e7", "d8"}, {"e7", "e8"}, {"e7", "f8"}}},
    // c7 and e7 would be taken from d8; d7 cannot be, and wins next move.
    {"win in 3: only d6-d7 escapes d8", {"d6", "b2"}, {"d8", "h7"}, 0, 3, {{"d6", "d7"}}},
    // Seat 1 threatens b2-b1: c1xb2 first, then the e6 runner is two steps from home.
    {"win in 5: take the runner on b2, then run", {"c1", "e6"}, {"b2", "h8"}, 0, 5, {{"c1", "b2"}}},
    // The same for seat 1, mirrored: g7 threatens, f8xg7 first, then the d3 runner.
    {"win in 5 for seat 1", {"g7", "a1"}, {"f8", "d3"}, 1, 5, {{"f8", "g7"}}},
};

Board boardOf(const BreakthroughGameState& s) {
  Board b;
  for (int sq = 0; sq < 64; sq++) b.cells[sq] = s.board[sq];
  b.toMove = s.turn;
  return b;
}

TEST(SolverSearch, TheReferenceAgreesWithTheForcedWinsByHand) {
  for (const ForcedWin& c : kForcedWins) {
    BreakthroughGameState s;
    setPositionNamed(s, c.seat0, c.seat1, c.turn);
    const Board b = boardOf(s);
    EXPECT_FALSE(winsWithin(b, c.plies - 2)) << c.what;  // none shorter
    std::set<std::pair<int, int>> expected;
    for (const auto& m : c.expected) expected.insert({squareNamed(m.first), squareNamed(m.second)});
    EXPECT_EQ(winningMoves(b, c.plies), expected) << c.what;
  }
}

TEST(SolverSearch, FindsAndProvesForcedWins) {
  struct Variant {
    const char* what;
    int threads;
    bool rootParallel;
  } variants[] = {{"one thread", 1, false}, {"a shared tree", 4, false}, {"root", 4, true}};
  for (const Variant& v : variants) {
    for (const ForcedWin& c : kForcedWins) {
      BreakthroughGameState s;
      s.addPlayer(new BreakthroughPlayer(nullptr));
      s.addPlayer(new BreakthroughPlayer(nullptr));
      setPositionNamed(s, c.seat0, c.seat1, c.turn);
      SearchOptions o;
      o.strong = true;
      o.threads = v.threads;
      o.rootParallel = v.rootParallel;
      BreakthroughKnowledge::Parts guard;
      guard.guardThreats = true;
      StrongSearch search(solver_settings(o), BreakthroughKnowledge(nullptr, guard), /*seed=*/5);
      const auto r = search.run(BreakthroughSearchGame(s), MoveDeadline());
      ASSERT_TRUE(r.found) << c.what << ", " << v.what;
      EXPECT_EQ(r.proof, mcts::kWin) << c.what << ", " << v.what;
      // A proven root ends the search well before the budget.
      EXPECT_LT(search.stats().applied, 1000000u) << c.what << ", " << v.what;
      const std::set<std::pair<int, int>> wins = winningMoves(boardOf(s), c.plies);
      const int from = breakthrough_code::from(r.move), to = breakthrough_code::to(r.move);
      EXPECT_EQ(wins.count({from, to}), 1u)
          << c.what << ", " << v.what << ": played " << from << "-" << to;
    }
  }
}

TEST(SolverSearch, NeverPlaysAMoveThatLosesWhenAWinIsProven) {
  // Every move but c1xb2 loses at once to b2-b1; the solver search, asked through the player
  // as the client asks, plays c1xb2 under every budget that proves the win.
  for (uint64_t budget : {20000u, 100000u, 1000000u}) {
    BreakthroughGameState s;
    SearchOptions o;
    o.strong = true;
    o.nodesSet = true;
    o.nodes = budget;
    BreakthroughSolverSearch search(solver_settings(o), 0, nullptr, search_knowledge(o),
                                    /*seed=*/9);
    s.addPlayer(new BreakthroughPlayer(&search));
    s.addPlayer(new BreakthroughPlayer(&search));
    setPositionNamed(s, {"c1", "e6"}, {"b2", "h8"}, 0);
    _Move* m = s.getNextPlayer()->Play();
    ASSERT_NE(m, nullptr);
    const BreakthroughMove* b = static_cast<BreakthroughMove*>(m);
    EXPECT_EQ(b->from, squareNamed("c1")) << budget;
    EXPECT_EQ(b->to, squareNamed("b2")) << budget;
    delete m;
  }
}

// ---- time ----

// The move time is kept within this tolerance past the limit (also stated in docs/vodovorev.md).
constexpr int kToleranceMs = 50;

TEST(SolverSearch, KeepsTheMoveTimeFromTheMomentTheMoveWasAsked) {
  struct Case {
    int limitMs;
    int askedAgoMs;  // how long before the call the move was asked for
    int threads;
  } cases[] = {{100, 0, 1}, {100, 60, 1}, {100, 0, 4}, {100, 150, 1}};
  for (const Case& c : cases) {
    BreakthroughGameState s;
    SearchOptions o;
    o.strong = true;
    o.moveTimeMs = c.limitMs;
    o.threads = c.threads;
    SearchClock::time_point asked = SearchClock::now() - std::chrono::milliseconds(c.askedAgoMs);
    BreakthroughSolverSearch search(solver_settings(o), c.limitMs, &asked, search_knowledge(o),
                                    /*seed=*/3);
    s.addPlayer(new BreakthroughPlayer(&search));
    s.addPlayer(new BreakthroughPlayer(&search));
    s.Reset(0);
    _Move* m = s.getNextPlayer()->Play();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SearchClock::now() - asked).count();
    ASSERT_NE(m, nullptr) << c.limitMs << " " << c.askedAgoMs;
    delete m;
    // The search used its time (the opening is never proven), and kept to it.
    EXPECT_GE(elapsed, std::max(c.limitMs, c.askedAgoMs) - 10) << c.askedAgoMs;
    EXPECT_LE(elapsed, std::max(c.limitMs, c.askedAgoMs) + kToleranceMs) << c.askedAgoMs;
  }
}

}  // namespace
