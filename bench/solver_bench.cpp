// bt-solver-bench: the solver search of --strong on Breakthrough, from the opening and from a
// mid-game position, with 1, 2, 4 and 8 threads on a shared tree and 4 and 8 on separate trees.
// Each repetition is one search afresh: either of the client's move budget (kClientNodeLimit
// applied moves), in applied moves and iterations per second, or of 200 ms of wall time, in applied
// moves per second of that time. Prints figures only; bench/thread_scaling.sh tabulates them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/positions.h"
#include "breakthrough/BreakthroughSearch.h"

namespace {

constexpr std::chrono::milliseconds kMoveTime{200};

BreakthroughSearchGame position(bool midgame) {
  BreakthroughGameState s;
  setup_position(s, midgame, "bt-solver-bench");
  return BreakthroughSearchGame(s);
}

// Arguments: threads, separate trees (0 or 1), the mid-game position (0 or 1), a time bound
// (0: the move budget; 1: 200 ms and no budget).
void BM_SolverSearch(benchmark::State& st) {
  SearchOptions o;
  o.strong = true;
  o.threads = static_cast<int>(st.range(0));
  o.rootParallel = st.range(1) != 0;
  const bool timed = st.range(3) != 0;
  mcts::Settings settings = solver_settings(o);
  settings.reuse = false;  // every repetition searches the same position afresh
  if (timed) settings.moveBudget = 0;
  // With the guards and trained models of the client's options.
  StrongSearch search(settings, search_knowledge(o), /*seed=*/1);
  const BreakthroughSearchGame root = position(st.range(2) != 0);
  uint64_t applied = 0, iterations = 0;
  for (auto _ : st) {
    const MoveDeadline deadline =
        timed ? MoveDeadline(SearchClock::now(), kMoveTime, std::chrono::microseconds(0))
              : MoveDeadline();
    const auto r = search.run(root, deadline);
    benchmark::DoNotOptimize(r);
    applied += search.stats().applied;
    iterations += search.stats().iterations;
  }
  st.counters["moves"] =
      benchmark::Counter(static_cast<double>(applied), benchmark::Counter::kIsRate);
  st.counters["iterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

void searches(benchmark::internal::Benchmark* b) {
  for (int timed : {0, 1}) {
    for (int midgame : {0, 1}) {
      for (int threads : {1, 2, 4, 8}) b->Args({threads, 0, midgame, timed});
      for (int threads : {4, 8}) b->Args({threads, 1, midgame, timed});
    }
  }
}
BENCHMARK(BM_SolverSearch)
    ->ArgNames({"threads", "root", "midgame", "timed"})
    ->Apply(searches)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
