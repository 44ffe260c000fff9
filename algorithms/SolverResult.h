// What a solver search leaves: the root's children with their visits, values and proofs merged
// over the trees, the move chosen from them, the search without proofs that picks among moves
// all proven lost, and the count of minimax values a search left stale. Called between searches
// or after the threads are joined, never while they run.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithms/SolverSearch.h"

namespace mcts {

// Sums the root children of the trees by index, so the merge relies on each tree listing the
// root's moves in the same order. The move choice ranks that merged list by proof first and visits
// second. When every move is lost, a second search with the solver off picks one instead, and its
// work is added to this search's figures. The stale count stands apart: it walks a single tree and
// compares each node with its children.
template <class G, class K>
inline auto Search<G, K>::rootChildren() const -> std::vector<RootChild<Move>> {
  std::vector<RootChild<Move>> out;
  std::vector<uint64_t> rewards;
  for (const auto& t : trees_) {
    const NodeStore<Move>& s = t->nodes();
    // The size is tested first because an empty store may have no memory behind node 0.
    if (s.size() == 0 || s[0].expansion.load() != 2) continue;
    const uint32_t first = s[0].firstChild, n = s[0].numChildren;
    if (out.empty()) {
      for (uint32_t k = 0; k < n; k++) out.push_back({s[first + k].move, 0, 0.0, kUnproven});
      rewards.assign(n, 0);
    }
    for (uint32_t k = 0; k < n && k < out.size(); k++) {
      const NodeT& c = s[first + k];
      const uint64_t tally = c.tally.load();
      out[k].visits += static_cast<int32_t>(Tally::visits(tally));
      rewards[k] += Tally::reward(tally);
      const int8_t p = c.proof.load();
      // One tree's proof is enough for the merged child, even if the others left it unproven.
      if (p != kUnproven) out[k].proof = static_cast<Proof>(p);
    }
  }
  // Dividing summed outcomes by summed visits weights each tree by its visits: 30 visits at 0.5
  // and 10 at 0.9 give 0.6.
  for (size_t k = 0; k < out.size(); k++) {
    out[k].value = out[k].visits > 0 ? static_cast<double>(rewards[k]) /
                                           static_cast<double>(Tally::kOne) / out[k].visits
                                     : 0.0;
  }
  return out;
}

template <class G, class K>
inline auto Search<G, K>::choose() const -> Result {
  Result r;
  const std::vector<RootChild<Move>> children = rootChildren();
  int best = -1;
  for (size_t k = 0; k < children.size(); k++) {
    const RootChild<Move>& c = children[k];
    if (c.proof == kWin) {
      best = static_cast<int>(k);
      break;
    }
    if (best < 0) {
      best = static_cast<int>(k);
      continue;
    }
    const RootChild<Move>& b = children[static_cast<size_t>(best)];
    const bool lost = c.proof == kLoss, bestLost = b.proof == kLoss;
    // A lost move with 900 visits gives way to an unproven one with 3; equal visits keep the
    // earlier move.
    if ((bestLost && !lost) || (lost == bestLost && c.visits > b.visits))
      best = static_cast<int>(k);
  }
  if (best < 0) return r;
  const RootChild<Move>& c = children[static_cast<size_t>(best)];
  r.found = true;
  r.move = c.move;
  r.value = c.value;
  r.proof = c.proof;
  return r;
}

template <class G, class K>
inline auto Search<G, K>::resist(const G& position, const MoveDeadline& deadline,
                                 const Result& lost) -> Result {
  Settings plain = settings_;
  plain.solver = false;
  plain.reuse = false;
  if (plain.moveBudget > 0) {
    // Stopping here keeps the unsigned subtraction from wrapping, and a remainder of 0 from
    // reading as no budget at all.
    if (stats_.applied >= plain.moveBudget) return lost;
    plain.moveBudget -= stats_.applied;
  }
  Search<G, K> fallback(plain, knowledge_, seed_);
  Result r = fallback.run(position, deadline);
  stats_.applied += fallback.stats().applied;
  stats_.iterations += fallback.stats().iterations;
  if (!r.found) return lost;
  // With the solver off no proofs are stored, so the loss already proven is restored; the value
  // stays the playouts' mean.
  r.proof = kLoss;
  return r;
}

template <class G, class K>
inline uint32_t Search<G, K>::staleMinimax(int i) const {
  const NodeStore<Move>& s = trees_[i]->nodes();
  uint32_t stale = 0;
  if (s.size() == 0) return 0;
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const NodeT& node = s[stack.back()];
    stack.pop_back();
    if (node.expansion.load() != 2 || node.numChildren == 0) continue;
    float best = 0.0f;
    for (uint32_t k = node.firstChild; k < node.firstChild + node.numChildren; k++) {
      best = std::max(best, s[k].minimax.load());
      stack.push_back(k);
    }
    // Exact comparison works because expansion and backup store this same float expression:
    // children at 0.5 and 0.75 require 0.25. Proven nodes are left out, as a proof can set their
    // value directly.
    if (node.proof.load() == kUnproven && node.minimax.load() != 1.0f - best) stale++;
  }
  return stale;
}

}  // namespace mcts
