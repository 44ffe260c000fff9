// bt-solver-bench: the solver search of --strong on Breakthrough, one search of the client's
// move budget (kClientNodeLimit applied moves) from the opening per repetition, with 1, 2 and 4
// threads on a shared tree and 4 on separate trees. Prints figures only.
#include <benchmark/benchmark.h>

#include "breakthrough/BreakthroughSearch.h"

namespace {

void BM_SolverSearch(benchmark::State& st) {
  SearchOptions o;
  o.strong = true;
  o.threads = static_cast<int>(st.range(0));
  o.rootParallel = st.range(1) != 0;
  mcts::Settings settings = solver_settings(o);
  settings.reuse = false;  // every repetition searches the same position afresh
  mcts::Search<BreakthroughSearchGame> search(settings, /*seed=*/1);
  BreakthroughSearchGame opening;
  opening.guardThreats = true;
  uint64_t applied = 0, iterations = 0;
  for (auto _ : st) {
    const auto r = search.run(opening, MoveDeadline());
    benchmark::DoNotOptimize(r);
    applied += search.stats().applied;
    iterations += search.stats().iterations;
  }
  st.counters["moves"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
  st.counters["iterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolverSearch)
    ->ArgNames({"threads", "root"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
