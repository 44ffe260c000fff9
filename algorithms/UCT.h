// UCT: Monte-Carlo tree search with upper confidence bounds, greedy playouts and max-n backup.
// The tree is rebuilt for every search and freed before the search returns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/algorithmStates.h"
#include "common/Algorithm.h"
#include "utils/mt_random.h"

// Optional playout module; the search does not own it.
class UCTModule {
 public:
  virtual ~UCTModule() = default;
  // A new outcome (one value per player) from the position after the move into a new leaf, or
  // null to leave the playout to the search. Must leave the state as it found it.
  virtual returnValue* DoPlayout(GameState* state, Player* searcher, double epsilon) = 0;
  virtual const char* getModuleName() = 0;
  // May give an unvisited child (of the position in state) a visit count and a mean value.
  virtual void InitNode(GameState* state, int playerToMove, int& visits, double& value) = 0;
};

// A tree node. A node's children are appended together by one expansion, so they occupy the
// consecutive indices firstChild .. firstChild + numChildren - 1, in generation order.
struct UCTNode {
  _Move* move = nullptr;  // owned while the tree lives; goes back to the pool in FreeTree
  double value = 0.0;     // mean outcome for the player who made move
  int32_t visits = 0;
  int32_t parent = -1;
  int32_t depth = 0;
  int32_t firstChild = 0;
  int32_t numChildren = 0;
};

class UCT : public Algorithm {
 public:
  static constexpr int kLabelLength = 64;

  // N iterations per search (-1: until the node limit), exploration constant C.
  UCT(int N, double C);
  UCT(int N, double C1, double C2);
  // c1 up to iteration S, c2 after it.
  UCT(int N, int S, double C1, double C2);
  UCT(const char* label, int N, double C);
  UCT(const UCT& other);
  ~UCT() override = default;

  Algorithm* clone() const override { return new UCT(*this); }
  // The most visited root child as a minimaxval holding a copy of its move (the first legal
  // move if the root never got children). Leaves the state and the pool as it found them.
  returnValue* Play(GameState* state, Player* player) override;
  // A chain of minimaxvals, one per legal move (last generated first), or null.
  returnValue* Analyze(GameState* state, Player* player) override;
  void resetGameState() override {}
  const char* getName() override;

  // One iteration from node n (whose position the state holds): a new outcome, one value per
  // player; the state is left as it was found.
  returnValue* PlayUCTTree(GameState* state, int n);
  void ExpandChildren(GameState* state, int n);
  double GetUCTVal(GameState* state, int p, int c);
  double GetC(GameState* state, int p, int c);
  void FreeTree(GameState* state);
  void Played(int, _Move* move);

  returnValue* DoRandomPlayout(GameState* state);
  // A detached copy of a uniformly drawn legal move (a Boltzmann draw at temperature epsilon).
  _Move* GibbsSample(GameState* state);
  // The leaf evaluation of the current position.
  returnValue* GetValue(GameState* state) { return leafValue(state); }
  void setPlayoutModule(UCTModule* module) { playoutModule = module; }
  void setEpsilonPlayout(double e);
  // Tree statistics and the principal variation; meaningful while a tree exists.
  void PrintTreeStats();

  UCTModule* playoutModule = nullptr;
  mt_random uctRandom;
  char label[kLabelLength + 1] = {};
  int32_t rootIndex = -1;
  int32_t numIterations;
  int32_t currentIteration = 0;
  int32_t switchIteration = -1;
  double c1;
  double c2;
  bool useGibbs = false;
  std::vector<UCTNode> tree;
  double epsilon = 0.0;
  // Analyze prints the tree statistics just before it frees the tree.
  bool reportTreeStats = false;

 private:
  UCT(int N, int S, double C1, double C2, const char* text);
  maxnval* leafValue(GameState* state);
  int selectChild(GameState* state, int n);
  void appendRoot();

  std::string name;
  std::vector<_Move*> playoutLine;
};
