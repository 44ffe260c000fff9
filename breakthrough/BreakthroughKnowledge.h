// What the strong search knows of Breakthrough beyond the rules, as the knowledge object the
// solver search of algorithms/SolverMCTS.h is handed: the value of a position, the move priors
// and the playout policy with its generator. The search copies it for each of its threads;
// copies share the trained weights, which they only read, and each draws from a generator of
// its own once seeded.
#pragma once
#include <cstdint>
#include <memory>

#include "breakthrough/BreakthroughModel.h"
#include "breakthrough/BreakthroughSearchGame.h"
#include "utils/mt_random.h"

class BreakthroughKnowledge {
 public:
  using Move = BreakthroughSearchGame::Move;

  // What the trained weights serve besides the priors, and the playouts' guards.
  struct Parts {
    bool value = false;         // the value model in place of the hand evaluation
    bool policy = false;        // playout moves drawn by the move model instead of greedy ones
    bool guardThreats = false;  // decisive and anti-decisive moves first in playouts
  };

  // The hand evaluation, equal priors, greedy playouts without guards.
  BreakthroughKnowledge() = default;
  // weights (null: no trained model, whatever parts asks) give the priors, and the value and
  // the playout moves where parts says so.
  BreakthroughKnowledge(std::shared_ptr<const model::Weights> weights, const Parts& parts);

  // The value model's evaluation when it is on, else the hand evaluation; g must not be over.
  double evaluate(const BreakthroughSearchGame& g) const;
  // The move model's probabilities of the n legal moves of g (a softmax of their logits);
  // without weights, the same for each.
  void priors(const BreakthroughSearchGame& g, const Move* moves, int n, float* out) const;
  // Greedy playout moves (getRandomMove's choice), or with the policy part moves drawn in
  // proportion to the move model's probabilities; with guardThreats a winning step whenever
  // there is one, and else the capture of an opposing piece one step from the far row, before
  // anything else. Plays on a copy, so g stays as it is.
  double playout(const BreakthroughSearchGame& g, int plies, uint64_t& applied);
  void seed(uint32_t s) { rng_.srand(s); }

  // The weights each part uses; null where that part goes without.
  const model::Weights* valueModel() const { return valueModel_; }
  const model::Weights* priorModel() const { return weights_.get(); }
  const model::Weights* policyModel() const { return policyModel_; }
  bool guardThreats() const { return guardThreats_; }

 private:
  // The playout move of the side to move in p; false when it has none.
  bool playoutMove(const BreakthroughPosition& p, BreakthroughStep& m);
  // A move of the side to move in p drawn by the move model; false when it has none.
  bool policyMove(const BreakthroughPosition& p, BreakthroughStep& m);
  double evaluate(const BreakthroughPosition& p) const;

  std::shared_ptr<const model::Weights> weights_;
  const model::Weights* valueModel_ = nullptr;
  const model::Weights* policyModel_ = nullptr;
  bool guardThreats_ = false;
  mt_random rng_;
};
