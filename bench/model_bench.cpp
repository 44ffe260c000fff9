// bt-model-bench: what the trained models cost the strong search. Per expanded node, the move
// model's priors of all the node's moves (and the hand and learned evaluations of one
// position); per playout move, a greedy move against one drawn by the move model, both with the
// guards the client plays with. On the benchmarks' mid-game position and the shipped weights.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "breakthrough/BreakthroughEval.h"
#include "breakthrough/BreakthroughKnowledge.h"
#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/BreakthroughSearch.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "positions.h"

namespace {

BreakthroughSearchGame midgame() {
  BreakthroughGameState s;
  setup_position(s, true, "bt-model-bench");
  return BreakthroughSearchGame(s);
}

// The client's knowledge (the guards, the shipped weights), without the value and move models
// in the playouts unless models.
BreakthroughKnowledge knowledge(bool models) {
  SearchOptions o;
  o.strong = true;
  if (!models) o.without = kWithoutValue | kWithoutPolicy;
  return search_knowledge(o);
}

void BM_PriorsPerNode(benchmark::State& state) {
  const BreakthroughSearchGame g = midgame();
  const BreakthroughKnowledge k = knowledge(false);
  BreakthroughSearchGame::Move moves[BreakthroughSearchGame::kMaxMoves];
  const int n = g.moves(moves);
  float priors[BreakthroughSearchGame::kMaxMoves];
  for (auto _ : state) {
    k.priors(g, moves, n, priors);
    benchmark::DoNotOptimize(priors);
  }
  state.counters["moves"] = n;
}
BENCHMARK(BM_PriorsPerNode);

void BM_HandEvaluation(benchmark::State& state) {
  const BreakthroughSearchGame g = midgame();
  for (auto _ : state) benchmark::DoNotOptimize(breakthrough_evaluate(g.core()));
}
BENCHMARK(BM_HandEvaluation);

void BM_LearnedEvaluation(benchmark::State& state) {
  const BreakthroughSearchGame g = midgame();
  const model::Weights& w = model::Weights::shipped();
  for (auto _ : state) benchmark::DoNotOptimize(w.evaluate(g.core()));
}
BENCHMARK(BM_LearnedEvaluation);

// 16-move playouts with the evaluation at the end, as the client plays them; per applied move.
void playouts(benchmark::State& state, bool policy) {
  const BreakthroughSearchGame g = midgame();
  BreakthroughKnowledge k = knowledge(policy);
  k.seed(7);
  uint64_t applied = 0;
  for (auto _ : state) benchmark::DoNotOptimize(k.playout(g, 16, applied));
  state.SetItemsProcessed(static_cast<int64_t>(applied));
}
void BM_GreedyPlayoutMoves(benchmark::State& state) { playouts(state, false); }
void BM_PolicyPlayoutMoves(benchmark::State& state) { playouts(state, true); }
BENCHMARK(BM_GreedyPlayoutMoves);
BENCHMARK(BM_PolicyPlayoutMoves);

}  // namespace

BENCHMARK_MAIN();
