// UCT's choice among the children of a node that have nodes of their own, apart from the
// search because it comes in vector forms.
#pragma once
#include "algorithms/UCT.h"

struct UCTChoice {
  int best;
  double bestValue;  // the chosen child's score
};

// The choice among n children (n >= 1): each scores unvisited without visits, else ucbScore
// with C and the parent's logarithm; the first child is taken, then every later one that
// beats the best so far by more than the tolerance. At the SIMD level in use; each vector
// operation rounds as its one-at-a-time form does (no fused multiply-add is ever enabled), so
// every level scores to the bit and chooses the same child.
UCTChoice chooseUCTChild(const UCTNode* children, int n, double C, double logParent,
                         double unvisited);
