// bt-model-bench: what the trained models cost the strong search. Per expanded node, the move
// model's priors of all the node's moves (and the hand and learned evaluations of one
// position); per playout move, a greedy move against one drawn by the move model, both with the
// guards the client plays with. On the benchmarks' mid-game position and the shipped weights.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "breakthrough/BreakthroughEval.h"
#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "positions.h"

namespace {

BreakthroughSearchGame midgame() {
  BreakthroughGameState s;
  setup_position(s, true, "bt-model-bench");
  BreakthroughSearchGame g(s);
  g.guardThreats = true;
  return g;
}

void BM_PriorsPerNode(benchmark::State& state) {
  BreakthroughSearchGame g = midgame();
  g.priorModel = &model::Weights::shipped();
  BreakthroughSearchGame::Move moves[BreakthroughSearchGame::kMaxMoves];
  const int n = g.moves(moves);
  float priors[BreakthroughSearchGame::kMaxMoves];
  for (auto _ : state) {
    g.priors(moves, n, priors);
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
  BreakthroughSearchGame g = midgame();
  if (policy) {
    g.policyModel = &model::Weights::shipped();
    g.valueModel = &model::Weights::shipped();
  }
  g.seed(7);
  uint64_t applied = 0;
  for (auto _ : state) benchmark::DoNotOptimize(g.playout(16, applied));
  state.SetItemsProcessed(static_cast<int64_t>(applied));
}
void BM_GreedyPlayoutMoves(benchmark::State& state) { playouts(state, false); }
void BM_PolicyPlayoutMoves(benchmark::State& state) { playouts(state, true); }
BENCHMARK(BM_GreedyPlayoutMoves);
BENCHMARK(BM_PolicyPlayoutMoves);

}  // namespace

BENCHMARK_MAIN();
