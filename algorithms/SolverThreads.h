// The threads of a solver search: each runs iterations until the move budget is spent, the
// deadline passes, its tree's root is proven or the pacer of a search on a clock stops it, either
// all on one shared tree (with virtual loss) or each on a tree of its own, the trees merged at the
// root when the move is chosen. The budget is counted over all threads; a thread parks when a pause
// of its tree is asked for.
#pragma once
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <thread>
#include <vector>

#include "algorithms/SolverSearch.h"

namespace mcts {

template <class G, class K>
inline auto Search<G, K>::run(const G& position, const MoveDeadline& deadline, Pacer* pacer)
    -> Result {
  assert(settings_.moveBudget > 0 || deadline.limited());
  stats_ = Stats{};
  applied_.store(0);
  paced_.store(false);

  const int threads = std::max(settings_.threads, 1);
  const int vl = threads > 1 && !settings_.rootParallel ? std::max(settings_.virtualLoss, 1) : 1;
  std::vector<Worker> workers;
  workers.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; i++) {
    workers.emplace_back(position, knowledge_, seed_ + 7919u * static_cast<uint32_t>(i), vl);
  }
  seed_ += 104729u;
  bool reused = true;
  for (size_t i = 0; i < trees_.size(); i++) {
    Tree<G>& t = *trees_[i];
    Worker& w = workers[i];
    reused = t.setRoot(position, settings_.reuse, w.cursor) && reused;
    t.begin(settings_.rootParallel ? 1 : threads);
    if (t.nodes()[0].expansion.load() == 0 && position.winner() < 0) expandRoot(t, w);
  }
  stats_.reused = reused;

  // The first thread paces the search. Its own iterations stand for those of all threads on a
  // shared tree; with a tree each, it judges by its own tree.
  if (pacer != nullptr) pacer->begin(SearchClock::now());
  const uint64_t scale = settings_.rootParallel ? 1 : static_cast<uint64_t>(threads);
  if (threads == 1) {
    work(*trees_[0], workers[0], deadline, pacer, scale);
  } else {
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; i++) {
      Tree<G>& t = *trees_[settings_.rootParallel ? i : 0];
      Pacer* paces = i == 0 ? pacer : nullptr;
      pool.emplace_back([this, &t, &workers, i, &deadline, paces, scale] {
        work(t, workers[i], deadline, paces, scale);
      });
    }
    for (auto& th : pool) th.join();
  }

  stats_.applied = applied_.load();
  for (size_t i = 0; i < workers.size(); i++) {
    Worker& w = workers[i];
    trees_[settings_.rootParallel ? i : 0]->nodes().release(w.cursor);
    stats_.iterations += w.iterations;
    stats_.collisions += w.collisions;
  }
  for (auto& t : trees_) {
    stats_.nodes += t->nodes().size();
    stats_.prunes += t->prunes();
    stats_.halvings += t->halvings();
  }
  Result r = choose();
  if (r.proof == kLoss) r = resist(position, deadline, r);
  return r;
}

template <class G, class K>
inline void Search<G, K>::work(Tree<G>& t, Worker& w, const MoveDeadline& deadline, Pacer* pacer,
                               uint64_t scale) {
  // A search on time adds its applied moves to the shared count in batches, which spares
  // the threads one contended write an iteration; a budget needs the count exact.
  const uint64_t batch = settings_.moveBudget > 0 ? 0 : kAppliedBatch;
  uint64_t pending = 0;
  for (;;) {
    if (t.pauseAsked()) t.park();
    if (settings_.moveBudget > 0 &&
        applied_.load(std::memory_order_relaxed) >= settings_.moveBudget)
      break;
    if (deadline.expired()) break;
    if (paced_.load(std::memory_order_relaxed)) break;
    const NodeT& root = t.nodes()[0];
    if (root.proof.load(std::memory_order_relaxed) != kUnproven ||
        root.expansion.load(std::memory_order_relaxed) != 2)
      break;
    if (pacer != nullptr && w.iterations % kPaceEvery == 0 &&
        pacer->check(progress(t, w.iterations * scale)) != Pacer::kGoOn) {
      paced_.store(true, std::memory_order_relaxed);
      break;
    }
    if (root.visits() >= settings_.halveAt) t.ask(Tree<G>::kHalve);
    uint64_t applied = 0;
    const double outcome = descend(t, w, applied);
    backup(t, w, outcome);
    pending += applied;
    if (pending > batch) {
      applied_.fetch_add(pending, std::memory_order_relaxed);
      pending = 0;
    }
    w.iterations++;
  }
  applied_.fetch_add(pending, std::memory_order_relaxed);
  t.leave();
}

template <class G, class K>
inline RootProgress Search<G, K>::progress(const Tree<G>& t, uint64_t iterations) const {
  RootProgress p;
  p.now = SearchClock::now();
  p.iterations = iterations;
  const NodeStore<Move>& s = t.nodes();
  const NodeT& root = s[0];
  for (uint32_t k = 0; k < root.numChildren; k++) {
    const NodeT& c = s[root.firstChild + k];
    if (c.proof.load(std::memory_order_relaxed) == kLoss) continue;
    p.moves++;
    const uint64_t tally = c.tally.load(std::memory_order_relaxed);
    const int64_t visits = Tally::visits(tally);
    // The earliest of equals leads, as the move is chosen.
    if (p.best < 0 || visits > p.bestVisits) {
      p.secondVisits = p.best < 0 ? 0 : p.bestVisits;
      p.best = static_cast<int>(k);
      p.bestVisits = visits;
      p.bestValue = Tally::mean(tally);
    } else if (visits > p.secondVisits) {
      p.secondVisits = visits;
    }
  }
  return p;
}

template <class G, class K>
inline void Search<G, K>::expandRoot(Tree<G>& t, Worker& w) {
  uint64_t applied = 0;
  if (!expand(t, 0, w, applied) && t.nodes()[0].expansion.load() == 0) {
    t.compact(0, t.pruneVisits());
    t.begin(settings_.rootParallel ? 1 : std::max(settings_.threads, 1));
    expand(t, 0, w, applied);
  }
  applied_.fetch_add(applied);
}

}  // namespace mcts
