// The upper confidence bound that the tree searches select by.
#pragma once
#include <cmath>

// A child's mean outcome plus an exploration term that grows slowly with its parent's visits
// and shrinks with its own.
inline double ucbScore(double mean, double exploration, double logParentVisits, double visits) {
  return mean + exploration * std::sqrt(logParentVisits / visits);
}

// UCT's score of a child never visited: on outcomes of +-100, above every visited child's.
inline double uctUnvisitedScore(double exploration) { return exploration * 100 + 100; }
