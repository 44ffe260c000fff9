// One iteration of the solver search on a tree, as each thread runs it: the descent by the UCB
// score (proven wins first, proven losses last, the evaluation's minimax value and the priors
// mixed in by the settings), the expansion of the leaf it reaches, and the backup of the outcome,
// the proofs and the minimax values up the path. Threads on one tree run it at once without locks:
// a node is expanded by the one thread that claims it, counts change by atomic adds, and a
// backup looks only at what changed in its child on the path.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "algorithms/SolverSearch.h"
#include "algorithms/ucb.h"

namespace mcts {

template <class G, class K>
inline double Search<G, K>::descend(Tree<G>& t, Worker& w, uint64_t& applied) {
  NodeStore<Move>& s = t.nodes();
  w.path.clear();
  w.played.clear();
  w.expandedAt = std::numeric_limits<size_t>::max();
  uint32_t n = 0;
  s[0].tally.fetch_add(static_cast<uint64_t>(w.virtualLoss), std::memory_order_relaxed);
  w.path.push_back(0);
  for (;;) {
    NodeT& node = s[n];
    const int8_t proof = node.proof.load(std::memory_order_relaxed);
    if (proof != kUnproven) return proof == kWin ? 1.0 : 0.0;
    const int winner = w.game.winner();
    if (winner >= 0) {
      if (settings_.solver) node.proof.store(winner != w.game.toMove() ? kWin : kLoss);
      return winner != w.game.toMove() ? 1.0 : 0.0;
    }
    const uint8_t state = node.expansion.load(std::memory_order_acquire);
    if (state == 0) {
      // Memory for the children first: nothing in a claim may wait on the system.
      s.prepare(w.cursor, G::kMaxMoves);
      uint8_t expected = 0;
      if (!node.expansion.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        w.collisions++;
        break;
      }
      w.expandedAt = w.path.size() - 1;
      w.expandedFrom = node.minimax.load(std::memory_order_relaxed);
      if (!expand(t, n, w, applied)) {
        // No move: the side to move has lost. A full store instead left the node a leaf,
        // which another thread may be expanding now: its children count is read only once
        // their link is seen.
        if (node.expansion.load(std::memory_order_acquire) == 2 && node.numChildren == 0) {
          return 1.0;
        }
        w.expandedAt = std::numeric_limits<size_t>::max();
        break;
      }
      const int8_t now = node.proof.load();
      if (now != kUnproven) return now == kWin ? 1.0 : 0.0;
      const uint32_t c = select(s, n);
      enter(s, w, c, applied);
      break;
    }
    if (state == 1) {
      w.collisions++;
      break;
    }
    // Expanded without children: the side to move has no move and has lost.
    if (node.numChildren == 0) return 1.0;
    const uint32_t c = select(s, n);
    enter(s, w, c, applied);
    n = c;
  }
  // A descent that stops at a leaf short of a proof or the end plays out from there (one call
  // site, which keeps the descent small enough to inline in the thread's loop).
  return leafOutcome(w, applied);
}

template <class G, class K>
inline double Search<G, K>::leafOutcome(Worker& w, uint64_t& applied) {
  if (w.game.winner() >= 0) return w.game.winner() != w.game.toMove() ? 1.0 : 0.0;
  return 1.0 - w.knowledge.playout(w.game, settings_.playoutPlies, applied);
}

template <class G, class K>
inline void Search<G, K>::enter(NodeStore<Move>& s, Worker& w, uint32_t c, uint64_t& applied) {
  s[c].tally.fetch_add(static_cast<uint64_t>(w.virtualLoss), std::memory_order_relaxed);
  w.game.apply(s[c].move);
  applied++;
  w.path.push_back(c);
  w.played.push_back(s[c].move);
}

template <class G, class K>
inline bool Search<G, K>::expand(Tree<G>& t, uint32_t n, Worker& w, uint64_t& applied) {
  NodeStore<Move>& s = t.nodes();
  G& game = w.game;
  Move moves[G::kMaxMoves];
  const int count = game.moves(moves);
  NodeT& node = s[n];
  if (count == 0) {
    if (settings_.solver) node.proof.store(kWin);
    node.minimax.store(1.0f, std::memory_order_relaxed);
    node.numChildren = 0;
    node.expansion.store(2, std::memory_order_release);
    return false;
  }
  const uint32_t first = s.allocate(w.cursor, static_cast<uint32_t>(count));
  if (first == NodeStore<Move>::kFull) {
    node.expansion.store(0, std::memory_order_release);
    t.ask(Tree<G>::kPrune);
    return false;
  }
  const bool look = settings_.solver || settings_.minimaxWeight > 0.0;
  NodeT* children = &s[first];
  if constexpr (HasPriors<K, G>::value) {
    if (settings_.priorWeight > 0.0) {
      float p[G::kMaxMoves];
      w.knowledge.priors(game, moves, count, p);
      for (int i = 0; i < count; i++) {
        children[i].prior =
            static_cast<uint16_t>(std::lround(std::clamp(p[i], 0.0f, 1.0f) * NodeT::kPriorOne));
      }
    }
  }
  bool anyWin = false;
  float best = 0.0f;
  for (int i = 0; i < count; i++) {
    NodeT& c = children[i];
    c.move = moves[i];
    if (!look) continue;
    const int mover = game.toMove();
    game.apply(moves[i]);
    applied++;
    float v;
    const int winner = game.winner();
    if (winner >= 0) {
      v = winner == mover ? 1.0f : 0.0f;
      anyWin = anyWin || winner == mover;
      if (settings_.solver) c.proof.store(winner == mover ? kWin : kLoss);
    } else {
      v = settings_.minimaxWeight > 0.0 ? static_cast<float>(1.0 - w.knowledge.evaluate(game))
                                        : 0.5f;
    }
    c.minimax.store(v, std::memory_order_relaxed);
    best = std::max(best, v);
    game.undo(moves[i]);
  }
  node.firstChild = first;
  node.numChildren = static_cast<uint16_t>(count);
  if (look) node.minimax.store(1.0f - best, std::memory_order_relaxed);
  if (settings_.solver && anyWin) node.proof.store(kLoss);
  node.expansion.store(2, std::memory_order_release);
  return true;
}

template <class G, class K>
inline uint32_t Search<G, K>::select(NodeStore<Move>& s, uint32_t n) const {
  const NodeT& node = s[n];
  const double alpha = settings_.minimaxWeight;
  const double c = settings_.exploration;
  const double bias = settings_.priorWeight / NodeT::kPriorOne;
  const double logParent = std::log(static_cast<double>(std::max<uint32_t>(node.visits(), 1)));
  const NodeT* children = s.children(node);
  uint32_t best = 0;
  double bestScore = -std::numeric_limits<double>::infinity();
  bool bestLost = true;
  for (uint32_t k = 0; k < node.numChildren; k++) {
    const NodeT& child = children[k];
    const int8_t proof = child.proof.load(std::memory_order_relaxed);
    if (proof == kWin) return node.firstChild + k;
    const bool lost = proof == kLoss;
    if (lost && !bestLost) continue;
    const uint64_t tally = child.tally.load(std::memory_order_relaxed);
    const uint32_t visits = Tally::visits(tally);
    double score;
    if (visits == 0) {
      // Unvisited: first in order without an evaluation; with one, as if visited once at
      // the evaluation's value.
      score = alpha > 0.0
                  ? ucbScore(child.minimax.load(std::memory_order_relaxed), c, logParent, 1.0)
                  : std::numeric_limits<double>::max();
    } else {
      const double mean = Tally::mean(tally);
      const double q =
          alpha > 0.0 ? (1.0 - alpha) * mean + alpha * child.minimax.load(std::memory_order_relaxed)
                      : mean;
      score = ucbScore(q, c, logParent, visits);
    }
    if (bias > 0.0 && score < std::numeric_limits<double>::max())
      score += bias * child.prior / (visits + 1);
    if ((bestLost && !lost) || score > bestScore) {
      best = k;
      bestScore = score;
      bestLost = lost;
    }
  }
  return node.firstChild + best;
}

template <class G, class K>
inline void Search<G, K>::backup(Tree<G>& t, Worker& w, double outcome) {
  NodeStore<Move>& s = t.nodes();
  // What the mover into the last node adds, then its opponent, and so on up the path.
  const uint64_t add[2] = {Tally::backup(outcome, w.virtualLoss),
                           Tally::backup(1.0 - outcome, w.virtualLoss)};
  const bool minimax = settings_.minimaxWeight > 0.0;
  // The minimax value of the child below on the path, before and after this backup.
  float childFrom = 0.0f, childTo = 0.0f;
  for (size_t i = w.path.size(); i-- > 0;) {
    NodeT& node = s[w.path[i]];
    node.tally.fetch_add(add[(w.path.size() - 1 - i) & 1], std::memory_order_relaxed);
    const float from = node.minimax.load(std::memory_order_relaxed);
    float to = from;
    const bool inner = i + 1 < w.path.size();
    if (settings_.solver && inner && node.proof.load(std::memory_order_relaxed) == kUnproven) {
      const int8_t below = s[w.path[i + 1]].proof.load(std::memory_order_relaxed);
      if (below != kUnproven && updateProof(s, node, below)) to = below == kWin ? 0.0f : 1.0f;
    }
    if (minimax) {
      if (i == w.expandedAt) {
        childFrom = w.expandedFrom;
        childTo = to;
        continue;
      }
      if (inner && to == from && childTo != childFrom &&
          node.proof.load(std::memory_order_relaxed) == kUnproven)
        to = updateMinimax(s, node, childFrom, childTo);
    }
    childFrom = from;
    childTo = to;
  }
  for (size_t i = w.played.size(); i-- > 0;) w.game.undo(w.played[i]);
}

template <class G, class K>
inline bool Search<G, K>::updateProof(NodeStore<Move>& s, NodeT& node, int8_t below) {
  if (below == kWin) {
    node.proof.store(kLoss);
    node.minimax.store(0.0f, std::memory_order_relaxed);
    return true;
  }
  const NodeT* children = s.children(node);
  for (uint32_t k = 0; k < node.numChildren; k++) {
    if (children[k].proof.load() != kLoss) return false;
  }
  node.proof.store(kWin);
  node.minimax.store(1.0f, std::memory_order_relaxed);
  return true;
}

template <class G, class K>
inline float Search<G, K>::updateMinimax(NodeStore<Move>& s, NodeT& node, float from, float to) {
  const float now = node.minimax.load(std::memory_order_relaxed);
  const float best = 1.0f - now;
  float next = now;
  if (to > best + kSlack) {
    next = 1.0f - to;
  } else if (from >= best - kSlack || to >= best - kSlack) {
    const NodeT* children = s.children(node);
    float most = 0.0f;
    for (uint32_t k = 0; k < node.numChildren; k++) {
      most = std::max(most, children[k].minimax.load(std::memory_order_relaxed));
    }
    next = 1.0f - most;
  }
  if (next != now) node.minimax.store(next, std::memory_order_relaxed);
  return next;
}

}  // namespace mcts
