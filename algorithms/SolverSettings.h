// What a solver search is asked to do and what it reports: the proof kinds, the settings a search
// is built with, the figures of the last search, and the bound on a tree's nodes from a memory size
// (defined in SolverNode.h, beside the node it counts). Nothing here depends on the game.
#pragma once
#include <cstdint>

namespace mcts {

// A node's proof, for the player who made the move into it.
enum Proof : int8_t { kLoss = -1, kUnproven = 0, kWin = 1 };

struct Settings {
  // UCB exploration constant on values in [0, 1].
  double exploration = 0.5;
  // Prove wins and losses and back them up.
  bool solver = false;
  // Weight of the implicit minimax value of the evaluation in selection; 0 leaves it out.
  double minimaxWeight = 0.0;
  // Playout moves before the evaluation takes over; -1 plays every playout to the end.
  int playoutPlies = -1;
  // Weight of the knowledge's move priors in selection, a bias of weight * prior / (visits + 1)
  // that fades as a child is visited; 0 leaves them out (and knowledge without priors needs 0).
  double priorWeight = 0.0;
  // Keep the subtree of the moves played for the next search.
  bool reuse = false;
  int threads = 1;
  // With several threads: one tree per thread, merged at the root, instead of one shared tree.
  bool rootParallel = false;
  // Visits a thread adds to each node on its way down a shared tree, taken back in the backup.
  int virtualLoss = 3;
  // Applied moves per search over all threads, counting descent, expansion and playout moves;
  // 0 for none (then a deadline must bound the search). Whoever builds the search sets it.
  uint64_t moveBudget = 0;
  // Nodes a tree holds at most, rounded to whole blocks. A search that fills its tree stops its
  // threads once, keeps the children of the most visited nodes only, and goes on.
  uint32_t maxNodes = 1u << 28;
  // Root visits at which every count in the tree is halved, long before a count can overflow.
  uint32_t halveAt = 1u << 26;
};

// The nodes per tree, at most most, for which `trees` trees take at most bytes while each
// also holds the copy that a kept or pruned subtree is moved into (as large as the tree).
template <class Move>
uint32_t nodes_within(uint64_t bytes, int trees, uint32_t most);

struct Stats {
  uint64_t applied = 0;
  uint64_t iterations = 0;
  uint32_t nodes = 0;
  bool reused = false;
  // Descents that reached a leaf another thread was expanding, and played out from it.
  uint64_t collisions = 0;
  // Times the tree was full and was pruned, and times its counts were halved.
  uint32_t prunes = 0;
  uint32_t halvings = 0;
};

}  // namespace mcts
