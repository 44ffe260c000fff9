// bt-bench: move generation, apply/undo, greedy playouts and whole client searches on
// Breakthrough. Prints figures only; bench/compare.sh sets the search against the yardstick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "algorithms/UCT.h"
#include "bench/positions.h"
#include "breakthrough/ClientSearch.h"
#include "breakthrough/rules/Notation.h"

namespace {

void BM_GetMoves(benchmark::State& st) {
  BreakthroughGameState s;
  setup_position(s, true, "bt-bench");
  int64_t generated = 0;
  for (auto _ : st) {
    _Move* list = s.getMoves();
    for (_Move* m = list; m != nullptr; m = m->nextMove) generated++;
    benchmark::DoNotOptimize(list);
    s.freeMove(list);
  }
  st.counters["moves"] =
      benchmark::Counter(static_cast<double>(generated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetMoves);

void BM_ApplyUndo(benchmark::State& st) {
  BreakthroughGameState s;
  setup_position(s, true, "bt-bench");
  _Move* list = s.getMoves();
  int64_t applied = 0;
  for (auto _ : st) {
    for (_Move* m = list; m != nullptr; m = m->nextMove) {
      s.ApplyMove(m);
      benchmark::DoNotOptimize(s.board);
      s.UndoMove(m);
      applied++;
    }
  }
  s.freeMove(list);
  st.counters["applied"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyUndo);

// One playout as the search plays it: greedy moves through the algorithm's counted
// apply/undo, from the opening to the end of the game and back.
void BM_GreedyPlayout(benchmark::State& st) {
  BreakthroughGameState s;
  setup_position(s, false, "bt-bench");
  UCT search(/*N=*/-1, /*C=*/100.0);
  std::vector<_Move*> line;
  line.reserve(256);
  int64_t applied = 0;
  for (auto _ : st) {
    while (!s.Done()) {
      _Move* m = s.getRandomMove();
      search.ApplyMove(&s, m);
      line.push_back(m);
    }
    applied += static_cast<int64_t>(line.size());
    while (!line.empty()) {
      search.UndoMove(&s, line.back());
      s.freeMove(line.back());
      line.pop_back();
    }
  }
  st.counters["applied"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
  st.counters["plies"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GreedyPlayout);

// The same playouts as the search now plays them: the game's own playout of its random
// playout moves, without move records.
void BM_RandomPlayout(benchmark::State& st) {
  BreakthroughGameState s;
  setup_position(s, false, "bt-bench");
  int64_t applied = 0;
  for (auto _ : st) {
    const uint64_t moves = s.playOut();
    applied += static_cast<int64_t>(moves);
    s.takeBackPlayed(moves);
  }
  st.counters["applied"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
  st.counters["plies"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RandomPlayout);

// One move chosen as the client chooses it. The position and the search object live across
// repetitions, as in the client, whose move pool and node store keep what they grew to after
// its first search; before each repetition the position and every generator go back to the
// same state, so that every repetition runs the same search. The chosen squares are printed
// as a signature.
void BM_Search(benchmark::State& st, bool midgame) {
  BreakthroughGameState s;
  const std::unique_ptr<UCT> client = make_client_search();
  UCT& search = *client;
  seat_client_players(s, &search);
  search.Prepare();  // as the client does before its first move
  double applied = 0;
  int from = -1, to = -1;
  for (auto _ : st) {
    st.PauseTiming();
    s.Reset(0);
    std::string bad;
    if (midgame) apply_move_texts(s, kMidgame, bad);
    s.rng = mt_random();
    search.rng.srand(1);
    search.uctRandom.srand(2);
    srandom(12345);
    st.ResumeTiming();

    _Move* move = s.getNextPlayer()->Play();

    st.PauseTiming();
    applied += static_cast<double>(search.nodesExpanded);
    if (move != nullptr) {
      from = static_cast<BreakthroughMove*>(move)->from;
      to = static_cast<BreakthroughMove*>(move)->to;
    }
    s.freeMove(move);
    st.ResumeTiming();
  }
  st.counters["applied"] = benchmark::Counter(applied, benchmark::Counter::kIsRate);
  st.counters["from"] = from;
  st.counters["to"] = to;
}
BENCHMARK_CAPTURE(BM_Search, opening, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Search, midgame, true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Searches append to nodes.out in the working directory: run them in a scratch directory.
int main(int argc, char** argv) {
  char dir[] = "/tmp/bt-bench-XXXXXX";
  const bool scratch = mkdtemp(dir) != nullptr && chdir(dir) == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (scratch) {
    unlink("nodes.out");
    rmdir(dir);
  }
  return 0;
}
