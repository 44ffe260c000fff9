// Monte-Carlo tree search with a solver for two-player win/loss games: proven wins and losses
// backed up the tree, playouts that may stop early on an evaluation, implicit minimax backups of
// that evaluation, the subtree of the moves played kept for the next search, and a parallel
// search: one tree shared by the threads without locks (each node's visits and outcomes in one
// word, children built in a thread's own block and then linked), or one tree per thread merged
// at the root. A tree grows as long as the search runs: when it reaches its size, the search
// stops once to prune it to its most visited part.
//
// The game is a template parameter G, a value type with one copy per thread, and holds the
// rules only:
//   using Move = ...;                 trivially copyable
//   static constexpr int kMaxMoves;   bound on the number of legal moves
//   int toMove() const;               seat to move, 0 or 1; turns alternate
//   int winner() const;               the winning seat once the game is over, else -1
//   int moves(Move* out);             the legal moves while the game goes on; 0 means the side
//                                     to move has none and has lost
//   void apply(const Move&);          plays a legal move
//   void undo(const Move&);           takes back the last move applied
//   bool samePosition(const G&) const;
//
// What the search knows beyond the rules is a second parameter K, handed to the search as an
// object: each thread of a search works with its own copy of it, seeded for that thread, so no
// two threads share a playout generator (a copy must therefore carry every setting, and share
// whatever large data it only reads). K offers
//   double evaluate(const G&);        a heuristic value in [0, 1] for the side to move, asked
//                                     only while the game goes on
//   double playout(G&, int plies, uint64_t& applied);
//                                     plays the playout policy from the position for at most
//                                     plies moves (to the end when plies < 0) and returns the
//                                     outcome, or the evaluation where it stopped, in [0, 1] for
//                                     the side to move at the start; adds the moves it applied
//                                     to applied and leaves the position as it found it
//   void seed(uint32_t);              seeds the playout policy's randomness
// and, for a search with a prior weight:
//   void priors(const G&, const Move*, int n, float* out) const;
//                                     a probability for each of the n legal moves, summing to 1
//
// The search lives in one header per concern, all included here: the settings and figures
// (SolverSettings.h), the nodes and their store (SolverNode.h), a tree with its pause
// (SolverTree.h), when a search on a game clock stops (SolverPacing.h), the class
// (SolverSearch.h), one iteration's descent, expansion and backup (SolverSelect.h), the threads
// (SolverThreads.h) and what a search leaves (SolverResult.h).
#pragma once
#include "algorithms/SolverNode.h"
#include "algorithms/SolverPacing.h"
#include "algorithms/SolverResult.h"
#include "algorithms/SolverSearch.h"
#include "algorithms/SolverSelect.h"
#include "algorithms/SolverSettings.h"
#include "algorithms/SolverThreads.h"
#include "algorithms/SolverTree.h"
