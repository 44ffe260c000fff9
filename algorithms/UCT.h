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

// A node of the tree, made the first time its move is chosen. A node's children are the legal
// moves of its position in generation order (its "places"), counted when it is expanded; the
// children that have nodes of their own sit in one block of the store, by place, each keeping
// its move's code, and every place beyond the block is a child never visited, with visits 0
// and value 0. Only visited moves keep a code: most of a big tree's moves are never tried.
struct UCTNode {
  double value = 0.0;  // mean outcome for the player who made the move into this node
  int32_t visits = 0;
  int32_t children = -1;     // first node of the block; -1 without one
  uint16_t numChildren = 0;  // legal moves of the position, once expanded
  uint16_t childNodes = 0;   // places 0 .. childNodes - 1 have nodes
  MoveCode code = 0;         // the move into this node, in its parent's position
  // For a finished game whose values are known, their place among UCT's known finals; else -1.
  int8_t knownFinal = -1;
};

// The outcome of one iteration, one value per player: the search keeps its own on the stack; a
// playout module's record is read in its place and deleted at the end of the iteration.
struct UCTOutcome {
  double getValue(int p) const { return record != nullptr ? record->getValue(p) : values[p]; }

  returnValue* record = nullptr;
  double values[GameState::kMaxPlayers] = {};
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
  // Gives n one child per legal move, counted; their nodes, with their moves' codes, come with
  // their first visit.
  void ExpandChildren(GameState* state, int n);
  // The selection value of the child in place c of node p (whose position the state holds).
  double GetUCTVal(GameState* state, int p, int c);
  double GetC(GameState* state, int p, int c);
  // Empties the tree; the store keeps its capacity. The state is not used: the tree holds no
  // move records.
  void FreeTree(GameState* state);
  // Makes the root's child with an equal move the root. The position the tree was built on must
  // still hold the root's position (its moves are made from their codes there).
  void Played(int, _Move* move);

  // A playout from the position the state holds, which is put back before the outcome is
  // returned. Not for a playout module inside an iteration: the game takes back the moves of
  // the whole iteration at once.
  returnValue* DoRandomPlayout(GameState* state);
  // A detached copy of a uniformly drawn legal move (a Boltzmann draw at temperature epsilon).
  _Move* GibbsSample(GameState* state);
  // The leaf evaluation of the current position.
  returnValue* GetValue(GameState* state);
  void setPlayoutModule(UCTModule* module) { playoutModule = module; }
  void setEpsilonPlayout(double e);
  // Tree statistics and the principal variation; meaningful while a tree exists, with the
  // position it was built on at its root.
  void PrintTreeStats();

  // Makes ready ahead of the first search what searches under the current limits would
  // otherwise set up as they go (the node store, touched once, and the logarithms of every
  // visit count they can reach), so that the first search pays no more than the later ones.
  // Changes no result; without it the first search does the same work itself.
  void Prepare();
  // Frees any tree and makes a fresh root for the position the state holds.
  void StartTree(GameState* state);
  // The tree, for inspection: the node of the child in place c of the expanded node n, made
  // unvisited if it has none yet, its code asked of the tree's position, which must hold n's.
  // Making a node may move n's block of children, so indices of n's children taken before are
  // stale afterwards.
  int childNode(int n, int c);
  // The node of the child in place c of node n, or -1 while it has none.
  int findChild(int n, int c) const {
    return c < tree[static_cast<size_t>(n)].childNodes ? tree[static_cast<size_t>(n)].children + c
                                                       : -1;
  }
  // The game's code (GameState::getMoveCodes) of the move of the child in place c of the
  // expanded node n. A child without a node is asked of the tree's position, which must then
  // hold n's position.
  MoveCode childCode(int n, int c) const {
    const UCTNode& node = tree[static_cast<size_t>(n)];
    return c < node.childNodes ? tree[static_cast<size_t>(node.children + c)].code
                               : treeState->getMoveCode(c);
  }
  // Nodes of the tree, counting every child of an expanded node, visited or not.
  int treeSize() const { return tree.empty() ? 0 : nodeCount; }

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
  static constexpr int kBlockClasses = 60;  // blocks of 1 .. 8, 10, 12, 14, 16, 20, ... 65536
  // The most nodes written before a search; bigger trees touch the rest of the store as they
  // grow into it.
  static constexpr uint64_t kPreparedNodes = uint64_t{1} << 21;

  UCT(int N, int S, double C1, double C2, const char* text);
  // The room for the nodes of one search under the current limits, with the blocks' slack,
  // kept within a share of the machine's memory: the store never regrows within that.
  size_t reservedNodes() const;
  // The nodes that Prepare writes: one search's worth, up to kPreparedNodes.
  size_t preparedNodes() const;
  void leafValue(GameState* state, UCTOutcome& out);
  void iterate(GameState* state, int n, UCTOutcome& out);
  // iterate from node n, then the game takes back every move the iteration played.
  void runIteration(GameState* state, int n, UCTOutcome& out);
  // iterate from a node whose search has not expired.
  void descend(GameState* state, int n, UCTOutcome& out);
  void playout(GameState* state, UCTOutcome& out);
  int selectChild(GameState* state, int n);
  int32_t takeBlock(int blockClass);
  void freeBlock(int32_t block, int blockClass);
  // Sets the player whose evaluation values the leaves, for a search of state.
  void setSearchPlayer(GameState* state, Player* player);
  // Keeps the values of node n, a finished game that out values, where there is room.
  void keepFinal(GameState* state, int n, const UCTOutcome& out);
  // The number of nodes at each depth and the sum of their depths, for the statistics.
  void countDepths(std::vector<int>& counts, int32_t& depthSum) const;

  std::string name;
  // The moves the running iteration has played, for its takeBackPlayed.
  uint64_t played = 0;
  int32_t freeBlocks[kBlockClasses] = {};  // heads of the free lists, through children
  uint64_t freeClasses = 0;                // the classes whose free lists hold a block
  int nodeCount = 0;
  GameState* treeState = nullptr;  // the position the tree was built on
  // The distinct values of the tree's finished games, which descend reuses in place of playing
  // into them again; only where the player's evaluation of them is fixed.
  static constexpr int kKnownFinals = 8;
  bool reuseFinals = false;
  int knownFinals = 0;
  double finalValues[kKnownFinals][GameState::kMaxPlayers] = {};
};
